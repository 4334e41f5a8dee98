// An OpenGL context without a window or an X display: EGL on Mesa's surfaceless platform.
#pragma once

#include <string>

// Makes an OpenGL context current on this thread with no window, no display server and no
// surface (EGL_MESA_platform_surfaceless). It is the viewer's kind of context: the
// platform's default first, then an explicit 4.5 core context where the default offers
// less than 4.5, as openMainWindow asks for its window's. There is no default framebuffer:
// drawing needs a framebuffer object. The context lasts until the process ends. False,
// with the reason, when the platform cannot give one.
bool makeSurfacelessContext(std::string* whyNot);

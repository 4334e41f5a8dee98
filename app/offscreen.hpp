// Pictures without a display: a surfaceless EGL context drawing into a framebuffer object of
// the window's size, in place of the window that is never shown.
#pragma once

#include <string>

// Makes the viewer's kind of context current without any display (shading/egl_context.hpp)
// and binds, for drawing and reading, a framebuffer object of windowWidth x windowHeight
// pixels laid out as the window's default framebuffer is: 8-bit RGBA colour, 24-bit depth
// and 8-bit stencil; the viewport covers it. What is drawn there is, pixel for pixel, what
// the hidden window would hold. False, with the reason, when either cannot be had.
bool openOffscreenFrame(std::string* whyNot);

// A surfaceless EGL context, the viewer's kind: the default first, else 4.5 core.
#include "shading/egl_context.hpp"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <dlfcn.h>

#include <cstdio>

namespace {

// The library epoxy loads for EGL; without it, epoxy's first EGL call would end the process.
constexpr const char* kEglLibrary = "libEGL.so.1";

// epoxy reports versions as 10 * major + minor.
constexpr int kRequiredGlVersion = 45;

// EGL's error codes, by name.
std::string eglErrorName(EGLint error) {
    // Indexed by the distance from EGL_SUCCESS, so the names must stay in the numeric order of
    // EGL's consecutive codes, without a gap.
    static const char* const kNames[] = {
        "EGL_SUCCESS",       "EGL_NOT_INITIALIZED",     "EGL_BAD_ACCESS",
        "EGL_BAD_ALLOC",     "EGL_BAD_ATTRIBUTE",       "EGL_BAD_CONFIG",
        "EGL_BAD_CONTEXT",   "EGL_BAD_CURRENT_SURFACE", "EGL_BAD_DISPLAY",
        "EGL_BAD_MATCH",     "EGL_BAD_NATIVE_PIXMAP",   "EGL_BAD_NATIVE_WINDOW",
        "EGL_BAD_PARAMETER", "EGL_BAD_SURFACE",         "EGL_CONTEXT_LOST",
    };
    // For example, EGL_BAD_MATCH is 0x3009 and EGL_SUCCESS 0x3000, which picks entry 9. A code
    // outside the range is printed in hex instead.
    if (error >= EGL_SUCCESS && error <= EGL_CONTEXT_LOST) return kNames[error - EGL_SUCCESS];
    char text[32];
    std::snprintf(text, sizeof text, "EGL error 0x%X", static_cast<unsigned>(error));
    return text;
}

// "STEP failed (EGL_BAD_...)" for the step that just failed.
bool failed(const char* step, std::string* whyNot) {
    *whyNot = std::string(step) + " failed (" + eglErrorName(eglGetError()) + ")";
    // Always false, so a caller can report a step and give up in one return statement.
    return false;
}

// A context of the given attributes, made current; false when either step fails.
bool makeCurrent(EGLDisplay display, const EGLint* attributes, EGLContext* context) {
    *context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (*context == EGL_NO_CONTEXT) return false;
    if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, *context) == EGL_TRUE) return true;
    // A context that cannot be made current is destroyed here, so on false the caller has nothing
    // to release.
    eglDestroyContext(display, *context);
    *context = EGL_NO_CONTEXT;
    return false;
}

}  // namespace

// On success the context is left current on the calling thread and no handle is returned. whyNot
// must not be null; it is written only on failure.
bool makeSurfacelessContext(std::string* whyNot) {
    // Must come before the first epoxy EGL call. The handle is dropped without dlclose, so the
    // library stays loaded.
    if (dlopen(kEglLibrary, RTLD_LAZY | RTLD_GLOBAL) == nullptr) {
        const char* error = dlerror();
        *whyNot = error != nullptr ? error : std::string(kEglLibrary) + " cannot be loaded";
        return false;
    }
    // With EGL_NO_DISPLAY this asks for the client extensions, which can be read before any
    // display exists.
    if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless") ||
        !epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_EXT_platform_base")) {
        *whyNot = "EGL offers no surfaceless platform (EGL_MESA_platform_surfaceless)";
        return false;
    }
    EGLDisplay display =
        eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) return failed("eglGetPlatformDisplayEXT", whyNot);
    EGLint major = 0, minor = 0;
    if (eglInitialize(display, &major, &minor) != EGL_TRUE) return failed("eglInitialize", whyNot);
    // A display's own extensions can be read only once it is initialized. makeCurrent relies on
    // both: it passes no config and no surfaces.
    if (!epoxy_has_egl_extension(display, "EGL_KHR_surfaceless_context") ||
        !epoxy_has_egl_extension(display, "EGL_KHR_no_config_context")) {
        *whyNot = "EGL's display takes no context without a surface and a configuration";
        return false;
    }
    // EGL's current API starts as OpenGL ES, so without this the contexts below would be ES ones.
    if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE) return failed("eglBindAPI(EGL_OPENGL_API)", whyNot);

    const EGLint platformDefault[] = {EGL_NONE};
    const EGLint core45[] = {EGL_CONTEXT_MAJOR_VERSION,
                             4,
                             EGL_CONTEXT_MINOR_VERSION,
                             5,
                             EGL_CONTEXT_OPENGL_PROFILE_MASK,
                             EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                             EGL_NONE};
    EGLContext context = EGL_NO_CONTEXT;
    // Stays 0 when no default context could be made, so the comparison for the message still
    // works.
    int offered = 0;
    if (makeCurrent(display, platformDefault, &context)) {
        // Reads the version of the current context, so it has to follow makeCurrent.
        offered = epoxy_gl_version();
        if (offered >= kRequiredGlVersion) return true;
        // Released first, because EGL puts off destroying a context while it is current.
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(display, context);
    }
    if (!makeCurrent(display, core45, &context)) {
        return failed("eglCreateContext for OpenGL 4.5 core", whyNot);
    }
    const int core = epoxy_gl_version();
    if (core >= kRequiredGlVersion) return true;
    // The message names the better of the two attempts: 31 and 33 give "3.3".
    const int best = core > offered ? core : offered;
    char text[64];
    std::snprintf(text, sizeof text, "OpenGL 4.5 is required; EGL offers %d.%d", best / 10,
                  best % 10);
    *whyNot = text;
    return false;
}

// A framebuffer object of the window's size on a surfaceless EGL context, for --screenshot,
// --frames and --reference where no display can be opened.
#include "app/offscreen.hpp"

#include "shading/egl_context.hpp"
#include "view/camera.hpp"

#include <epoxy/gl.h>

bool openOffscreenFrame(std::string* whyNot) {
    if (!makeSurfacelessContext(whyNot)) return false;
    // Made once and kept until the process ends, as the context is.
    GLuint framebuffer = 0, renderbuffers[2] = {0, 0};
    glCreateFramebuffers(1, &framebuffer);
    glCreateRenderbuffers(2, renderbuffers);
    glNamedRenderbufferStorage(renderbuffers[0], GL_RGBA8, windowWidth, windowHeight);
    glNamedRenderbufferStorage(renderbuffers[1], GL_DEPTH24_STENCIL8, windowWidth, windowHeight);
    glNamedFramebufferRenderbuffer(framebuffer, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                   renderbuffers[0]);
    glNamedFramebufferRenderbuffer(framebuffer, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                   renderbuffers[1]);
    // Mesa keeps a window's rows top first, and rasterises it flipped: which pixel an edge
    // between two triangles, or a tie of depths, falls to depends on it. The framebuffer
    // object is flipped as a window is, so that its pictures are the window's to the bit;
    // reading it back gives rows from the bottom as ever.
    if (epoxy_has_gl_extension("GL_MESA_framebuffer_flip_y")) {
        glNamedFramebufferParameteri(framebuffer, GL_FRAMEBUFFER_FLIP_Y_MESA, GL_TRUE);
    }
    if (glCheckNamedFramebufferStatus(framebuffer, GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        *whyNot = "the driver cannot make a framebuffer of " + std::to_string(windowWidth) + " x " +
                  std::to_string(windowHeight) + " pixels";
        return false;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, windowWidth, windowHeight);
    return true;
}

// The canvas's state and its one draw: three vertices, no buffer, no depth test.
#include "scene/canvas.hpp"

#include "scene/textures.hpp"
#include "shading/shader_interface.hpp"

#include <epoxy/gl.h>

namespace {

bool shown = false;
GLuint canvasArray = 0;

}  // namespace

void useCanvas(bool canvas) {
    shown = canvas;
    useCanvasUniforms(canvas);
}

bool canvasShown() { return shown; }

void setUpCanvas() {
    glCreateVertexArrays(1, &canvasArray);
    glDisable(GL_DEPTH_TEST);
}

void drawCanvas() {
    glBindVertexArray(canvasArray);
    // The walls' binding: every sampler its --texture image or its stand-in. The material's
    // factors are not looked up on the canvas, so none is sent.
    useMaterial(wallMaterial());
    glDrawArrays(GL_TRIANGLES, 0, 3);
}

// Wireframe and normals views, drawn without touching the user's program or its uniforms.
#include "panel/scene_views.hpp"

#include "panel/imgui_backend.hpp"
#include "scene/matrix_stack.hpp"
#include "scene/walls.hpp"
#include "shading/shader_interface.hpp"
#include "shading/shader_program.hpp"
#include "view/camera.hpp"

#include <epoxy/gl.h>

namespace {

// The normals program's uniforms, at fixed locations; it has none of the others.
constexpr GLint kModel = 0, kView = 1, kProj = 2, kNormMat = 3;

const char* const kVertexShader = R"(#version 450 core
layout(location = 0) in vec3 position;
layout(location = 2) in vec3 normal;
layout(location = 0) uniform mat4 model;
layout(location = 1) uniform mat4 view;
layout(location = 2) uniform mat4 proj;
layout(location = 3) uniform mat3 norm_mat;
out vec3 worldNormal;
void main() {
    worldNormal = norm_mat * normal;
    gl_Position = proj * view * model * vec4(position, 1.0);
}
)";
const char* const kFragmentShader = R"(#version 450 core
in vec3 worldNormal;
out vec4 colour;
void main() { colour = vec4(0.5 + 0.5 * normalize(worldNormal), 1.0); }
)";

SceneViews views;
GLuint normalsProgram = 0;

// The scene through the normals program: the stack and the scene's uniforms pointed at its
// locations for the draw, then back at the user's program's.
void drawNormals() {
    if (normalsProgram == 0) normalsProgram = linkedProgram(kVertexShader, kFragmentShader);
    const UniformLocations users = uniforms;
    // Every location -1 (OpenGL ignores what is sent there, and the textures' binds are
    // skipped) but the four the program has.
    UniformLocations own = kNoUniforms;
    own.model = kModel;
    own.view = kView;
    own.proj = kProj;
    own.normMat = kNormMat;
    glUseProgram(normalsProgram);
    uniforms = own;
    modelStack.configure(kModel, kNormMat);
    modelStack.resetToIdentity();
    glUniformMatrix4fv(kView, 1, GL_FALSE, viewMatrix.m);
    glUniformMatrix4fv(kProj, 1, GL_FALSE, projectionMatrix.m);
    drawScene();  // leaves the stack at the identity renderFrame reset it to
    glUseProgram(shaderProgram);
    uniforms = users;
    modelStack.configure(uniforms.model, uniforms.normMat);
}

}  // namespace

SceneViews& sceneViews() { return views; }

bool drawSceneInView() {
    if (!views.wireframe && !views.normals) return false;
    if (views.wireframe) glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    if (views.normals) {
        drawNormals();
    } else if (shaderProgram != 0) {
        drawScene();
    }
    if (views.wireframe) glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    return true;
}

void forgetSceneViews() {
    views = SceneViews();
    normalsProgram = 0;
}

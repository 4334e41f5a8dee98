// Uniform look-up and the fixed point light.
#include "shading/shader_interface.hpp"

#include "app/app.hpp"

UniformLocations uniforms = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

namespace {

// A white light of moderate strength, above and in front of the walls.
constexpr GLfloat kLightAmbient[3] = {0.2f, 0.2f, 0.2f};
constexpr GLfloat kLightDiffuse[3] = {0.6f, 0.6f, 0.6f};
constexpr GLfloat kLightSpecular[3] = {1.0f, 1.0f, 1.0f};
constexpr GLfloat kLightPosition[3] = {0.0f, 200.0f, 300.0f};

GLint locate(const char* name) { return glGetUniformLocation(shaderProgram, name); }

}  // namespace

void lookUpUniforms() {
    uniforms.model = locate("model");
    uniforms.view = locate("view");
    uniforms.proj = locate("proj");
    uniforms.normMat = locate("norm_mat");
    uniforms.lightAmb = locate("light_amb");
    uniforms.lightDiff = locate("light_diff");
    uniforms.lightSpec = locate("light_spec");
    uniforms.lightPos = locate("light_pos");
    uniforms.eye = locate("eye");
    uniforms.matAmb = locate("mat_amb");
    uniforms.matDiff = locate("mat_diff");
    uniforms.matSpec = locate("mat_spec");
    uniforms.matShiny = locate("mat_shiny");
}

void sendLightValues() {
    glUniform3fv(uniforms.lightAmb, 1, kLightAmbient);
    glUniform3fv(uniforms.lightDiff, 1, kLightDiffuse);
    glUniform3fv(uniforms.lightSpec, 1, kLightSpecular);
    glUniform3fv(uniforms.lightPos, 1, kLightPosition);
}

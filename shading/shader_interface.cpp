// The uniforms the viewer sets, the fixed point light and the walls' material.
#include "shading/shader_interface.hpp"

#include "shading/shader_program.hpp"

UniformLocations uniforms = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

namespace {

// A white light of moderate strength, above and in front of the walls.
constexpr LightValues kOwnLight = {
    {0.2f, 0.2f, 0.2f}, {0.6f, 0.6f, 0.6f}, {1.0f, 1.0f, 1.0f}, {0.0f, 200.0f, 300.0f}};
// The walls' surface: gray for ambient and diffuse light, a white highlight.
constexpr MaterialValues kOwnMaterial = {{wallGray.x, wallGray.y, wallGray.z},
                                         {wallGray.x, wallGray.y, wallGray.z},
                                         {1.0f, 1.0f, 1.0f},
                                         20.0f};

}  // namespace

LightValues lightValues = kOwnLight;
MaterialValues materialValues = kOwnMaterial;

namespace {

using U = UniformLocations;

// Every uniform the viewer sets, in look-up order: the one list of their names.
const ViewerUniform kViewerUniforms[] = {
    {"model", &U::model, "the transform stack", GL_NONE, nullptr},
    {"view", &U::view, "the camera", GL_NONE, nullptr},
    {"proj", &U::proj, "the camera and the window's size", GL_NONE, nullptr},
    {"norm_mat", &U::normMat, "the transform stack", GL_NONE, nullptr},
    {"light_amb", &U::lightAmb, nullptr, GL_FLOAT_VEC3, lightValues.ambient},
    {"light_diff", &U::lightDiff, nullptr, GL_FLOAT_VEC3, lightValues.diffuse},
    {"light_spec", &U::lightSpec, nullptr, GL_FLOAT_VEC3, lightValues.specular},
    {"light_pos", &U::lightPos, nullptr, GL_FLOAT_VEC3, lightValues.position},
    {"eye", &U::eye, "the camera", GL_NONE, nullptr},
    {"mat_amb", &U::matAmb, nullptr, GL_FLOAT_VEC3, materialValues.ambient},
    {"mat_diff", &U::matDiff, nullptr, GL_FLOAT_VEC3, materialValues.diffuse},
    {"mat_spec", &U::matSpec, nullptr, GL_FLOAT_VEC3, materialValues.specular},
    {"mat_shiny", &U::matShiny, nullptr, GL_FLOAT, &materialValues.shininess},
    {"time", &U::time, "the clock (--time holds it)", GL_NONE, nullptr},
    {"resolution", &U::resolution, "the window's size", GL_NONE, nullptr},
};

}  // namespace

const ViewerUniform* findViewerUniform(std::string_view name) {
    for (const ViewerUniform& u : kViewerUniforms) {
        if (name == u.name) return &u;
    }
    return nullptr;
}

void useOwnLightAndMaterial() {
    lightValues = kOwnLight;
    materialValues = kOwnMaterial;
}

void lookUpUniforms() {
    for (const ViewerUniform& u : kViewerUniforms) {
        uniforms.*u.location = glGetUniformLocation(shaderProgram, u.name);
    }
}

void sendLightValues() {
    glUniform3fv(uniforms.lightAmb, 1, lightValues.ambient);
    glUniform3fv(uniforms.lightDiff, 1, lightValues.diffuse);
    glUniform3fv(uniforms.lightSpec, 1, lightValues.specular);
    glUniform3fv(uniforms.lightPos, 1, lightValues.position);
}

// The uniforms the viewer sets in its shader program, and the light and material it sends.
#pragma once

#include "math/linalg.hpp"

#include <epoxy/gl.h>

#include <string_view>

// The walls' colour, linear RGB: every wall vertex's, and the viewer's own ambient and
// diffuse material.
constexpr Vec3 wallGray = {0.6f, 0.6f, 0.6f};

// One location per uniform of the shader files, looked up once at start-up. A uniform the
// shaders lack (or do not use) has location -1, and OpenGL then ignores what is sent to it.
struct UniformLocations {
    GLint model;      // "model", mat4: object to world
    GLint view;       // "view", mat4: world to eye
    GLint proj;       // "proj", mat4: eye to clip
    GLint normMat;    // "norm_mat", mat3: object normals to world, sent transposed
    GLint lightAmb;   // "light_amb", vec3
    GLint lightDiff;  // "light_diff", vec3
    GLint lightSpec;  // "light_spec", vec3
    GLint lightPos;   // "light_pos", vec3: point light, world coordinates
    GLint eye;        // "eye", vec3: camera position, world coordinates
    GLint matAmb;     // "mat_amb", vec3
    GLint matDiff;    // "mat_diff", vec3
    GLint matSpec;    // "mat_spec", vec3
    GLint matShiny;   // "mat_shiny", float: specular exponent
    // Looked up after the thirteen above, and sent only to a program that has them.
    GLint time;        // "time", float: seconds since the first frame, or --time's
    GLint resolution;  // "resolution", vec2: the framebuffer's width and height, pixels
};

extern UniformLocations uniforms;

// The light and the material as they are sent: the viewer's own values, or where --set
// names one of them, its value instead (shading/uniform_settings.hpp).
struct LightValues {
    GLfloat ambient[3], diffuse[3], specular[3];
    GLfloat position[3];  // world coordinates
};
struct MaterialValues {
    GLfloat ambient[3], diffuse[3], specular[3];
    GLfloat shininess;  // specular exponent
};
extern LightValues lightValues;        // sent by sendLightValues
extern MaterialValues materialValues;  // sent by drawScene, every frame

// One uniform the viewer sets. Those it works out as it runs (from the camera, the window
// or the transform stack) say what they follow, and --set may not name them. The others
// hold a value the viewer sends as its own, which --set may replace.
struct ViewerUniform {
    const char* name;
    GLint UniformLocations::*location;
    const char* follows;  // "the camera", ...; null for a value --set may replace
    GLenum type;          // as the viewer sends the value: GL_FLOAT or GL_FLOAT_VEC3
    GLfloat* value;       // the value sent, in lightValues or materialValues; null if it follows
};

// The uniform of that name the viewer sets, or null.
const ViewerUniform* findViewerUniform(std::string_view name);

// Puts the viewer's own light and material values back in lightValues and materialValues.
void useOwnLightAndMaterial();

// Looks every uniform up in shaderProgram, which must be current. With program 0 every
// location is -1.
void lookUpUniforms();

// Sends lightValues: the ambient, diffuse and specular colours and the position. The light
// never changes while a program runs, so this runs once for each.
void sendLightValues();

// The uniforms the viewer sets in its shader program, and the light it sends once.
#pragma once

#include <epoxy/gl.h>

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
};

extern UniformLocations uniforms;

// Looks every uniform up in shaderProgram, which must be current. With program 0 every
// location is -1.
void lookUpUniforms();

// Sends the light's ambient, diffuse and specular colours and its position. The light never
// changes, so this runs once.
void sendLightValues();

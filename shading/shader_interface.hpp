// The uniforms the viewer sets in its shader program, and the light and material it sends.
#pragma once

#include "math/linalg.hpp"

#include <epoxy/gl.h>

#include <string>
#include <string_view>
#include <vector>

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
    // Then, looked up only in a program that uses them (so that one without them costs no
    // call), the six samplers of the textures, on texture units 0 to 5 in this order
    // (import/model_mesh.hpp's TextureSlot), and the materials' three factors.
    GLint diffMap;   // "diff_map", sampler2D: diffuse or base colour
    GLint specMap;   // "spec_map", sampler2D: specular colour
    GLint normMap;   // "norm_map", sampler2D: tangent-space normals
    GLint roughMap;  // "rough_map", sampler2D: metallic-roughness (G roughness, B metallic)
    GLint emitMap;   // "emit_map", sampler2D: emitted colour
    GLint occlMap;   // "occl_map", sampler2D: ambient occlusion (R)
    GLint matMetal;  // "mat_metal", float
    GLint matRough;  // "mat_rough", float
    GLint matEmit;   // "mat_emit", vec3
    // Then, also only in a program that uses them, the mouse and two more of the clock's
    // (view/controls.hpp and view/clock.hpp say what they hold).
    GLint mouse = -1;      // "mouse", vec4: pixels, origin bottom-left
    GLint frame = -1;      // "frame", int: frames drawn since the first, which is 0
    GLint timeDelta = -1;  // "time_delta", float: seconds since the last frame's time
    // The shader sites' uniforms, only in a program built with their prelude
    // (shading/shader_sites.hpp) that uses them.
    GLint iResolution = -1;         // vec3: resolution, 1
    GLint iTime = -1;               // float: time
    GLint iTimeDelta = -1;          // float: time_delta
    GLint iFrame = -1;              // int: frame
    GLint iMouse = -1;              // vec4: mouse
    GLint iDate = -1;               // vec4: year, month (0 to 11), day, seconds since midnight
    GLint iChannelResolution = -1;  // vec3[4]: each channel's width, height, 1
};

// Every location -1: a program that has none of the uniforms.
constexpr UniformLocations kNoUniforms = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                          -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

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

// The materials' factors where --set gives them: those then hold for the walls and every
// material of a model in place of the material's own (scene/textures.hpp).
struct FactorValues {
    GLfloat metal, rough, emit[3];
    bool metalGiven, roughGiven, emitGiven;
};
extern FactorValues factorValues;

// The sampler uniforms of the texture units 0 to 5, in TextureSlot order.
extern const char* const kSamplerNames[6];

// One uniform the viewer sets. Those it works out as it runs (from the camera, the window
// or the transform stack) say what they follow, and --set may not name them. The others
// hold a value the viewer sends as its own, which --set may replace.
struct ViewerUniform {
    const char* name;
    GLint UniformLocations::*location;
    const char* follows;  // "the camera", ...; null for a value --set may replace
    GLenum type;          // as the viewer sends the value: GL_FLOAT, GL_FLOAT_VEC3, GL_SAMPLER_2D
    GLfloat* value;       // the value sent, in lightValues or materialValues; null if it follows
    bool* given;          // set when --set gives the value, for values the viewer varies
};

// The uniform of that name the viewer sets, or null.
const ViewerUniform* findViewerUniform(std::string_view name);

// On the canvas (scene/canvas.hpp) the viewer looks up and sends only "time",
// "resolution", "mouse", "frame", "time_delta" and the samplers: none of the camera's, the
// transforms', the light's or the material's. For the walls and a model, all of them.
void useCanvasUniforms(bool canvas);

// The uniform of that name the viewer sends in the current mode, or null. (The shader
// sites' uniforms are shading/shader_sites.hpp's siteUniformFollows.)
const ViewerUniform* uniformSentByViewer(std::string_view name);

// Whether the program reads the clock ("time", "frame", "time_delta" or the sites'
// iTime, iFrame, iTimeDelta), and so changes with every frame while the clock runs; and
// whether it reads the mouse ("mouse", iMouse) or the date (iDate). With a second program
// (useSecondProgram), whether either does.
bool programFollowsClock();
bool programReadsMouse();
bool programReadsDate();

// What changes from frame to frame: the clock's reading and the mouse.
struct FrameValues {
    double time;  // seconds
    int frame;
    double timeDelta;  // seconds
    float mouse[4];    // pixels
};

// Before a frame's draws: sends each of "time", "frame", "time_delta" and "mouse" the
// program has, "time" first, then the sites' iTime, iTimeDelta, iFrame, iMouse and iDate.
// A program without any of them costs no call.
void sendFrameValues(const FrameValues& values);

// Puts the viewer's own light and material values back in lightValues and materialValues.
void useOwnLightAndMaterial();

// One active uniform of the program, as OpenGL names it ("w[0]", "s.a", "Block.x", or a
// block member's own name when its block has no instance name).
struct ActiveUniform {
    std::string name;
    GLint size;  // array elements; 1 for a single value
    GLenum type;
    std::string block;  // the uniform block it is a member of; empty for none
};

// The active uniforms of shaderProgram as lookUpUniforms found them; none for program 0.
const std::vector<ActiveUniform>& activeUniforms();

// Looks every uniform up in shaderProgram, which must be current, and lists its active
// uniforms. With program 0 every location is -1.
void lookUpUniforms();

// Sends lightValues: the ambient, diffuse and specular colours and the position. The light
// never changes while a program runs, so this runs once for each.
void sendLightValues();

// A second program drawn beside the current one (--compare): what the viewer holds of a
// program (shaderProgram, uniforms, its active uniforms as lookUpUniforms listed them, and
// lightValues, materialValues and factorValues as --set made them for it) is kept twice,
// and the second set is exchanged with the current one to work with the second program.
// Until useSecondProgram nothing of this costs a call.
void useSecondProgram();  // from now on; its program is 0 until one is built
bool secondProgramInUse();
// Exchanges the second program's set with the current one's, and makes the program now
// current the one in use (glUseProgram). Twice puts everything back.
void swapSecondProgram();

// Runs `step` with the second program current, then makes the first current again.
template <typename Step>
void withSecondProgram(Step step) {
    swapSecondProgram();
    step();
    swapSecondProgram();
}

// Runs `step` with the current program, then, when there is a second one, with it: how a
// value the viewer sends at once (the camera's, the window's) reaches both.
template <typename Step>
void forEveryProgram(Step step) {
    step();
    if (secondProgramInUse()) withSecondProgram(step);
}

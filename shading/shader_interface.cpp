// The uniforms the viewer sets, the fixed point light and the walls' material.
#include "shading/shader_interface.hpp"

#include "shading/shader_program.hpp"
#include "shading/shader_sites.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

// Keeps what the viewer holds about its current shader program (uniform locations, active
// uniforms, light, material and factor values) and sends part of it to OpenGL. Everything works on
// file-wide state rather than on arguments: lookUpUniforms fills the locations from one table of
// names, and the sending functions then read them. A location of -1 stands for a uniform that is
// absent or not sent in this mode. A second set of the same state can be parked and exchanged with
// the current one, so the same functions serve both programs. The canvas mode has to be chosen
// before the look-up, which is where it takes effect on the locations.
UniformLocations uniforms = kNoUniforms;

// The same six names stand in kViewerUniforms in the same order, so a renamed sampler has to
// change in both places.
const char* const kSamplerNames[6] = {"diff_map",  "spec_map", "norm_map",
                                      "rough_map", "emit_map", "occl_map"};

namespace {

// A white light of moderate strength, above and in front of the walls.
constexpr LightValues kOwnLight = {
    {0.2f, 0.2f, 0.2f}, {0.6f, 0.6f, 0.6f}, {1.0f, 1.0f, 1.0f}, {0.0f, 200.0f, 300.0f}};
// The walls' surface: gray for ambient and diffuse light, a white highlight.
constexpr MaterialValues kOwnMaterial = {{wallGray.x, wallGray.y, wallGray.z},
                                         {wallGray.x, wallGray.y, wallGray.z},
                                         {1.0f, 1.0f, 1.0f},
                                         20.0f};
// Nothing metallic, fully rough, nothing emitted: what a material without factors has.
constexpr FactorValues kOwnFactors = {0.0f, 1.0f, {0.0f, 0.0f, 0.0f}, false, false, false};

// Replaced by each lookUpUniforms and exchanged by swapSecondProgram, so it describes whichever
// program was current at the last of these.
std::vector<ActiveUniform> active;

}  // namespace

LightValues lightValues = kOwnLight;
MaterialValues materialValues = kOwnMaterial;
FactorValues factorValues = kOwnFactors;

namespace {

using U = UniformLocations;

// Every uniform the viewer sets, in look-up order: the one list of their names.
constexpr const char* kTextured = "the textures (--texture NAME=FILE gives it an image)";
// Order matters: lookUpUniforms splits the table by index at kLookedUpAlways, so an entry added
// before "diff_map" needs that count raised too. The value and given pointers aim at the global
// lightValues, materialValues and factorValues themselves. As swapSecondProgram exchanges the
// contents and not the addresses, they reach the current program's values.
const ViewerUniform kViewerUniforms[] = {
    {"model", &U::model, "the transform stack", GL_NONE, nullptr, nullptr},
    {"view", &U::view, "the camera", GL_NONE, nullptr, nullptr},
    {"proj", &U::proj, "the camera and the window's size", GL_NONE, nullptr, nullptr},
    {"norm_mat", &U::normMat, "the transform stack", GL_NONE, nullptr, nullptr},
    {"light_amb", &U::lightAmb, nullptr, GL_FLOAT_VEC3, lightValues.ambient, nullptr},
    {"light_diff", &U::lightDiff, nullptr, GL_FLOAT_VEC3, lightValues.diffuse, nullptr},
    {"light_spec", &U::lightSpec, nullptr, GL_FLOAT_VEC3, lightValues.specular, nullptr},
    {"light_pos", &U::lightPos, nullptr, GL_FLOAT_VEC3, lightValues.position, nullptr},
    {"eye", &U::eye, "the camera", GL_NONE, nullptr, nullptr},
    {"mat_amb", &U::matAmb, nullptr, GL_FLOAT_VEC3, materialValues.ambient, nullptr},
    {"mat_diff", &U::matDiff, nullptr, GL_FLOAT_VEC3, materialValues.diffuse, nullptr},
    {"mat_spec", &U::matSpec, nullptr, GL_FLOAT_VEC3, materialValues.specular, nullptr},
    {"mat_shiny", &U::matShiny, nullptr, GL_FLOAT, &materialValues.shininess, nullptr},
    {"time", &U::time, "the clock (--time holds it)", GL_NONE, nullptr, nullptr},
    {"resolution", &U::resolution, "the window's size", GL_NONE, nullptr, nullptr},
    // Looked up only when the program uses them: see kLookedUpAlways.
    {"diff_map", &U::diffMap, kTextured, GL_SAMPLER_2D, nullptr, nullptr},
    {"spec_map", &U::specMap, kTextured, GL_SAMPLER_2D, nullptr, nullptr},
    {"norm_map", &U::normMap, kTextured, GL_SAMPLER_2D, nullptr, nullptr},
    {"rough_map", &U::roughMap, kTextured, GL_SAMPLER_2D, nullptr, nullptr},
    {"emit_map", &U::emitMap, kTextured, GL_SAMPLER_2D, nullptr, nullptr},
    {"occl_map", &U::occlMap, kTextured, GL_SAMPLER_2D, nullptr, nullptr},
    {"mat_metal", &U::matMetal, nullptr, GL_FLOAT, &factorValues.metal, &factorValues.metalGiven},
    {"mat_rough", &U::matRough, nullptr, GL_FLOAT, &factorValues.rough, &factorValues.roughGiven},
    {"mat_emit", &U::matEmit, nullptr, GL_FLOAT_VEC3, factorValues.emit, &factorValues.emitGiven},
    {"mouse", &U::mouse, "the mouse", GL_NONE, nullptr, nullptr},
    {"frame", &U::frame, "the clock (--time holds it)", GL_NONE, nullptr, nullptr},
    {"time_delta", &U::timeDelta, "the clock (--time holds it)", GL_NONE, nullptr, nullptr},
};
// The uniforms before the textures' are looked up in every program, as they always were;
// those after only in a program whose active uniforms hold them, so that a program without
// textures costs no call more than before.
constexpr std::size_t kLookedUpAlways = 15;

// Not part of ProgramState, so both programs share one mode. Changing it leaves locations already
// looked up as they are until the next lookUpUniforms.
bool canvasOnly = false;

// Whether the viewer sends the uniform in the current mode: on the canvas, only the
// clock's, the mouse's, the window's and the samplers.
bool sentInThisMode(const ViewerUniform& u) {
    if (!canvasOnly) return true;
    // Entries are compared by member pointer, so the choice does not depend on a uniform's
    // spelling or its place in the table.
    static const GLint U::*const kCanvasUniforms[] = {&U::time, &U::resolution, &U::mouse,
                                                      &U::frame, &U::timeDelta};
    return u.type == GL_SAMPLER_2D ||
           std::find(std::begin(kCanvasUniforms), std::end(kCanvasUniforms), u.location) !=
               std::end(kCanvasUniforms);
}

// Every active uniform of the program, by index.
std::vector<ActiveUniform> listActiveUniforms(GLuint program) {
    // Both counts stay 0 if the queries fail, which gives an empty list.
    GLint count = 0, longest = 0;
    glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
    glGetProgramiv(program, GL_ACTIVE_UNIFORM_MAX_LENGTH, &longest);
    std::vector<ActiveUniform> list;
    // The longest length includes the terminating 0. One buffer of at least one byte serves every
    // uniform, and so still holds the tail of an earlier, longer name when a shorter one is
    // written.
    std::string name(static_cast<std::size_t>(longest > 0 ? longest : 1), '\0');
    for (GLint i = 0; i < count; ++i) {
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = GL_NONE;
        const auto index = static_cast<GLuint>(i);
        glGetActiveUniform(program, index, static_cast<GLsizei>(name.size()), &length, &size, &type,
                           name.data());
        // A uniform outside any block has index -1, and its block name stays empty.
        GLint blockIndex = -1;
        glGetActiveUniformsiv(program, 1, &index, GL_UNIFORM_BLOCK_INDEX, &blockIndex);
        std::string block;
        if (blockIndex >= 0) {
            GLint blockLength = 0;
            glGetActiveUniformBlockiv(program, static_cast<GLuint>(blockIndex),
                                      GL_UNIFORM_BLOCK_NAME_LENGTH, &blockLength);
            block.assign(static_cast<std::size_t>(blockLength > 0 ? blockLength : 1), '\0');
            GLsizei written = 0;
            glGetActiveUniformBlockName(program, static_cast<GLuint>(blockIndex),
                                        static_cast<GLsizei>(block.size()), &written, block.data());
            // The queried length counts the terminating 0 but the written one does not: for a
            // block named "Light" the buffer is 6 bytes and is cut to 5 here.
            block.resize(static_cast<std::size_t>(written > 0 ? written : 0));
        }
        // Only the reported length is copied, which leaves out the terminating 0 and what earlier
        // names left behind it.
        list.push_back(
            {name.substr(0, static_cast<std::size_t>(length)), size, type, std::move(block)});
    }
    return list;
}

}  // namespace

// The result points into the static table, so it stays valid for the whole run and the caller does
// not own it.
const ViewerUniform* findViewerUniform(std::string_view name) {
    for (const ViewerUniform& u : kViewerUniforms) {
        if (name == u.name) return &u;
    }
    return nullptr;
}

// Resets the current program's values only; those parked in the second set stay as they were.
// Nothing is sent to OpenGL here.
void useOwnLightAndMaterial() {
    lightValues = kOwnLight;
    materialValues = kOwnMaterial;
    factorValues = kOwnFactors;
}

// The reference is to the live list, whose contents change with the next look-up or swap; a caller
// that needs them longer has to copy.
const std::vector<ActiveUniform>& activeUniforms() { return active; }

void lookUpUniforms() {
    for (std::size_t i = 0; i < kLookedUpAlways; ++i) {
        const ViewerUniform& u = kViewerUniforms[i];
        // In canvas mode a uniform such as "model" gets -1 even if the program has it, so whatever
        // is sent to it is ignored.
        uniforms.*u.location = sentInThisMode(u) ? glGetUniformLocation(shaderProgram, u.name) : -1;
    }
    // Has to come before the second loop, which searches this list instead of asking OpenGL for
    // each name.
    active = shaderProgram != 0 ? listActiveUniforms(shaderProgram) : std::vector<ActiveUniform>();
    for (std::size_t i = kLookedUpAlways; i < std::size(kViewerUniforms); ++i) {
        const ViewerUniform& u = kViewerUniforms[i];
        // The match is on the whole name, so an array listed as "mouse[0]" does not count as
        // "mouse". A block member may match by name, but OpenGL still gives it location -1.
        const bool used = sentInThisMode(u) &&
                          std::any_of(active.begin(), active.end(),
                                      [&](const ActiveUniform& a) { return a.name == u.name; });
        uniforms.*u.location = used ? glGetUniformLocation(shaderProgram, u.name) : -1;
    }
    lookUpSiteUniforms(active);
}

void useCanvasUniforms(bool canvas) { canvasOnly = canvas; }

const ViewerUniform* uniformSentByViewer(std::string_view name) {
    const ViewerUniform* own = findViewerUniform(name);
    return own != nullptr && sentInThisMode(*own) ? own : nullptr;
}

namespace {

// The second program's set, while the first is current (and the first's while the second
// is).
struct ProgramState {
    GLuint program = 0;
    UniformLocations uniforms = kNoUniforms;
    std::vector<ActiveUniform> active;
    LightValues light = kOwnLight;
    MaterialValues material = kOwnMaterial;
    FactorValues factors = kOwnFactors;
};
// Until a program is built into it, this holds program 0 and no locations, so swapping it in
// leaves no program in use.
ProgramState second;
// Once set it stays set, as nothing here clears it.
bool secondInUse = false;

bool followsClock(const UniformLocations& u) {
    return u.time >= 0 || u.frame >= 0 || u.timeDelta >= 0 || u.iTime >= 0 || u.iFrame >= 0 ||
           u.iTimeDelta >= 0;
}
bool readsMouse(const UniformLocations& u) { return u.mouse >= 0 || u.iMouse >= 0; }
bool readsDate(const UniformLocations& u) { return u.iDate >= 0; }

// Whether the current program, or the second one in use, is so.
bool eitherProgram(bool (*is)(const UniformLocations&)) {
    // The parked set is read where it lies, without a swap or an OpenGL call. The answer is the
    // same whichever of the two programs is current.
    return is(uniforms) || (secondInUse && is(second.uniforms));
}

}  // namespace

void useSecondProgram() { secondInUse = true; }

bool secondProgramInUse() { return secondInUse; }

void swapSecondProgram() {
    std::swap(shaderProgram, second.program);
    std::swap(uniforms, second.uniforms);
    active.swap(second.active);
    std::swap(lightValues, second.light);
    std::swap(materialValues, second.material);
    std::swap(factorValues, second.factors);
    // Comes after the exchange, when shaderProgram already names the other program. The glUniform
    // calls act on the program in use, so it and the locations have to change together.
    glUseProgram(shaderProgram);
}

bool programFollowsClock() { return eitherProgram(followsClock); }

bool programReadsMouse() { return eitherProgram(readsMouse); }

bool programReadsDate() { return eitherProgram(readsDate); }

void sendFrameValues(const FrameValues& values) {
    // Narrowed once, so that "time" and iTime get exactly the same value in a program that has
    // both.
    const auto time = static_cast<float>(values.time);
    const auto delta = static_cast<float>(values.timeDelta);
    if (uniforms.time >= 0) glUniform1f(uniforms.time, time);
    if (uniforms.frame >= 0) glUniform1i(uniforms.frame, values.frame);
    if (uniforms.timeDelta >= 0) glUniform1f(uniforms.timeDelta, delta);
    if (uniforms.mouse >= 0) glUniform4fv(uniforms.mouse, 1, values.mouse);
    if (uniforms.iTime >= 0) glUniform1f(uniforms.iTime, time);
    if (uniforms.iTimeDelta >= 0) glUniform1f(uniforms.iTimeDelta, delta);
    if (uniforms.iFrame >= 0) glUniform1i(uniforms.iFrame, values.frame);
    if (uniforms.iMouse >= 0) glUniform4fv(uniforms.iMouse, 1, values.mouse);
    sendSiteDate();
}

// Needs no location checks, since OpenGL ignores location -1. Locations and light values are
// swapped together, so running this through withSecondProgram sends the second program its own
// light.
void sendLightValues() {
    glUniform3fv(uniforms.lightAmb, 1, lightValues.ambient);
    glUniform3fv(uniforms.lightDiff, 1, lightValues.diffuse);
    glUniform3fv(uniforms.lightSpec, 1, lightValues.specular);
    glUniform3fv(uniforms.lightPos, 1, lightValues.position);
}

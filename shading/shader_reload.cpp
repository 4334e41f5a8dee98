// Rebuilding the shader program after a save of its files, which the file watcher follows.
#include "shading/shader_reload.hpp"

#include "report/messages.hpp"
#include "shading/file_watch.hpp"

#include <limits>
#include <string>
#include <vector>

namespace {

// How often the frame loop looks for the answer to a save's build while it waits for one.
constexpr double kPendingCheckSeconds = 0.005;

// Filled once by watchShaderFiles; `stages` points into `paths` and ends with GL_NONE.
std::vector<std::string> paths;
std::vector<ShaderStage> stages;
void (*connectProgram)() = nullptr;
// What the include group watches now.
std::vector<std::string> includes;

// Deletes a program that is no longer current, and the shaders attached to it (they were
// never flagged for deletion, so deleting the program alone would leave them behind).
void deleteProgramAndShaders(GLuint program) {
    if (program == 0) {
        return;
    }
    GLuint attached[8];  // one shader per stage of the list, far fewer than 8
    GLsizei count = 0;
    glGetAttachedShaders(program, 8, &count, attached);
    for (GLsizei i = 0; i < count; ++i) {
        glDeleteShader(attached[i]);
    }
    glDeleteProgram(program);
}

// How long a save's build may hold up the frame loop: most builds are answered within it
// and shown at once; a longer one goes on between frames (finishPendingReload), so that a
// source that hangs the shader compiler does not freeze the window for its whole timeout.
constexpr double kPatienceSeconds = 0.05;

// Whether a build begun for a save waits for the shader compiler's answer.
bool pending = false;

// The build begun, finished: on success the new program replaces the running one.
void finishReload() {
    pending = false;
    const GLuint program = finishShaderProgramBuild(stages.data());
    if (program == 0) {
        return;  // the builder has said why; the running program stays
    }
    glUseProgram(program);
    deleteProgramAndShaders(shaderProgram);
    shaderProgram = program;
    connectProgram();
    say("shaders reloaded");
}

void rebuild() {
    // A newer save takes the place of a build still under way.
    if (pending) {
        abandonShaderProgramBuild();
        pending = false;
    }
    // The fields still hold the running program's shaders; a failed build deletes what its
    // fields hold, up to the terminator.
    for (ShaderStage& stage : stages) {
        stage.shader = 0;
    }
    const bool begun = beginShaderProgramBuild(stages.data());
    watchIncludedFiles();
    if (!begun) {
        return;  // said; the running program stays
    }
    pending = true;
    if (shaderProgramBuildAnswered(kPatienceSeconds)) finishReload();
}

}  // namespace

void watchShaderFiles(const ShaderStage* stageList, void (*connect)()) {
    if (pending) {
        abandonShaderProgramBuild();  // for files no longer watched
        pending = false;
    }
    paths.clear();
    stages.clear();
    for (const ShaderStage* entry = stageList; entry->type != GL_NONE; ++entry) {
        paths.emplace_back(entry->file);
        stages.push_back({entry->type, nullptr, 0});
    }
    // Only once `paths` has stopped growing do its strings stay where they are.
    for (std::size_t i = 0; i < paths.size(); ++i) {
        stages[i].file = paths[i].c_str();
    }
    stages.push_back({GL_NONE, nullptr, 0});
    connectProgram = connect;
    watchFiles(WatchGroup::shaders, paths, rebuild);
}

void watchIncludedFiles() {
    const std::vector<std::string>& now = includedFilesOfLastBuild();
    if (now == includes) return;
    includes = now;
    watchFiles(WatchGroup::includes, includes, rebuild);
}

bool checkShaderFiles() { return checkWatchedFiles(WatchGroup::shaders); }

bool finishPendingReload() {
    if (!pending || !shaderProgramBuildAnswered(0)) return false;
    finishReload();
    return true;
}

double secondsUntilPendingReloadCheck() {
    return pending ? kPendingCheckSeconds : std::numeric_limits<double>::infinity();
}

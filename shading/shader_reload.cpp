// Rebuilding the shader program after a save of its files, which the file watcher follows.
#include "shading/shader_reload.hpp"

#include "report/messages.hpp"
#include "shading/file_watch.hpp"
#include "shading/shader_interface.hpp"
#include "shading/shader_sites.hpp"

#include <limits>
#include <string>
#include <vector>

namespace {

// How often the frame loop looks for the answer to a save's build while it waits for one.
constexpr double kPendingCheckSeconds = 0.005;

// How long a save's build may hold up the frame loop: most builds are answered within it
// and shown at once; a longer one goes on between frames (finishPendingReload), so that a
// source that hangs the shader compiler does not freeze the window for its whole timeout.
constexpr double kPatienceSeconds = 0.05;

// One program's files and its rebuilds: the shown program's, and --compare's second one.
struct Reloader {
    WatchGroup group, includeGroup;  // the stages' files, and the files they include
    bool second;           // the second program (shader_interface.hpp's), made current to build
    const char* reloaded;  // what a successful rebuild says
    // Filled once by watchShaderFiles; `stages` points into `paths` and ends with GL_NONE.
    std::vector<std::string> paths;
    std::vector<ShaderStage> stages;
    void (*connectProgram)() = nullptr;
    void (*onChange)() = nullptr;  // the watcher's call after a save: rebuild(this)
    void (*onHeadStart)() = nullptr;  // and its call at the save itself: buildAhead(this)
    // What the include group watches now.
    std::vector<std::string> includes;
    // Whether a build begun for a save waits for the shader compiler's answer.
    bool pending = false;
};
Reloader reloaders[2] = {{WatchGroup::shaders,
                          WatchGroup::includes,
                          false,
                          "shaders reloaded",
                          {},
                          {},
                          nullptr,
                          nullptr,
                          nullptr,
                          {},
                          false},
                         {WatchGroup::comparedShaders,
                          WatchGroup::comparedIncludes,
                          true,
                          "compared shaders reloaded",
                          {},
                          {},
                          nullptr,
                          nullptr,
                          nullptr,
                          {},
                          false}};

// Watches the files the last build begun included, for the reloader's program.
void watchIncludes(Reloader& r) {
    const std::vector<std::string>& now = includedFilesOfLastBuild();
    if (now == r.includes) return;
    r.includes = now;
    watchFiles(r.includeGroup, r.includes, r.onChange, r.onHeadStart);
}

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
    noteSitePrelude(program, false);
}

// Runs `step` with the reloader's program current.
template <typename Step>
void withProgramOf(const Reloader& r, Step step) {
    if (r.second) {
        withSecondProgram(step);
    } else {
        step();
    }
}

// The build begun, finished: on success the new program replaces the running one.
void finishReload(Reloader& r) {
    r.pending = false;
    withProgramOf(r, [&] {
        const GLuint program = finishShaderProgramBuild(r.stages.data());
        if (program == 0) {
            return;  // the builder has said why; the running program stays
        }
        glUseProgram(program);
        deleteProgramAndShaders(shaderProgram);
        shaderProgram = program;
        r.connectProgram();
        say("%s", r.reloaded);
    });
}

void rebuild(Reloader& r) {
    // A newer save takes the place of a build still under way.
    if (r.pending) {
        abandonShaderProgramBuild();
        r.pending = false;
    }
    // The shader compiler builds one program at a time: the other program's build, still
    // under way, is finished first.
    for (Reloader& other : reloaders) {
        if (other.pending) finishReload(other);
    }
    // The fields still hold the running program's shaders; a failed build deletes what its
    // fields hold, up to the terminator.
    for (ShaderStage& stage : r.stages) {
        stage.shader = 0;
    }
    const bool begun = beginShaderProgramBuild(r.stages.data());
    watchIncludes(r);
    if (!begun) {
        return;  // said; the running program stays
    }
    r.pending = true;
    if (shaderProgramBuildAnswered(kPatienceSeconds)) finishReload(r);
}

// At the save itself, before it settles: the build that its rebuild will take when the
// files still read the same (buildShaderProgramAhead), so that the shader compiler's check
// and the compile here are done by the time the save has settled.
void buildAhead(Reloader& r) { buildShaderProgramAhead(r.stages.data(), kPatienceSeconds); }

void rebuildShown() { rebuild(reloaders[0]); }
void rebuildCompared() { rebuild(reloaders[1]); }
void buildShownAhead() { buildAhead(reloaders[0]); }
void buildComparedAhead() { buildAhead(reloaders[1]); }

void watch(Reloader& r, const ShaderStage* stageList, void (*connect)(), void (*onChange)(),
           void (*onHeadStart)()) {
    if (r.pending) {
        abandonShaderProgramBuild();  // for files no longer watched
        r.pending = false;
    }
    r.paths.clear();
    r.stages.clear();
    for (const ShaderStage* entry = stageList; entry->type != GL_NONE; ++entry) {
        r.paths.emplace_back(entry->file);
        r.stages.push_back({entry->type, nullptr, 0, entry->fragmentsVersion});
    }
    // Only once `paths` has stopped growing do its strings stay where they are.
    for (std::size_t i = 0; i < r.paths.size(); ++i) {
        r.stages[i].file = r.paths[i].c_str();
    }
    r.stages.push_back({GL_NONE, nullptr, 0});
    r.connectProgram = connect;
    r.onChange = onChange;
    r.onHeadStart = onHeadStart;
    watchFiles(r.group, r.paths, onChange, onHeadStart);
}

}  // namespace

void watchShaderFiles(const ShaderStage* stageList, void (*connect)()) {
    watch(reloaders[0], stageList, connect, rebuildShown, buildShownAhead);
}

void watchComparedShaderFiles(const ShaderStage* stageList, void (*connect)()) {
    watch(reloaders[1], stageList, connect, rebuildCompared, buildComparedAhead);
}

void watchIncludedFiles() { watchIncludes(reloaders[0]); }

void watchComparedIncludedFiles() { watchIncludes(reloaders[1]); }

bool checkShaderFiles() { return checkWatchedFiles(WatchGroup::shaders); }

bool finishPendingReload() {
    bool finished = false;
    for (Reloader& r : reloaders) {
        if (!r.pending || !shaderProgramBuildAnswered(0)) continue;
        finishReload(r);
        finished = true;
    }
    return finished;
}

double secondsUntilPendingReloadCheck() {
    for (const Reloader& r : reloaders) {
        if (r.pending) return kPendingCheckSeconds;
    }
    return std::numeric_limits<double>::infinity();
}

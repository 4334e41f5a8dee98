// Rebuilding the shader program after a save of its files, which the file watcher follows.
#include "shading/shader_reload.hpp"

#include "report/messages.hpp"
#include "shading/file_watch.hpp"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Filled once by watchShaderFiles; `stages` points into `paths` and ends with GL_NONE.
std::vector<std::string> paths;
std::vector<ShaderStage> stages;
void (*connectProgram)() = nullptr;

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

void rebuild() {
    // The fields still hold the running program's shaders; a failed build deletes what its
    // fields hold, up to the terminator.
    for (ShaderStage& stage : stages) {
        stage.shader = 0;
    }
    const GLuint program = buildShaderProgram(stages.data());
    if (program == 0) {
        return;  // the builder has said why; the running program stays
    }
    glUseProgram(program);
    deleteProgramAndShaders(shaderProgram);
    shaderProgram = program;
    connectProgram();
    say("shaders reloaded");
}

}  // namespace

void watchShaderFiles(const ShaderStage* stageList, void (*connect)()) {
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

bool checkShaderFiles() { return checkWatchedFiles(WatchGroup::shaders); }

// Watching the shader files by their stat status, and rebuilding the program after a save.
#include "shading/shader_reload.hpp"

#include "app/app.hpp"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Frames come far more often than this, so a check also runs well within 250 ms of the last.
constexpr Clock::duration kCheckInterval = std::chrono::milliseconds(100);

// How long a wait for events may last when no file is watched: events end it anyway.
constexpr double kNothingWatchedWaitSeconds = 1.0;

// What stat says of a file that editors change when they save it; all zero when stat fails
// (a missing file, above all).
struct FileStatus {
    bool present;
    ino_t inode;
    mode_t mode;
    off_t size;
    long modifiedSeconds;
    long modifiedNanoseconds;

    bool operator==(const FileStatus& o) const {
        return present == o.present && inode == o.inode && mode == o.mode && size == o.size &&
               modifiedSeconds == o.modifiedSeconds && modifiedNanoseconds == o.modifiedNanoseconds;
    }
    bool operator!=(const FileStatus& o) const { return !(*this == o); }
};

FileStatus statusOf(const std::string& path) {
    struct stat s;
    if (stat(path.c_str(), &s) != 0) {
        return {};
    }
    return {true, s.st_ino, s.st_mode, s.st_size, static_cast<long>(s.st_mtim.tv_sec),
            s.st_mtim.tv_nsec};
}

struct WatchedFile {
    std::string path;
    FileStatus built;  // as the last build found it
    FileStatus seen;   // at the last check
};

// Filled once by watchShaderFiles; `stages` points into `files` and ends with GL_NONE.
std::vector<WatchedFile> files;
std::vector<ShaderStage> stages;
void (*connectProgram)() = nullptr;
Clock::time_point lastCheck;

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
    std::fputs("mirrowen: shaders reloaded\n", stderr);
}

}  // namespace

void watchShaderFiles(const ShaderStage* stageList, void (*connect)()) {
    files.clear();
    stages.clear();
    for (const ShaderStage* entry = stageList; entry->type != GL_NONE; ++entry) {
        const FileStatus now = statusOf(entry->file);
        files.push_back({entry->file, now, now});
        stages.push_back({entry->type, nullptr, 0});
    }
    // Only once `files` has stopped growing do its paths stay where they are.
    for (std::size_t i = 0; i < files.size(); ++i) {
        stages[i].file = files[i].path.c_str();
    }
    stages.push_back({GL_NONE, nullptr, 0});
    connectProgram = connect;
    lastCheck = Clock::now();
}

bool checkShaderFiles() {
    bool changed = false;
    bool settled = true;
    for (WatchedFile& file : files) {
        const FileStatus now = statusOf(file.path);
        changed = changed || now != file.built;
        settled = settled && now == file.seen;
        file.seen = now;
    }
    if (!changed || !settled) {
        return false;
    }
    for (WatchedFile& file : files) {
        file.built = file.seen;
    }
    return true;
}

double secondsUntilNextShaderCheck() {
    if (files.empty()) {
        return kNothingWatchedWaitSeconds;
    }
    const std::chrono::duration<double> left = lastCheck + kCheckInterval - Clock::now();
    return left.count() > 0.0 ? left.count() : 0.0;
}

void reloadChangedShaders() {
    const Clock::time_point now = Clock::now();
    if (files.empty() || now - lastCheck < kCheckInterval) {
        return;
    }
    lastCheck = now;
    if (checkShaderFiles()) {
        rebuild();
    }
}

// Each shader build checked first by the shader compiler (shading/shader_compiler.hpp), in
// a process of its own under limits: starting it, sending it a program's sources, reading
// its answer by a deadline, and starting it again when it dies.
#pragma once

#include "import/child_process.hpp"

#include <epoxy/gl.h>

#include <cstdint>
#include <string>
#include <vector>

// What the shader compiler may take for one build: the values of --shader-timeout SECONDS,
// --shader-memory MIB and --shader-cpu SECONDS and of their variables. The wall clock runs
// from the request to the answer; the CPU time counts that one build.
using ShaderLimits = ChildLimits;

// One stage's sources, handed to glShaderSource as they stand, in order.
struct StageSources {
    GLenum type = GL_NONE;
    std::vector<std::string> sources;
};

// What the compiler said of one stage's compile, or of the link.
struct BuildStep {
    bool built = false;
    std::string log;             // the log's first bytes, at most kMaxLogBytes
    std::uint64_t logLines = 0;  // the whole log's lines
};

// The compiler's answer to one build.
struct BuildAnswer {
    // True when the compiler cannot check builds (it has no context, or cannot be started):
    // the viewer builds this one, and every later one, itself. Said once, on stderr.
    bool unchecked = false;
    std::vector<BuildStep> stages;  // the stages answered, in order, up to one that failed
    bool linked = false;            // `link` holds the link's answer
    BuildStep link;
    // Why the compiler gave no whole answer: "the shader compiler was killed by signal 11",
    // "... used more than 4096 MiB", "... took longer than 10 s". The first step it did not
    // answer is the one it failed in. Empty for a whole answer.
    std::string failure;
};

// The executable started in compiler mode; /proc/self/exe (the viewer itself) unless set.
// The tests, which are not the viewer, point it at the built mirrowen.
void setShaderCompilerExecutable(const std::string& path);

// Starts the compiler under the limits, so that it makes its context while the viewer
// opens its window. Until it is started builds are not checked. Calling it again starts a
// new one under the new limits.
void startShaderCompiler(const ShaderLimits& limits);

// Ends the compiler, if one runs; builds are not checked after it.
void stopShaderCompiler();

// Sends the build (the stages in order, linked when `link` says) to the compiler. False
// when there is no compiler to check it: the caller builds it unchecked.
bool sendBuild(const std::vector<StageSources>& stages, bool link);

// Waits at most `seconds` (0: only looks) for the answer to the build sent. True once the
// answer is whole, or the compiler has died or its time is up: takeAnswer does not wait.
bool buildAnswered(double seconds);

// The answer to the build sent, waiting for it until the build's deadline. A compiler that
// died, hit a limit or ran out of time is reaped and another started for the next build.
BuildAnswer takeAnswer();

// Drops the build sent, unanswered: its compiler is killed and another started.
void abandonBuild();

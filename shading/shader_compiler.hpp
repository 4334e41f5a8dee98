// The shader compiler: the viewer's own executable started in compiler mode, which builds
// each program it is sent in an OpenGL context of its own, under limits, and answers with
// each step's outcome, so that a source that crashes the driver's compiler or eats the
// machine's memory takes only this process down.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The hidden first argument that starts compiler mode. The arguments after it are the
// address-space limit in bytes (0: none) and the CPU-time limit of each build in seconds
// (0: none).
constexpr const char* kShaderCompilerArgument = "--mirrowen-shader-compiler";

// The talk on the compiler's standard input and output, one socket, in the frames of
// import/frames.hpp (tag, reserved 0, length, payload), every integer in the machine's own
// byte order (both ends are the same executable on the same machine):
//
//   compiler: REDY           once, first: it has its context and waits for builds
//           | NOGL reason    once, first: it cannot have a context (then it exits, status 0)
//   viewer:   BILD request   one build; the compiler answers each in turn
//   compiler: COMP step ...  a stage's compile, one frame a stage in the request's order,
//                            ending after the first that fails
//             LINK step      the link, when asked for and every stage compiled
//
//   request := stage count (u32) | link (u32: 1 links them once all compile) | stage...
//   stage   := type (u32: GL_VERTEX_SHADER ...) | source count (u32) | source...
//   source  := length (u64) | its bytes, handed to glShaderSource as they stand
//   step    := built (u32: 1 or 0) | reserved (u32, 0) | the log's line count (u64)
//              | the log's first bytes, at most kMaxLogBytes
//
// The compiler ends when the viewer closes the socket. It dies with the signal of a crash
// in the driver, by SIGXCPU at the CPU limit, and exits with kOutOfMemoryStatus when the
// address-space limit stops it.
constexpr char kReadyTag[4] = {'R', 'E', 'D', 'Y'};
constexpr char kNoContextTag[4] = {'N', 'O', 'G', 'L'};
constexpr char kBuildTag[4] = {'B', 'I', 'L', 'D'};
constexpr char kCompiledTag[4] = {'C', 'O', 'M', 'P'};
constexpr char kLinkedTag[4] = {'L', 'I', 'N', 'K'};

struct BuildStepHeader {
    std::uint32_t built;
    std::uint32_t reserved;
    std::uint64_t logLines;
};
static_assert(sizeof(BuildStepHeader) == 16, "the step header has no padding");

// What one log may bring of its bytes; its line count is always whole.
constexpr std::size_t kMaxLogBytes = std::size_t{1} << 20;
// The largest source the viewer reads for one stage, all its parts counted: 16 MiB.
constexpr std::size_t kMaxStageSourceBytes = std::size_t{16} << 20;
// The most stages a request names, and the largest request: that many stages at the
// largest source, and room for their counts.
constexpr std::uint32_t kMaxStages = 6;
constexpr std::size_t kMaxRequestBytes =
    std::size_t{kMaxStages} * kMaxStageSourceBytes + (std::size_t{1} << 20);

// The exit status of a compiler that ran out of memory: its address-space limit refused an
// allocation, in the driver or its own.
constexpr int kOutOfMemoryStatus = 3;

// The lines of a log: its line ends, and one more when its last line has none.
std::uint64_t logLineCount(std::string_view log);

// Whether the command line asks for compiler mode. main's first questions ask it.
bool isShaderCompilerCall(int argc, char** argv);

// Compiler mode: its limits, its context, then a build for each request until the viewer
// closes the socket. Returns the exit status: 0 at the end, 1 for a request the viewer never
// sends or a viewer gone, 2 for a command line the viewer never makes.
int runShaderCompiler(int argc, char** argv);

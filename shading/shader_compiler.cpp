// Compiler mode: limits, a surfaceless context, then each build it is sent and its answer.
#include "shading/shader_compiler.hpp"

#include "import/child_process.hpp"
#include "import/frames.hpp"
#include "shading/egl_context.hpp"

#include <epoxy/gl.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int kIn = STDIN_FILENO;
constexpr int kOut = STDOUT_FILENO;

// The driver's compile runs with this much less stack than the viewer's own compile of the
// same source will have, so that a source that only just fits here cannot overflow the
// viewer's stack: the viewer's calls above its compile take a few kilobytes.
constexpr std::size_t kStackMarginBytes = std::size_t{1} << 20;

// An address space this close to the limit at a crash means the limit caused it.
constexpr std::uint64_t kNearLimitBytes = std::uint64_t{64} << 20;

std::uint64_t addressSpaceLimit = 0;  // bytes; 0 for none
std::uint64_t cpuSecondsPerBuild = 0;
long pageBytes = 4096;

// The address space in use, from /proc/self/statm (async-signal-safe calls only); 0 when it
// cannot be read.
std::uint64_t addressSpaceInUse() {
    const int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[64];
    const ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    std::uint64_t pages = 0;
    for (ssize_t i = 0; i < got && text[i] >= '0' && text[i] <= '9'; ++i)
        pages = pages * 10 + static_cast<std::uint64_t>(text[i] - '0');
    return pages * static_cast<std::uint64_t>(pageBytes);
}

// A crash in the driver (on the alternate stack, as a stack overflow leaves none): when
// the address-space limit caused it, the driver having been refused memory (malloc sets
// ENOMEM, and the address space stands at the limit), the compiler exits with
// kOutOfMemoryStatus. Otherwise the signal's default action follows once this returns (the
// faulting instruction runs again, or abort raises again), and the process dies by it.
void onFatalSignal(int /*signal*/) {
    const int error = errno;
    if (addressSpaceLimit > 0 &&
        (error == ENOMEM || addressSpaceInUse() + kNearLimitBytes >= addressSpaceLimit)) {
        _exit(kOutOfMemoryStatus);
    }
}

// Called by operator new when memory runs out, in the driver's C++ or here.
void outOfMemory() { _exit(kOutOfMemoryStatus); }

void catchFatalSignals() {
    static char alternateStack[1 << 16];
    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_handler = onFatalSignal;
    action.sa_flags = SA_ONSTACK | SA_RESETHAND | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGSEGV, SIGBUS, SIGABRT, SIGILL, SIGFPE})
        sigaction(signal, &action, nullptr);
    std::set_new_handler(outOfMemory);
}

// The CPU limit for the build about to start: RLIMIT_CPU counts the whole life of the
// process, so the soft limit is set to what it has used so far and one build's worth more.
// The hard limit stays as it was, since this process could never raise it again: a build
// that goes on past the soft limit dies by SIGXCPU, and the viewer's wall-clock timeout
// stands behind that.
void limitCpuOfOneBuild() {
    if (cpuSecondsPerBuild == 0) return;
    rusage usage{};
    rlimit cpu{};
    if (getrusage(RUSAGE_SELF, &usage) != 0 || getrlimit(RLIMIT_CPU, &cpu) != 0) return;
    const double used = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                        static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    rlim_t soft = static_cast<rlim_t>(std::ceil(used)) + cpuSecondsPerBuild;
    if (cpu.rlim_max != RLIM_INFINITY && soft > cpu.rlim_max) soft = cpu.rlim_max;
    cpu.rlim_cur = soft;
    setrlimit(RLIMIT_CPU, &cpu);
}

struct Stage {
    GLenum type = GL_NONE;
    std::vector<const GLchar*> sources;
    std::vector<GLint> lengths;
};

struct Request {
    std::vector<Stage> stages;
    bool link = false;
};

// Reads the request out of its payload, which it points into; false for one the viewer
// never sends.
class Cursor {
public:
    explicit Cursor(const std::string& bytes) : at_(bytes.data()), end_(at_ + bytes.size()) {}
    template <typename T>
    bool take(T* value) {
        if (static_cast<std::size_t>(end_ - at_) < sizeof *value) return false;
        std::memcpy(value, at_, sizeof *value);
        at_ += sizeof *value;
        return true;
    }
    bool bytes(std::uint64_t length, const char** start) {
        if (static_cast<std::uint64_t>(end_ - at_) < length) return false;
        *start = at_;
        at_ += length;
        return true;
    }
    bool atEnd() const { return at_ == end_; }

private:
    const char* at_;
    const char* end_;
};

bool decode(const std::string& payload, Request* request) {
    Cursor cursor(payload);
    std::uint32_t stageCount = 0, link = 0;
    if (!cursor.take(&stageCount) || !cursor.take(&link) || stageCount > kMaxStages) return false;
    request->link = link == 1;
    request->stages.resize(stageCount);
    for (Stage& stage : request->stages) {
        std::uint32_t type = 0, sourceCount = 0;
        if (!cursor.take(&type) || !cursor.take(&sourceCount)) return false;
        stage.type = type;
        for (std::uint32_t i = 0; i < sourceCount; ++i) {
            std::uint64_t length = 0;
            const char* start = nullptr;
            if (!cursor.take(&length) || length > kMaxStageSourceBytes ||
                !cursor.bytes(length, &start)) {
                return false;
            }
            stage.sources.push_back(start);
            stage.lengths.push_back(static_cast<GLint>(length));
        }
    }
    return cursor.atEnd();
}

// A step's frame: the status, the log's line count and its first kMaxLogBytes.
template <typename GetParameter, typename GetLog>
bool answer(const char (&tag)[4], bool built, GLuint object, GetParameter getParameter,
            GetLog getLog) {
    GLint length = 0;  // counts the terminating 0
    getParameter(object, GL_INFO_LOG_LENGTH, &length);
    std::string log(length > 1 ? static_cast<std::size_t>(length) : 0, '\0');
    if (length > 1) {
        GLsizei written = 0;
        getLog(object, length, &written, log.data());
        log.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
    }
    const BuildStepHeader header = {built ? 1u : 0u, 0, logLineCount(log)};
    log.resize(std::min(log.size(), kMaxLogBytes));
    std::string payload(sizeof header, '\0');
    std::memcpy(payload.data(), &header, sizeof header);
    payload += log;
    return writeFrame(kOut, tag, payload.data(), payload.size());
}

// Compiles each stage in turn, answering for each, and links when asked and every stage
// compiled. False when the viewer has gone.
bool build(const Request& request) {
    const GLuint program = glCreateProgram();
    std::vector<GLuint> shaders;
    bool allCompiled = true, sent = true;
    for (const Stage& stage : request.stages) {
        const GLuint shader = glCreateShader(stage.type);
        shaders.push_back(shader);
        glShaderSource(shader, static_cast<GLsizei>(stage.sources.size()), stage.sources.data(),
                       stage.lengths.data());
        errno = 0;  // so that a crash tells the limit's ENOMEM from an old one
        glCompileShader(shader);
        GLint compiled = GL_FALSE;
        glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
        sent = answer(kCompiledTag, compiled == GL_TRUE, shader, glGetShaderiv, glGetShaderInfoLog);
        allCompiled = compiled == GL_TRUE;
        if (!sent || !allCompiled) break;
        glAttachShader(program, shader);
    }
    if (sent && allCompiled && request.link) {
        errno = 0;
        glLinkProgram(program);
        GLint linked = GL_FALSE;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        sent = answer(kLinkedTag, linked == GL_TRUE, program, glGetProgramiv, glGetProgramInfoLog);
    }
    for (const GLuint shader : shaders) glDeleteShader(shader);
    glDeleteProgram(program);
    return sent;
}

// build() with kStackMarginBytes of this thread's stack taken first, each of its pages
// touched so that the stack has grown past them.
__attribute__((noinline)) bool buildBelowTheMargin(const Request& request) {
    volatile char margin[kStackMarginBytes];
    for (std::size_t at = 0; at < sizeof margin; at += 4096) margin[at] = 0;
    const bool sent = build(request);
    margin[0] = margin[sizeof margin - 1];
    return sent;
}

}  // namespace

std::uint64_t logLineCount(std::string_view log) {
    if (log.empty()) return 0;
    const auto breaks = static_cast<std::uint64_t>(std::count(log.begin(), log.end(), '\n'));
    return log.back() == '\n' ? breaks : breaks + 1;
}

bool isShaderCompilerCall(int argc, char** argv) {
    return argc >= 2 && std::strcmp(argv[1], kShaderCompilerArgument) == 0;
}

int runShaderCompiler(int argc, char** argv) {
    std::uint64_t addressSpace = 0;
    if (argc != 4 || !parseCount(argv[2], &addressSpace) ||
        !parseCount(argv[3], &cpuSecondsPerBuild)) {
        return 2;
    }
    if (!followParent()) return 1;
    pageBytes = sysconf(_SC_PAGESIZE);
    catchFatalSignals();
    // The compiler never draws, so llvmpipe's rendering threads would only take memory.
    setenv("LP_NUM_THREADS", "0", 1);

    std::string whyNot;
    if (!makeSurfacelessContext(&whyNot)) {
        writeFrame(kOut, kNoContextTag, whyNot.data(), whyNot.size());
        return 0;
    }
    // The address space is limited once the context is made: a limit too small for the
    // driver then fails every build, as too little memory, rather than leave the compiler
    // without a context and the builds unchecked. The context counts towards the limit.
    addressSpaceLimit = limitThisProcess(addressSpace, 0);
    if (!writeFrame(kOut, kReadyTag, nullptr, 0)) return 1;
    for (;;) {
        FrameHeader header{};
        std::size_t got = 0;
        const Fill filled = fill(kIn, &header, sizeof header, -1, &got);
        if (filled == Fill::ended && got == 0) break;  // the viewer is done
        if (filled != Fill::full || std::memcmp(header.tag, kBuildTag, 4) != 0 ||
            header.reserved != 0 || header.length > kMaxRequestBytes) {
            return 1;
        }
        std::string payload(header.length, '\0');
        Request request;
        if (fill(kIn, payload.data(), payload.size(), -1, &got) != Fill::full ||
            !decode(payload, &request)) {
            return 1;
        }
        limitCpuOfOneBuild();
        if (!buildBelowTheMargin(request)) return 1;
    }
    // Nothing needs taking down: the driver's teardown would only cost time.
    _exit(0);
}

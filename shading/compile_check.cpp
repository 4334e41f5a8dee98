// Starting the shader compiler, sending it builds, and reading its answers by their deadline.
#include "shading/compile_check.hpp"

#include "import/frames.hpp"
#include "report/messages.hpp"
#include "shading/shader_compiler.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr const char* kWho = "the shader compiler";

// How long a compiler whose answer ended early has to let its status be collected: its
// socket closes as it exits, just before the status is there.
constexpr std::int64_t kGraceNs = 200000000;

// The longest frame an answer holds: a step with its log's bytes.
constexpr std::uint64_t kMaxAnswerFrameBytes = sizeof(BuildStepHeader) + kMaxLogBytes;

std::string compiler = "/proc/self/exe";

// The compiler, when one runs.
struct Compiler {
    bool wanted = false;       // started, and not stopped since
    bool unavailable = false;  // it cannot check builds: said once, builds go unchecked
    ShaderLimits limits;
    pid_t pid = -1;
    int channel = -1;  // the viewer's end of the socket
    bool ready = false;
};
Compiler state;

// The build sent, and its answer so far.
struct Pending {
    bool sent = false;
    std::size_t stages = 0;
    bool link = false;
    std::int64_t deadlineNs = -1;  // CLOCK_MONOTONIC; negative for none
    std::string received;          // bytes that make no whole frame yet
    bool whole = false;            // the answer is complete
    bool ended = false;            // the compiler's end of the socket closed
    bool noContext = false;        // NOGL came: whyNoContext says why
    std::string whyNoContext;
    std::string malformed;  // what is wrong with the answer, when something is
    BuildAnswer answer;
};
Pending pending;

// Builds go unchecked from now on; said once, with the reason.
void goUnchecked(const std::string& why) {
    state.unavailable = true;
    say("shaders are built unchecked, in the viewer itself: %s", why.c_str());
}

// The compiler said it can have no context, and why (its NOGL).
void goUncheckedWithoutContext() {
    goUnchecked(std::string(kWho) + " has no OpenGL context (" + pending.whyNoContext + ")");
}

void spawn() {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        goUnchecked(std::string(kWho) + " cannot be started (" + std::strerror(errno) + ")");
        return;
    }
    int error = 0;
    state.pid =
        spawnChild(compiler, kShaderCompilerArgument, state.limits, {}, ends[1], ends[1], &error);
    close(ends[1]);
    if (state.pid < 0) {
        close(ends[0]);
        goUnchecked(std::string(kWho) + " " + compiler + " cannot be started (" +
                    std::strerror(error) + ")");
        return;
    }
    state.channel = ends[0];
    state.ready = false;
}

// Reaps the compiler, killing it at the deadline (0: at once), and forgets it.
ChildEnd endCompiler(std::int64_t deadlineNs) {
    if (state.channel >= 0) close(state.channel);
    state.channel = -1;
    ChildEnd end;
    if (state.pid >= 0) end = reapChild(state.pid, deadlineNs);
    state.pid = -1;
    return end;
}

// Why the compiler ended before its answer was whole.
std::string whyItEnded(const ChildEnd& end) {
    if (end.exited && WIFEXITED(end.status) && WEXITSTATUS(end.status) == kOutOfMemoryStatus) {
        const std::uint64_t mib = clampedLimits(state.limits).memoryMiB;
        return mib > 0 ? std::string(kWho) + " used more than " + std::to_string(mib) + " MiB"
                       : std::string(kWho) + " ran out of memory";
    }
    const std::string reason = childEndReason(kWho, state.limits, end, 0);
    return reason.empty() ? std::string(kWho) + " ended before it answered" : reason;
}

// One step's frame: its status, its log's line count and the log's bytes.
bool readStep(const std::string& payload, BuildStep* step) {
    BuildStepHeader header{};
    if (payload.size() < sizeof header) return false;
    std::memcpy(&header, payload.data(), sizeof header);
    if (header.built > 1 || header.reserved != 0) return false;
    step->built = header.built == 1;
    step->logLines = header.logLines;
    step->log = payload.substr(sizeof header);
    return true;
}

// Takes one whole frame of the answer.
void take(const FrameHeader& header, const std::string& payload) {
    const auto is = [&](const char(&tag)[4]) { return std::memcmp(header.tag, tag, 4) == 0; };
    BuildAnswer& answer = pending.answer;
    if (!state.ready) {
        if (is(kReadyTag) && payload.empty()) {
            state.ready = true;
        } else if (is(kNoContextTag)) {
            pending.noContext = true;
            pending.whyNoContext = payload;
        } else {
            pending.malformed = "it begins with neither REDY nor NOGL";
        }
        return;
    }
    BuildStep step;
    if (pending.whole) {
        pending.malformed = "frames follow its answer";
    } else if (!(is(kCompiledTag) || is(kLinkedTag)) || !readStep(payload, &step)) {
        pending.malformed = "a frame is neither a COMP nor a LINK step";
    } else if (is(kCompiledTag)) {
        if (answer.stages.size() == pending.stages) {
            pending.malformed = "it answers more stages than it was sent";
            return;
        }
        answer.stages.push_back(step);
        pending.whole = !step.built || (answer.stages.size() == pending.stages && !pending.link);
    } else if (!pending.link || answer.stages.size() != pending.stages) {
        pending.malformed = "it links what it was not asked to link";
    } else {
        answer.link = step;
        answer.linked = true;
        pending.whole = true;
    }
}

// Reads what the compiler has sent, waiting at most waitMs for something (0: only looks).
void pump(int waitMs) {
    pollfd ready = {state.channel, POLLIN, 0};
    if (poll(&ready, 1, waitMs) <= 0) return;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = recv(state.channel, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got < 0 && errno == EINTR) continue;
        if (got == 0 || (got < 0 && errno != EAGAIN)) pending.ended = true;
        if (got <= 0) break;
        pending.received.append(buffer, static_cast<std::size_t>(got));
    }
    std::size_t at = 0;
    FrameHeader header{};
    while (pending.malformed.empty() && pending.received.size() - at >= sizeof header) {
        std::memcpy(&header, pending.received.data() + at, sizeof header);
        if (header.reserved != 0 || header.length > kMaxAnswerFrameBytes) {
            pending.malformed = "a frame's header is not one it sends";
            break;
        }
        if (pending.received.size() - at - sizeof header < header.length) break;
        take(header, pending.received.substr(at + sizeof header, header.length));
        at += sizeof header + header.length;
    }
    pending.received.erase(0, at);
}

bool answerDone() {
    return pending.whole || pending.noContext || pending.ended || !pending.malformed.empty();
}

bool pastDeadline() {
    return pending.deadlineNs >= 0 && monotonicNanoseconds() >= pending.deadlineNs;
}

// Writes all of the request, unless the compiler goes or the build's deadline passes.
bool sendAll(const std::string& bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        int waitMs = -1;
        if (pending.deadlineNs >= 0) {
            const std::int64_t left = pending.deadlineNs - monotonicNanoseconds();
            if (left <= 0) return false;
            waitMs = static_cast<int>((left + 999999) / 1000000);
        }
        pollfd writable = {state.channel, POLLOUT, 0};
        const int ready = poll(&writable, 1, waitMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        const ssize_t sent =
            send(state.channel, bytes.data() + at, bytes.size() - at, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (sent <= 0) return false;
        at += static_cast<std::size_t>(sent);
    }
    return true;
}

template <typename T>
void append(std::string* bytes, T value) {
    bytes->append(reinterpret_cast<const char*>(&value), sizeof value);
}

// The BILD frame for the stages.
std::string requestFor(const std::vector<StageSources>& stages, bool link) {
    std::string payload;
    append(&payload, static_cast<std::uint32_t>(stages.size()));
    append(&payload, std::uint32_t{link ? 1u : 0u});
    for (const StageSources& stage : stages) {
        append(&payload, static_cast<std::uint32_t>(stage.type));
        append(&payload, static_cast<std::uint32_t>(stage.sources.size()));
        for (const std::string& source : stage.sources) {
            append(&payload, static_cast<std::uint64_t>(source.size()));
            payload += source;
        }
    }
    FrameHeader header{};
    std::memcpy(header.tag, kBuildTag, sizeof header.tag);
    header.length = payload.size();
    std::string frame(reinterpret_cast<const char*>(&header), sizeof header);
    return frame + payload;
}

}  // namespace

void setShaderCompilerExecutable(const std::string& path) { compiler = path; }

void startShaderCompiler(const ShaderLimits& limits) {
    stopShaderCompiler();
    state.wanted = true;
    state.unavailable = false;
    state.limits = limits;
    spawn();
}

void stopShaderCompiler() {
    // Its socket closed, the compiler ends by itself.
    endCompiler(monotonicNanoseconds() + kGraceNs);
    state.wanted = false;
    pending = Pending();
}

bool sendBuild(const std::vector<StageSources>& stages, bool link) {
    if (!state.wanted || state.unavailable) return false;
    // A compiler that has died since its last build is not this build's failure; one that
    // died before it had a context, or said it has none, leaves builds unchecked.
    ChildEnd end;
    if (state.pid >= 0 && wait4(state.pid, &end.status, WNOHANG, &end.usage) == state.pid) {
        end.exited = true;
        state.pid = -1;
        pending = Pending();
        pump(0);
        endCompiler(0);
        if (pending.noContext) {
            goUncheckedWithoutContext();
        } else if (!state.ready) {
            goUnchecked(whyItEnded(end) + " before it had an OpenGL context");
        }
        pending = Pending();
        if (state.unavailable) return false;
    }
    if (state.pid < 0) spawn();
    if (state.unavailable) return false;
    pending = Pending();
    pending.sent = true;
    pending.stages = stages.size();
    pending.link = link;
    const double timeout = clampedLimits(state.limits).timeoutSeconds;
    if (timeout > 0) {
        pending.deadlineNs = monotonicNanoseconds() + static_cast<std::int64_t>(timeout * 1e9);
    }
    // A compiler gone or out of time shows in the answer.
    if (!sendAll(requestFor(stages, link)) && !pastDeadline()) pending.ended = true;
    return true;
}

bool buildAnswered(double seconds) {
    if (!pending.sent) return true;
    const std::int64_t until = monotonicNanoseconds() + static_cast<std::int64_t>(seconds * 1e9);
    for (;;) {
        if (answerDone() || pastDeadline()) return true;
        // What has come is read even when there is no time to wait.
        const std::int64_t now = monotonicNanoseconds();
        std::int64_t end = until;
        if (pending.deadlineNs >= 0) end = std::min(end, pending.deadlineNs);
        pump(static_cast<int>(std::clamp<std::int64_t>((end - now + 999999) / 1000000, 0, 1000)));
        if (answerDone() || pastDeadline()) return true;
        if (monotonicNanoseconds() >= until) return false;
    }
}

BuildAnswer takeAnswer() {
    while (!buildAnswered(1.0)) {
    }
    BuildAnswer answer = std::move(pending.answer);
    if (pending.noContext) {
        endCompiler(monotonicNanoseconds() + kGraceNs);
        goUncheckedWithoutContext();
        pending = Pending();
        answer.unchecked = true;
        return answer;
    }
    const Pending done = std::move(pending);
    pending = Pending();
    if (done.whole) return answer;

    std::string reason;
    const bool timedOut = done.malformed.empty() && !done.ended;
    if (!done.malformed.empty()) {
        endCompiler(0);
        reason = std::string(kWho) + "'s answer is malformed (" + done.malformed + ")";
    } else if (timedOut) {
        endCompiler(0);
        reason = timeoutReason(kWho, state.limits);
    } else {
        // Its socket closed as it ended: its status comes within the grace, deadline or not.
        const ChildEnd end = endCompiler(monotonicNanoseconds() + kGraceNs);
        reason = end.exited ? whyItEnded(end) : std::string(kWho) + " ended before it answered";
    }
    // A compiler still starting when the timeout passed is held to the timeout like any:
    // the build fails, and the builds are checked as ever.
    if (!state.ready && !timedOut) {
        goUnchecked(reason + " before it had an OpenGL context");
        answer = BuildAnswer();
        answer.unchecked = true;
        return answer;
    }
    answer.failure = reason;
    spawn();  // so that the next build does not wait for a start
    return answer;
}

void abandonBuild() {
    if (!pending.sent) return;
    endCompiler(0);
    pending = Pending();
    spawn();
}

// Starting a child under limits, reaping it, saying why it ended; and the child's own side.
#include "import/child_process.hpp"

#include "import/frames.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX has the program declare environ itself; glibc declares it too, under _GNU_SOURCE.
extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace {

// The child's environment: the viewer's own, with the viewer's process id (see
// kChildParentVariable), and in a sanitizer build the sanitizer's options below.
std::vector<std::string> childEnvironment() {
    std::vector<std::string> entries;
#ifdef MIRROWEN_SANITIZED
    std::string asan = "ASAN_OPTIONS=";
#endif
    const std::string parent = std::string(kChildParentVariable) + "=";
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::strncmp(*e, parent.c_str(), parent.size()) == 0) continue;
#ifdef MIRROWEN_SANITIZED
        if (std::strncmp(*e, "ASAN_OPTIONS=", 13) == 0) {
            asan = std::string(*e) + ":";
            continue;
        }
#endif
        entries.emplace_back(*e);
    }
    entries.push_back(parent + std::to_string(getpid()));
#ifdef MIRROWEN_SANITIZED
    // AddressSanitizer would catch the child's crashes (inside assimp or the driver, which
    // are not instrumented) and exit with status 1. Handed these options, the child dies by
    // the crash's own signal as in any other build, and by SIGABRT for a sanitizer's
    // finding, so the reasons stay the same. It looks for no leaks: what it leaks goes with
    // it (assimp's importers leak on some of their error paths).
    entries.push_back(asan +
                      "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_abort=0:"
                      "abort_on_error=1:detect_leaks=0");
#endif
    return entries;
}

}  // namespace

ChildLimits clampedLimits(ChildLimits limits) {
    limits.timeoutSeconds = std::min(limits.timeoutSeconds, kMaxTimeoutSeconds);
    limits.memoryMiB = std::min(limits.memoryMiB, kMaxMemoryMiB);
    limits.cpuSeconds = std::min(limits.cpuSeconds, kMaxCpuSeconds);
    return limits;
}

pid_t spawnChild(const std::string& executable, const char* mode, const ChildLimits& limits,
                 const std::vector<std::string>& extra, int input, int output, int* error,
                 const std::vector<int>& more) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input >= 0) {
        posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    // A crash report or a library's chatter must not reach the viewer's terminal.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    int next = STDERR_FILENO + 1;
    for (const int fd : more) posix_spawn_file_actions_adddup2(&actions, fd, next++);
    posix_spawn_file_actions_addclosefrom_np(&actions, next);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const ChildLimits clamped = clampedLimits(limits);
    std::vector<std::string> arguments = {executable, mode, std::to_string(clamped.memoryMiB << 20),
                                          std::to_string(clamped.cpuSeconds)};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    std::vector<std::string> entries = childEnvironment();
    std::vector<char*> environment;
    environment.reserve(entries.size() + 1);
    for (std::string& entry : entries) environment.push_back(entry.data());
    environment.push_back(nullptr);

    pid_t pid = -1;
    *error = posix_spawn(&pid, executable.c_str(), &actions, &attributes, argv.data(),
                         environment.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return *error == 0 ? pid : -1;
}

namespace {

// Waits until the process descriptor turns readable, as its process ends, or the deadline
// (none when negative) passes.
void awaitEnd(int process, std::int64_t deadlineNs) {
    pollfd ending = {process, POLLIN, 0};
    timespec left{};
    const timespec* timeout = nullptr;
    if (deadlineNs >= 0) {
        const std::int64_t ns = std::max<std::int64_t>(0, deadlineNs - monotonicNanoseconds());
        left = {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
        timeout = &left;
    }
    ppoll(&ending, 1, timeout, nullptr);
}

}  // namespace

int openProcess(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

void killProcess(int process) { syscall(SYS_pidfd_send_signal, process, SIGKILL, nullptr, 0); }

ChildEnd reapChild(pid_t pid, std::int64_t deadlineNs) {
    ChildEnd end;
    // The wait wakes as the child ends, through its process descriptor; a kernel without
    // them (before Linux 5.3) has the status looked for at growing pauses.
    const int process = openProcess(pid);
    for (long pause = 50000;; pause = std::min(pause * 2, 2000000L)) {
        const pid_t done = wait4(pid, &end.status, WNOHANG, &end.usage);
        if (done == pid) {
            end.exited = true;
            break;
        }
        if (done < 0 && errno != EINTR) break;
        if (deadlineNs >= 0 && monotonicNanoseconds() >= deadlineNs) {
            kill(pid, SIGKILL);
            while (wait4(pid, &end.status, 0, &end.usage) < 0 && errno == EINTR) {
            }
            break;
        }
        if (process >= 0) {
            awaitEnd(process, deadlineNs);
        } else {
            const timespec nap = {0, pause};  // from 50 us up to 2 ms
            nanosleep(&nap, nullptr);
        }
    }
    if (process >= 0) close(process);
    return end;
}

double cpuSecondsOf(const ChildEnd& end) {
    const timeval& user = end.usage.ru_utime;
    const timeval& system = end.usage.ru_stime;
    return static_cast<double>(user.tv_sec + system.tv_sec) +
           static_cast<double>(user.tv_usec + system.tv_usec) / 1e6;
}

std::string timeoutReason(const char* who, const ChildLimits& limits) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%g", limits.timeoutSeconds);
    return std::string(who) + " took longer than " + seconds + " s";
}

std::string childEndReason(const char* who, const ChildLimits& limits, const ChildEnd& end,
                           double cpuUsed) {
    const std::string name = who;
    if (!end.exited) return timeoutReason(who, limits);
    if (WIFSIGNALED(end.status)) {
        const int signal = WTERMSIG(end.status);
        const std::uint64_t cpuLimit = limits.cpuSeconds;
        if (cpuLimit > 0 && (signal == SIGXCPU ||
                             (signal == SIGKILL && cpuUsed >= static_cast<double>(cpuLimit)))) {
            return name + " used more than " + std::to_string(cpuLimit) + " s of CPU time";
        }
        return name + " was killed by signal " + std::to_string(signal);
    }
    if (WEXITSTATUS(end.status) != 0) {
        return name + " exited with status " + std::to_string(WEXITSTATUS(end.status));
    }
    return {};
}

bool followParent() {
    // A viewer gone before the request was made is seen by a parent other than the one that
    // started the child.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const char* parent = std::getenv(kChildParentVariable);
    return parent == nullptr || std::strtol(parent, nullptr, 10) == static_cast<long>(getppid());
}

std::uint64_t limitThisProcess(std::uint64_t addressSpaceBytes, std::uint64_t cpuSeconds) {
    const rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);  // a crash leaves no core file in the user's directory
    std::uint64_t limited = 0;
#ifndef MIRROWEN_SANITIZED
    if (addressSpaceBytes > 0) {
        const rlimit space = {addressSpaceBytes, addressSpaceBytes};
        if (setrlimit(RLIMIT_AS, &space) == 0) limited = addressSpaceBytes;
    }
#else
    (void)addressSpaceBytes;
#endif
    if (cpuSeconds > 0) {
        // SIGXCPU at the soft limit; SIGKILL a second later should that be caught.
        cpuSeconds = std::min(cpuSeconds, kMaxCpuSeconds);
        const rlimit cpu = {cpuSeconds, cpuSeconds + 1};
        setrlimit(RLIMIT_CPU, &cpu);
    }
    std::signal(SIGPIPE, SIG_IGN);
    return limited;
}

bool parseCount(const char* text, std::uint64_t* value) {
    if (text == nullptr || *text < '0' || *text > '9') return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long parsed = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0') return false;
    *value = parsed;
    return true;
}

// Children under limits: the viewer's own executable started again in a hidden mode (the
// importer, the shader compiler), held to an address-space, CPU-time and wall-clock limit.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// What a child may take: the values of its --*-timeout SECONDS, --*-memory MIB and --*-cpu
// SECONDS options and of their variables, which the caller checks (finite, not negative).
// Zero turns a limit off. A value past the largest below is taken as the largest: a year
// of time or 64 TiB of address space are as good as none.
struct ChildLimits {
    double timeoutSeconds = 10;      // wall clock, from the request to the answer
    std::uint64_t memoryMiB = 4096;  // address space (RLIMIT_AS), set by the child itself
    std::uint64_t cpuSeconds = 10;   // CPU time (RLIMIT_CPU), likewise
};

// The largest limits taken as given.
constexpr double kMaxTimeoutSeconds = 3.2e7;                     // about a year
constexpr std::uint64_t kMaxMemoryMiB = std::uint64_t{1} << 26;  // 64 TiB
constexpr std::uint64_t kMaxCpuSeconds = 32000000;               // about a year

// The limits with each value past its largest taken as the largest.
ChildLimits clampedLimits(ChildLimits limits);

// The variable in which the viewer gives a child its own process id: a child whose parent
// is another (the viewer ended before the child could ask to end with it) ends.
constexpr const char* kChildParentVariable = "MIRROWEN_CHILD_PARENT";

// Starts `executable` as `executable mode ADDRESS_SPACE_BYTES CPU_SECONDS extra...`, the
// limits clamped (0: none): posix_spawn, no shell, each argument untouched. Its standard
// input is `input` (/dev/null when negative), its standard output `output`, its standard
// error /dev/null; nothing else of the viewer's (its X connection, the driver's files) goes
// with it, its signals start at their defaults and unblocked, and its environment is the
// viewer's with kChildParentVariable (and in a sanitizer build, the options that keep the
// child's crashes its own). The process id, or -1 with the error number in *error.
// The descriptors in `more` (none of them 0 to 2, nor any of the descriptors from 3 to
// 3 + more.size() - 1 that they become) become the child's 3, 4 and so on.
pid_t spawnChild(const std::string& executable, const char* mode, const ChildLimits& limits,
                 const std::vector<std::string>& extra, int input, int output, int* error,
                 const std::vector<int>& more = {});

// Linux's process descriptors (5.3 and later), through the system calls themselves: glibc
// declares them for C alone. openProcess gives -1 where there are none; killProcess sends
// SIGKILL to the process the descriptor names.
int openProcess(pid_t pid);
void killProcess(int process);

// How a child ended.
struct ChildEnd {
    bool exited = false;  // by itself; false when it was killed at its deadline
    int status = 0;       // as wait4 gives it
    rusage usage{};
};

// Waits for the child's exit until the deadline (CLOCK_MONOTONIC; negative for none), then
// kills it and waits for that. A child is always reaped: none is left, not even a zombie.
ChildEnd reapChild(pid_t pid, std::int64_t deadlineNs);

// The CPU time a child used, user and system, in seconds.
double cpuSecondsOf(const ChildEnd& end);

// Why a child ended as it did, in the user's words, `who` naming it ("the importer"):
//   WHO took longer than T s                 killed at its deadline
//   WHO used more than N s of CPU time       SIGXCPU, or SIGKILL once `cpuUsed` reached N
//   WHO was killed by signal N               any other signal
//   WHO exited with status N                 a status other than 0
// Empty for an exit with status 0.
std::string childEndReason(const char* who, const ChildLimits& limits, const ChildEnd& end,
                           double cpuUsed);

// "WHO took longer than T s", T the timeout as given.
std::string timeoutReason(const char* who, const ChildLimits& limits);

// The child's side. First of all: it ends with the viewer, whatever ends the viewer; false
// when the viewer is gone already (the process that started it is not its parent).
bool followParent();

// The limits the child sets on itself before it reads anything: no core file, the address
// space (none in a sanitizer build, whose shadow memory needs terabytes of it) and the CPU
// time (SIGXCPU at the limit, SIGKILL a second later), 0 for none; SIGPIPE ignored, so that
// a viewer gone shows as a failed write. Returns the address-space limit set, 0 for none.
std::uint64_t limitThisProcess(std::uint64_t addressSpaceBytes, std::uint64_t cpuSeconds);

// A command-line count as the viewer writes it: decimal digits only.
bool parseCount(const char* text, std::uint64_t* value);

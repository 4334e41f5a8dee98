// Starting the importer or the image decoder, enforcing its wall-clock timeout, reading and
// checking what it sends, and saying why when it fails.
#include "import/import.hpp"

#include "import/child.hpp"
#include "import/frames.hpp"
#include "import/image_decoder.hpp"
#include "import/importer.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX has the program declare environ itself; glibc declares it too, under _GNU_SOURCE.
extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace {

std::string importer = "/proc/self/exe";

// The largest limits taken as given: 64 TiB of address space, a year of wall-clock time.
constexpr std::uint64_t kMaxMemoryMiB = std::uint64_t{1} << 26;
constexpr double kMaxTimeoutSeconds = 3.2e7;

// A pipe of this size lets the importer write in large blocks; where the system allows
// less, the default serves.
constexpr int kPipeBytes = 1 << 20;

std::string seconds(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

void endChild(ImporterChild* child) {
    if (child->output >= 0) close(child->output);
    child->output = -1;
    child->pid = -1;
}

// Waits for the child's exit until the deadline (CLOCK_MONOTONIC; negative for none); then
// kills it and waits for that. Returns whether it exited by itself.
bool reap(pid_t pid, std::int64_t deadlineNs, int* status, rusage* usage) {
    for (long pause = 50000;; pause = std::min(pause * 2, 2000000L)) {
        const pid_t done = wait4(pid, status, WNOHANG, usage);
        if (done == pid) return true;
        if (done < 0 && errno != EINTR) return false;
        if (deadlineNs >= 0 && monotonicNanoseconds() >= deadlineNs) break;
        const timespec nap = {0, pause};  // from 50 us up to 2 ms
        nanosleep(&nap, nullptr);
    }
    kill(pid, SIGKILL);
    while (wait4(pid, status, 0, usage) < 0 && errno == EINTR) {
    }
    return false;
}

// The importer's environment: the viewer's own, with the viewer's process id (see
// kImporterParentVariable), and in a sanitizer build the sanitizer's options below.
std::vector<std::string> importerEnvironment() {
    std::vector<std::string> entries;
#ifdef MIRROWEN_SANITIZED
    std::string asan = "ASAN_OPTIONS=";
#endif
    const std::string parent = std::string(kImporterParentVariable) + "=";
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
    // AddressSanitizer would catch the importer's crashes (inside assimp, which is not
    // instrumented) and exit with status 1. Handed these options, the importer dies by the
    // crash's own signal as in any other build, and by SIGABRT for a sanitizer's finding,
    // so the reasons stay the same. It looks for no leaks: it exits right after its one
    // import, and what it leaks goes with it (assimp's importers leak on some of their error
    // paths).
    entries.push_back(asan +
                      "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_abort=0:"
                      "abort_on_error=1:detect_leaks=0");
#endif
    return entries;
}

}  // namespace

void setImporterExecutable(const std::string& path) { importer = path; }


namespace {

// Starts the executable in the mode the hidden argument names, on the file.
bool startChild(const char* mode, const std::string& file, const ImportLimits& limits,
                ImporterChild* child, std::string* whyNot) {
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        *whyNot = std::string("the importer cannot be started (") + std::strerror(errno) + ")";
        return false;
    }
    fcntl(pipeEnds[0], F_SETPIPE_SZ, kPipeBytes);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    // A crash report or a library's chatter must not reach the viewer's terminal.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // Nothing else of the viewer's (its X connection, the driver's files) goes with it.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // Past these the limits are no limits at all (and would overflow below).
    const std::uint64_t memoryMiB = std::min<std::uint64_t>(limits.memoryMiB, kMaxMemoryMiB);
    const double timeout = std::min(limits.timeoutSeconds, kMaxTimeoutSeconds);
    const std::string memory = std::to_string(memoryMiB << 20);
    const std::string cpu = std::to_string(limits.cpuSeconds);
    std::string arguments[] = {importer, mode, memory, cpu, file};
    char* argv[] = {arguments[0].data(), arguments[1].data(), arguments[2].data(),
                    arguments[3].data(), arguments[4].data(), nullptr};

    std::vector<std::string> entries = importerEnvironment();
    std::vector<char*> environment;
    environment.reserve(entries.size() + 1);
    for (std::string& entry : entries) environment.push_back(entry.data());
    environment.push_back(nullptr);

    child->limits = limits;
    child->spawned = monotonicNanoseconds();
    const int failed =
        posix_spawn(&child->pid, importer.c_str(), &actions, &attributes, argv, environment.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(pipeEnds[1]);
    if (failed != 0) {
        close(pipeEnds[0]);
        child->pid = -1;
        *whyNot = "the importer " + importer + " cannot be started (" + std::strerror(failed) + ")";
        return false;
    }
    child->output = pipeEnds[0];
    child->deadlineNs =
        timeout > 0 ? child->spawned + static_cast<std::int64_t>(timeout * 1e9) : -1;
    return true;
}

// The most the child's arrays may take, as its memory limit allows; without one, still
// bounded by what 32-bit indices can name.
std::uint64_t maxArrayBytes(const ImporterChild& child) {
    const std::uint64_t memoryMiB = std::min<std::uint64_t>(child.limits.memoryMiB, kMaxMemoryMiB);
    return memoryMiB > 0 ? memoryMiB << 20 : std::uint64_t{1} << 46;
}

// How the child ended, once its output has been read.
struct Ending {
    bool exited = false;  // by itself, before its deadline
    int status = 0;
    rusage usage{};
};

// Reaps the child: output that ends early usually means a child that died (its files close
// as it exits, just before its status can be collected), so it gets a moment; a child that
// sent garbage and lives on is killed then, one that timed out at once. A child whose whole
// stream came, past its deadline only because the viewer read late, gets the same moment
// to end.
Ending reapChild(ImporterChild* child, ImporterOutput output) {
    std::int64_t reapBy = child->deadlineNs;
    const std::int64_t grace = monotonicNanoseconds() + 200000000;
    if (output == ImporterOutput::timedOut) {
        reapBy = 0;
    } else if (output == ImporterOutput::malformed) {
        reapBy = reapBy < 0 ? grace : std::min(reapBy, grace);
    } else if (reapBy >= 0) {
        reapBy = std::max(reapBy, grace);
    }
    Ending ending;
    ending.exited = reap(child->pid, reapBy, &ending.status, &ending.usage);
    endChild(child);
    return ending;
}

// Why the child's run failed, in the user's words, from how it ended and what it sent;
// empty when it sent a whole stream and exited 0.
std::string failureOf(const ImporterChild& child, const Ending& e, ImporterOutput output,
                      const std::string& text) {
    const double cpuUsed =
        static_cast<double>(e.usage.ru_utime.tv_sec + e.usage.ru_stime.tv_sec) +
        static_cast<double>(e.usage.ru_utime.tv_usec + e.usage.ru_stime.tv_usec) / 1e6;
    const std::uint64_t cpuLimit = child.limits.cpuSeconds;
    if (output == ImporterOutput::timedOut || (!e.exited && output != ImporterOutput::malformed)) {
        return "the importer took longer than " + seconds(child.limits.timeoutSeconds) + " s";
    }
    if (e.exited && WIFSIGNALED(e.status)) {
        const int signal = WTERMSIG(e.status);
        if (cpuLimit > 0 && (signal == SIGXCPU ||
                             (signal == SIGKILL && cpuUsed >= static_cast<double>(cpuLimit)))) {
            return "the importer used more than " + std::to_string(cpuLimit) + " s of CPU time";
        }
        return "the importer was killed by signal " + std::to_string(signal);
    }
    if (output == ImporterOutput::refusal) return text;
    if (e.exited && WEXITSTATUS(e.status) != 0) {
        // Without a reason of its own; output cut short by that failure says less.
        return "the importer exited with status " + std::to_string(WEXITSTATUS(e.status));
    }
    if (output == ImporterOutput::malformed) {
        return "the importer's output is malformed (" + text + ")";
    }
    return {};
}

}  // namespace

bool startImporter(const std::string& file, const ImportLimits& limits, ImporterChild* child,
                   std::string* whyNot) {
    return startChild(kImporterArgument, file, limits, child, whyNot);
}

bool finishImporter(ImporterChild* child, ModelMesh* mesh, std::string* whyNot) {
    *mesh = ModelMesh();
    mesh->times.spawned = child->spawned;
    std::string text;
    ImporterOutput cut = ImporterOutput::mesh;
    const ImporterOutput output = readImporterOutput(child->output, child->deadlineNs,
                                                     maxArrayBytes(*child), mesh, &text, &cut);
    // A whole stream is checked while the importer is still on its way out.
    bool checked = false, malformedMesh = false;
    std::string refusal;
    if (output == ImporterOutput::mesh) {
        checked = checkMesh(mesh, &refusal, &malformedMesh);
        mesh->times.checked = monotonicNanoseconds();
    }
    // Textures cut short: the importer died, hit a limit or ran out of time while it
    // decoded them. The model stands; the textures that did not come say why.
    const bool texturesCut = output == ImporterOutput::mesh && cut != ImporterOutput::mesh;
    const Ending ending = reapChild(child, texturesCut ? cut : output);
    mesh->times.reaped = monotonicNanoseconds();
    mesh->times.importerPeakKiB = ending.usage.ru_maxrss;

    std::string reason;
    if (texturesCut) {
        const std::string fate =
            failureOf(*child, ending, cut == ImporterOutput::timedOut ? cut : output, text);
        if (fate.empty()) {
            reason = "the importer's output is malformed (it ends inside its textures)";
        }
        for (ModelTexture& texture : mesh->textures) {
            if (texture.image.pixels == nullptr && texture.whyNot.empty()) texture.whyNot = fate;
        }
    } else {
        reason = failureOf(*child, ending, output, text);
    }
    if (reason.empty()) {
        if (checked) return true;
        reason = malformedMesh ? "the importer's output is malformed (" + refusal + ")" : refusal;
    }
    const ImportTimes times = mesh->times;
    *mesh = ModelMesh();
    mesh->times = times;
    *whyNot = reason;
    return false;
}

bool importModel(const std::string& file, const ImportLimits& limits, ModelMesh* mesh,
                 std::string* whyNot) {
    ImporterChild child;
    return startImporter(file, limits, &child, whyNot) && finishImporter(&child, mesh, whyNot);
}

bool startImageDecoder(const std::string& file, const ImportLimits& limits, ImporterChild* child,
                       std::string* whyNot) {
    return startChild(kImageDecoderArgument, file, limits, child, whyNot);
}

bool finishImageDecoder(ImporterChild* child, DecodedImage* image, std::string* whyNot) {
    *image = DecodedImage();
    std::string text;
    const ImporterOutput output =
        readImageOutput(child->output, child->deadlineNs, maxArrayBytes(*child), image, &text);
    const Ending ending = reapChild(child, output);
    const std::string reason = failureOf(*child, ending, output, text);
    if (reason.empty() && output == ImporterOutput::image) return true;
    *image = DecodedImage();
    *whyNot = reason;
    return false;
}

bool decodeImage(const std::string& file, const ImportLimits& limits, DecodedImage* image,
                 std::string* whyNot) {
    ImporterChild child;
    return startImageDecoder(file, limits, &child, whyNot) &&
           finishImageDecoder(&child, image, whyNot);
}

// Starting the importer, enforcing its wall-clock timeout, reading and checking what it sends.
#include "import/import.hpp"

#include "import/frames.hpp"
#include "import/importer.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string importer = "/proc/self/exe";

// A pipe of this size lets the importer write in large blocks; where the system allows
// less, the default serves.
constexpr int kPipeBytes = 1 << 20;

void endChild(ImporterChild* child) {
    if (child->output >= 0) close(child->output);
    child->output = -1;
    child->pid = -1;
}

}  // namespace

void setImporterExecutable(const std::string& path) { importer = path; }

bool startImporter(const std::string& file, const ImportLimits& limits, ImporterChild* child,
                   std::string* whyNot) {
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        *whyNot = std::string("the importer cannot be started (") + std::strerror(errno) + ")";
        return false;
    }
    fcntl(pipeEnds[0], F_SETPIPE_SZ, kPipeBytes);
    child->limits = limits;
    child->spawned = monotonicNanoseconds();
    int failed = 0;
    child->pid = spawnChild(importer, kImporterArgument, limits, {file}, -1, pipeEnds[1], &failed);
    close(pipeEnds[1]);
    if (child->pid < 0) {
        close(pipeEnds[0]);
        *whyNot = "the importer " + importer + " cannot be started (" + std::strerror(failed) + ")";
        return false;
    }
    child->output = pipeEnds[0];
    const double timeout = clampedLimits(limits).timeoutSeconds;
    child->deadlineNs =
        timeout > 0 ? child->spawned + static_cast<std::int64_t>(timeout * 1e9) : -1;
    return true;
}

bool finishImporter(ImporterChild* child, ModelMesh* mesh, std::string* whyNot) {
    *mesh = ModelMesh();
    mesh->times.spawned = child->spawned;
    // Without a memory limit the arrays are still bounded by what 32-bit indices can name.
    const std::uint64_t memoryMiB = clampedLimits(child->limits).memoryMiB;
    const std::uint64_t maxBytes = memoryMiB > 0 ? memoryMiB << 20 : std::uint64_t{1} << 46;
    std::string text;
    const ImporterOutput output =
        readImporterOutput(child->output, child->deadlineNs, maxBytes, mesh, &text);

    // Output that ends early usually means a child that died: its files close as it exits,
    // just before its status can be collected, so it gets a moment. A child that sent
    // garbage and lives on is killed then; one that timed out at once.
    // A child whose whole stream came, past its deadline only because the viewer read late,
    // gets the same moment to end.
    std::int64_t reapBy = child->deadlineNs;
    const std::int64_t grace = monotonicNanoseconds() + 200000000;
    if (output == ImporterOutput::timedOut) {
        reapBy = 0;
    } else if (output == ImporterOutput::malformed) {
        reapBy = reapBy < 0 ? grace : std::min(reapBy, grace);
    } else if (reapBy >= 0) {
        reapBy = std::max(reapBy, grace);
    }
    // A whole stream is checked while the importer is still on its way out.
    bool checked = false, malformedMesh = false;
    std::string refusal;
    if (output == ImporterOutput::mesh) {
        checked = checkMesh(mesh, &refusal, &malformedMesh);
        mesh->times.checked = monotonicNanoseconds();
    }
    const ChildEnd end = reapChild(child->pid, reapBy);
    endChild(child);
    mesh->times.reaped = monotonicNanoseconds();
    mesh->times.importerPeakKiB = end.usage.ru_maxrss;

    const ChildLimits& limits = child->limits;
    std::string reason;
    if (output == ImporterOutput::timedOut ||
        (!end.exited && output != ImporterOutput::malformed)) {
        reason = timeoutReason("the importer", limits);
    } else if (end.exited && WIFSIGNALED(end.status)) {
        reason = childEndReason("the importer", limits, end, cpuSecondsOf(end));
    } else if (output == ImporterOutput::refusal) {
        reason = text;
    } else if (end.exited && WEXITSTATUS(end.status) != 0) {
        // Without a reason of its own; output cut short by that failure says less.
        reason = childEndReason("the importer", limits, end, 0);
    } else if (output == ImporterOutput::malformed) {
        reason = "the importer's output is malformed (" + text + ")";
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

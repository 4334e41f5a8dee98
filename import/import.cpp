// Starting the importer or the image decoder, enforcing its wall-clock timeout, reading and
// checking what it sends, and saying why when it fails.
#include "import/import.hpp"

#include "import/child.hpp"
#include "import/frames.hpp"
#include "import/image_decoder.hpp"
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

// The importer's lanes for its large arrays: eight pipes move 40 MiB in about 9 ms here,
// one in about 40.
constexpr std::size_t kImporterLanes = 8;

void closeAll(std::vector<int>* fds) {
    for (const int fd : *fds) close(fd);
    fds->clear();
}

void endChild(ImporterChild* child) {
    if (child->output >= 0) close(child->output);
    child->output = -1;
    closeAll(&child->lanes);
    child->pid = -1;
}

// Up to `count` lanes: their read ends into *reading, their write ends into *writing, each
// above the descriptors the child's lanes become. As many as the system gives.
void makeLanes(std::size_t count, std::vector<int>* reading, std::vector<int>* writing) {
    for (std::size_t k = 0; k < count; ++k) {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) return;
        const int high = fcntl(ends[1], F_DUPFD_CLOEXEC, kFirstLane + static_cast<int>(kMaxLanes));
        close(ends[1]);
        if (high < 0) {
            close(ends[0]);
            return;
        }
        fcntl(ends[0], F_SETPIPE_SZ, kPipeBytes);
        reading->push_back(ends[0]);
        writing->push_back(high);
    }
}

// Starts the executable in the mode the hidden argument names, on the file, with `lanes`
// lanes (its last argument their count, when there are any).
bool startChild(const char* mode, const std::string& file, const ImportLimits& limits,
                std::size_t lanes, ImporterChild* child, std::string* whyNot) {
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        *whyNot = std::string("the importer cannot be started (") + std::strerror(errno) + ")";
        return false;
    }
    fcntl(pipeEnds[0], F_SETPIPE_SZ, kPipeBytes);
    std::vector<int> laneEnds;
    makeLanes(lanes, &child->lanes, &laneEnds);
    std::vector<std::string> arguments = {file};
    if (!laneEnds.empty()) arguments.push_back(std::to_string(laneEnds.size()));
    child->limits = limits;
    child->spawned = monotonicNanoseconds();
    int failed = 0;
    child->pid = spawnChild(importer, mode, limits, arguments, -1, pipeEnds[1], &failed, laneEnds);
    close(pipeEnds[1]);
    closeAll(&laneEnds);
    if (child->pid < 0) {
        closeAll(&child->lanes);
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

// The most the child's arrays may take, as its memory limit allows; without one, still
// bounded by what 32-bit indices can name.
std::uint64_t maxArrayBytes(const ImporterChild& child) {
    const std::uint64_t memoryMiB = clampedLimits(child.limits).memoryMiB;
    return memoryMiB > 0 ? memoryMiB << 20 : std::uint64_t{1} << 46;
}

// Reaps the child: output that ends early usually means a child that died (its files close
// as it exits, just before its status can be collected), so it gets a moment; a child that
// sent garbage and lives on is killed then, one that timed out at once. A child whose whole
// stream came, past its deadline only because the viewer read late, gets the same moment
// to end.
ChildEnd reapImporter(ImporterChild* child, ImporterOutput output) {
    std::int64_t reapBy = child->deadlineNs;
    const std::int64_t grace = monotonicNanoseconds() + 200000000;
    if (output == ImporterOutput::timedOut) {
        reapBy = 0;
    } else if (output == ImporterOutput::malformed) {
        reapBy = reapBy < 0 ? grace : std::min(reapBy, grace);
    } else if (reapBy >= 0) {
        reapBy = std::max(reapBy, grace);
    }
    const ChildEnd end = reapChild(child->pid, reapBy);
    endChild(child);
    return end;
}

// Why the child's run failed, in the user's words, from how it ended and what it sent;
// empty when it sent a whole stream and exited 0.
std::string failureOf(const ImporterChild& child, const ChildEnd& end, ImporterOutput output,
                      const std::string& text) {
    const ChildLimits& limits = child.limits;
    if (output == ImporterOutput::timedOut ||
        (!end.exited && output != ImporterOutput::malformed)) {
        return timeoutReason("the importer", limits);
    }
    if (end.exited && WIFSIGNALED(end.status)) {
        return childEndReason("the importer", limits, end, cpuSecondsOf(end));
    }
    if (output == ImporterOutput::refusal) return text;
    if (end.exited && WEXITSTATUS(end.status) != 0) {
        // Without a reason of its own; output cut short by that failure says less.
        return childEndReason("the importer", limits, end, 0);
    }
    if (output == ImporterOutput::malformed) {
        return "the importer's output is malformed (" + text + ")";
    }
    return {};
}

}  // namespace

void setImporterExecutable(const std::string& path) { importer = path; }

bool startImporter(const std::string& file, const ImportLimits& limits, ImporterChild* child,
                   std::string* whyNot) {
    return startChild(kImporterArgument, file, limits, kImporterLanes, child, whyNot);
}

bool finishImporter(ImporterChild* child, ModelMesh* mesh, std::string* whyNot,
                    MeshStorage* storage) {
    *mesh = ModelMesh();
    mesh->times.spawned = child->spawned;
    std::string text;
    ImporterOutput cut = ImporterOutput::mesh;
    const ImporterOutput output =
        readImporterOutput(child->output, child->deadlineNs, maxArrayBytes(*child), mesh, &text,
                           &cut, storage, {child->lanes.data(), child->lanes.size()});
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
    const ChildEnd end = reapImporter(child, texturesCut ? cut : output);
    mesh->times.reaped = monotonicNanoseconds();
    mesh->times.importerPeakKiB = end.usage.ru_maxrss;

    std::string reason;
    if (texturesCut) {
        const std::string fate =
            failureOf(*child, end, cut == ImporterOutput::timedOut ? cut : output, text);
        if (fate.empty()) {
            reason = "the importer's output is malformed (it ends inside its textures)";
        }
        for (ModelTexture& texture : mesh->textures) {
            if (texture.image.pixels == nullptr && texture.whyNot.empty()) texture.whyNot = fate;
        }
    } else {
        reason = failureOf(*child, end, output, text);
    }
    if (reason.empty()) {
        if (checked) return true;
        reason = malformedMesh ? "the importer's output is malformed (" + refusal + ")" : refusal;
    }
    const ImportTimes times = mesh->times;
    std::vector<std::string> readFiles = std::move(mesh->readFiles);
    *mesh = ModelMesh();
    mesh->times = times;
    mesh->readFiles = std::move(readFiles);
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
    return startChild(kImageDecoderArgument, file, limits, 0, child, whyNot);
}

bool finishImageDecoder(ImporterChild* child, DecodedImage* image, std::string* whyNot) {
    *image = DecodedImage();
    std::string text;
    const ImporterOutput output =
        readImageOutput(child->output, child->deadlineNs, maxArrayBytes(*child), image, &text);
    const ChildEnd end = reapImporter(child, output);
    const std::string reason = failureOf(*child, end, output, text);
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

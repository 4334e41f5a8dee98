// From a save to the picture that shows it: a shader and a small model saved while the
// viewer shows a still scene, by rename and in place in turn, timed from the save's last
// step (the rename, or the close after the last write) to the first swap after it, which
// the preloaded frame probe stamps. An earlier build of the viewer, given as EARLIER, is
// measured beside it, run for run in turn. Prints Markdown table rows.
// Usage: save_latency VIEWER PROBE SHADER_DIR [EARLIER]
#include "frame_probe.hpp"
#include "median.hpp"
#include "monotonic.hpp"
#include "support/files.hpp"
#include "support/model_files.hpp"
#include "support/x_session.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kWindowWaitMs = 10000;
constexpr int kSettleMs = 1000;  // past start-up: the driver's shader compiles, first frames
constexpr int kSavesPerRun = 10;  // each run of the viewer, after one save not counted
constexpr int kRounds = 3;

// Writes the file where it stands, truncating it first, as an editor's save in place does;
// returns when the file is closed.
bool saveInPlace(const std::string& path, const std::string& bytes) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool written = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    return close(fd) == 0 && written;
}

// Writes a new file beside it and renames it over the old, as many editors save.
bool saveByRename(const std::string& path, const std::string& bytes) {
    const std::string temporary = path + ".new";
    return saveInPlace(temporary, bytes) && rename(temporary.c_str(), path.c_str()) == 0;
}

// What one run saves: the file, a new text for each save, and what the viewer says once it
// has rebuilt.
struct Subject {
    std::vector<std::string> args;  // the viewer's
    std::string file;
    std::string (*text)(int save);
    const char* rebuilt;
};

// The milliseconds from each save to its first swap, all of them and by the way of saving.
struct Runs {
    std::vector<double> latencyMs, byRenameMs, inPlaceMs;
    bool ok = true;
};

void measure(Runs& runs, Display* display, const std::string& binary, const Subject& subject,
             const std::string& probe, std::mt19937& random) {
    char logPath[] = "/tmp/mirrowen-saves-XXXXXX";
    const int fd = mkstemp(logPath);
    if (fd < 0) {
        runs.ok = false;
        return;
    }
    close(fd);
    ChildProcess child(binary, subject.args,
                       {std::string("DISPLAY=") + DisplayString(display), "LD_PRELOAD=" + probe,
                        std::string("MIRROWEN_PROBE_LOG=") + logPath});
    const Window window = waitForWindow(display, "Mirrowen", kWindowWaitMs);
    bool ok = window != 0;
    std::vector<long long> savedNs;
    if (ok) {
        sleepMs(kSettleMs);
        // Gaps that meet the viewer at every point of a file-poll interval.
        std::uniform_int_distribution<int> gapMs(150, 350);
        // Save 0 only warms up: the texts a subject repeats are then in the driver's cache.
        for (int save = 0; save <= kSavesPerRun && ok; ++save) {
            const std::string text = subject.text(save);
            ok = save % 2 == 0 ? saveByRename(subject.file, text) : saveInPlace(subject.file, text);
            savedNs.push_back(monotonicNs());
            ok = ok && child.waitForErrors(subject.rebuilt, save + 1, kWindowWaitMs);
            sleepMs(gapMs(random));
        }
        requestClose(display, window);
        ok = child.waitForExit(kWindowWaitMs) == 0 && ok;
    }
    const ProbeLog log = readProbeLog(logPath);
    for (std::size_t save = 1; save < savedNs.size() && ok; ++save) {
        const long long shown = firstAfter(log.swapNs, savedNs[save]);
        ok = shown >= 0;
        const double ms = static_cast<double>(shown - savedNs[save]) / 1e6;
        runs.latencyMs.push_back(ms);
        (save % 2 == 0 ? runs.byRenameMs : runs.inPlaceMs).push_back(ms);
    }
    if (!ok) {
        std::fprintf(stderr, "save_latency: %s did not run as expected: %s\n", binary.c_str(),
                     child.errors().c_str());
    }
    runs.ok = runs.ok && ok;
    std::remove(logPath);
}

std::string shippedFragment;
// The shipped fragment shader with a comment no earlier save had: an edit the driver's
// shader cache has not seen, as a real one.
std::string newShaderText(int /*save*/) { return shippedFragment + freshComment(); }
// The shipped fragment shader, and the same with one comment more, in turn: texts the
// driver has built before, so that what it costs to build a new one is left out.
std::string knownShaderText(int save) {
    return save % 2 == 0 ? shippedFragment + "// saved again\n" : shippedFragment;
}

// A UV sphere of 24 bands, with 48 segments or 49 in turn: 2,208 or 2,254 triangles.
std::string modelTexts[2];
std::string modelText(int save) { return modelTexts[save % 2]; }

// One row: the save, then for each viewer its median and 95th percentile (and for this one
// the medians by rename and in place), then the ratio of the medians.
void printRow(const char* what, const Runs& viewer, const Runs* earlier) {
    const double ms = median(viewer.latencyMs);
    std::printf("| %s, %zu saves | %.1f ms, %.1f ms (by rename %.1f, in place %.1f) |", what,
                viewer.latencyMs.size(), ms, percentile(viewer.latencyMs, 0.95),
                median(viewer.byRenameMs), median(viewer.inPlaceMs));
    if (earlier != nullptr) {
        const double earlierMs = median(earlier->latencyMs);
        std::printf(" %.1f ms, %.1f ms | %.2f |\n", earlierMs,
                    percentile(earlier->latencyMs, 0.95), ms / earlierMs);
    } else {
        std::printf(" | |\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: save_latency VIEWER PROBE SHADER_DIR [EARLIER]\n");
        return 2;
    }
    const std::string viewer = argv[1], probe = argv[2], shaderDir = argv[3];
    const std::string earlierViewer = argc == 5 ? argv[4] : "";
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "save_latency: cannot open the display\n");
        return 1;
    }
    const ScratchDirectory dir("mirrowen-save-latency");
    shippedFragment = fileBytes(shaderDir + "/Mirrowen.frag");
    writeFileInPlace(dir.file("Mirrowen.vert"), fileBytes(shaderDir + "/Mirrowen.vert"));
    writeFileInPlace(dir.file("Mirrowen.frag"), shippedFragment);
    for (int i = 0; i < 2; ++i) {
        writeObj(dir.file("sphere.obj"), uvSphere({0, 0, 0}, 3, 24, 48 + i));
        modelTexts[i] = fileBytes(dir.file("sphere.obj"));
    }
    const Subject newShader = {{dir.path()}, dir.file("Mirrowen.frag"), newShaderText,
                               "mirrowen: shaders reloaded\n"};
    const Subject knownShader = {{dir.path()}, dir.file("Mirrowen.frag"), knownShaderText,
                                 "mirrowen: shaders reloaded\n"};
    const Subject model = {{dir.file("sphere.obj")}, dir.file("sphere.obj"), modelText,
                           "mirrowen: model reloaded\n"};

    std::mt19937 random(30);
    const Subject* subjects[] = {&newShader, &knownShader, &model};
    constexpr int kSubjects = 3;
    Runs runs[kSubjects], earlierRuns[kSubjects];
    // Each subject's runs of the two viewers in turn, round after round: neighbouring runs
    // see the same load.
    for (int round = 0; round < kRounds; ++round) {
        for (int i = 0; i < kSubjects; ++i) {
            if (!earlierViewer.empty()) {
                measure(earlierRuns[i], display, earlierViewer, *subjects[i], probe, random);
            }
            measure(runs[i], display, viewer, *subjects[i], probe, random);
        }
    }
    XCloseDisplay(display);
    const char* what[kSubjects] = {
        "a shader edit (Mirrowen.frag, a new comment each time: a text new to the driver)",
        "a shader saved again (texts the driver has built before)",
        "a small model (an OBJ sphere of 2,208 or 2,254 triangles)"};
    for (int i = 0; i < kSubjects; ++i) {
        if (!runs[i].ok || !earlierRuns[i].ok) return 1;
        printRow(what[i], runs[i], earlierViewer.empty() ? nullptr : &earlierRuns[i]);
    }
    return 0;
}

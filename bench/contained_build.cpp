// What building every shader program in the shader compiler first costs: the viewer's
// start-up to its first frame and a save's time to its picture, with the contained build
// and with builds in the viewer itself (EGL given no vendor, so the compiler has no
// context), each run its own process, in turn; and the compiler's own memory. Prints
// Markdown table rows.
// Usage: contained_build VIEWER PROBE SHADER_DIR
#include "frame_probe.hpp"
#include "median.hpp"
#include "monotonic.hpp"
#include "support/files.hpp"
#include "support/x_session.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kStartRuns = 9;
constexpr int kSaves = 9;        // each run of the viewer
constexpr int kSaveGapMs = 700;  // between saves: the last is shown long before
constexpr int kWindowWaitMs = 20000;

// EGL without a vendor library: the compiler has no context, and the viewer builds alone.
const char* const kInTheViewer = "__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent";

// Exec to the first swapped frame, in milliseconds; the probe closes the window there.
double startUpMs(const std::string& viewer, const std::string& probe, const std::string& display,
                 const std::vector<std::string>& extraEnv) {
    char out[] = "/tmp/mirrowen-contained-XXXXXX";
    const int fd = mkstemp(out);
    if (fd < 0) return 0;
    close(fd);
    std::vector<std::string> env = {"DISPLAY=" + display, "LD_PRELOAD=" + probe,
                                    "MIRROWEN_PROBE_FRAMES=1",
                                    std::string("MIRROWEN_PROBE_OUT=") + out};
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    const long long spawned = monotonicNs();
    ChildProcess run(viewer, {}, env);
    run.waitForExit(kWindowWaitMs);
    std::ifstream in(out);
    std::string line;
    std::getline(in, line);
    std::remove(out);
    const std::size_t at = line.find("t_ns=");
    if (at == std::string::npos) return 0;
    return static_cast<double>(std::atoll(line.c_str() + at + 5) - spawned) / 1e6;
}

// The viewer's shader compiler, its one child: its resident memory and of that its own
// (what no other process shares: the rest is mostly the libraries the viewer maps too), KiB.
struct Memory {
    long residentKiB = 0, privateKiB = 0;
};
Memory compilerMemory(pid_t viewer) {
    std::ifstream children("/proc/" + std::to_string(viewer) + "/task/" + std::to_string(viewer) +
                           "/children");
    pid_t child = 0;
    Memory memory;
    if (!(children >> child)) return memory;
    std::ifstream rollup("/proc/" + std::to_string(child) + "/smaps_rollup");
    for (std::string line; std::getline(rollup, line);) {
        if (line.rfind("Rss:", 0) == 0) memory.residentKiB = std::atol(line.c_str() + 4);
        if (line.rfind("Private_Dirty:", 0) == 0) memory.privateKiB = std::atol(line.c_str() + 14);
    }
    return memory;
}

struct Saves {
    std::vector<double> ms;  // from each save to the first swap after it
    Memory compiler;
};

// The viewer on a copy of the shipped pair, still; each save writes a fragment shader the
// driver has not seen (a comment of its own), and its picture is the next swap.
Saves saveToPicture(const std::string& viewer, const std::string& probe,
                    const std::string& shaderDir, const std::vector<std::string>& extraEnv) {
    Saves saves;
    const ScratchDirectory dir("mirrowen-contained-saves");
    const std::string frag = fileBytes(shaderDir + "/Mirrowen.frag");
    writeFileInPlace(dir.file("Mirrowen.vert"), fileBytes(shaderDir + "/Mirrowen.vert"));
    writeFileInPlace(dir.file("Mirrowen.frag"), frag);
    const std::string log = dir.file("probe.log");
    std::vector<std::string> env = {"LD_PRELOAD=" + probe, "MIRROWEN_PROBE_LOG=" + log};
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    ViewerSession session(viewer, {dir.path()}, env);
    if (session.window == 0) return saves;
    sleepMs(1000);  // past start-up
    std::vector<long long> savedNs;
    const std::size_t line = frag.find('\n') + 1;
    for (int i = 0; i < kSaves; ++i) {
        savedNs.push_back(monotonicNs());
        writeFileInPlace(dir.file("Mirrowen.frag"),
                         frag.substr(0, line) + freshComment() + frag.substr(line));
        sleepMs(kSaveGapMs + 37 * i % 100);  // saves meet the file checks at many points
    }
    saves.compiler = compilerMemory(session.viewer.pid());
    // The probe's log is whole once the window is gone.
    requestClose(session.x.display(), session.window);
    session.viewer.waitForExit(kWindowWaitMs);
    const ProbeLog swaps = readProbeLog(log);
    for (const long long saved : savedNs) {
        const long long shown = firstAfter(swaps.swapNs, saved);
        if (shown > 0) saves.ms.push_back(static_cast<double>(shown - saved) / 1e6);
    }
    return saves;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: contained_build VIEWER PROBE SHADER_DIR\n");
        return 2;
    }
    const std::string viewer = argv[1], probe = argv[2], shaderDir = argv[3];
    const PrivateXServer x;
    if (!x.running()) return 1;
    std::vector<double> contained, alone;
    for (int i = 0; i < kStartRuns; ++i) {
        contained.push_back(startUpMs(viewer, probe, x.name(), {}));
        alone.push_back(startUpMs(viewer, probe, x.name(), {kInTheViewer}));
    }
    const double c = median(contained), a = median(alone);
    std::printf("| start-up to the first frame, median of %d | %.1f ms | %.1f ms | %.3f |\n",
                kStartRuns, c, a, c / a);

    Saves containedSaves, aloneSaves;
    for (int round = 0; round < 2; ++round) {
        const Saves inChild = saveToPicture(viewer, probe, shaderDir, {});
        const Saves here = saveToPicture(viewer, probe, shaderDir, {kInTheViewer});
        containedSaves.ms.insert(containedSaves.ms.end(), inChild.ms.begin(), inChild.ms.end());
        aloneSaves.ms.insert(aloneSaves.ms.end(), here.ms.begin(), here.ms.end());
        if (round == 0) containedSaves.compiler = inChild.compiler;
    }
    const double cs = median(containedSaves.ms), as = median(aloneSaves.ms);
    std::printf(
        "| a save (new text) to its picture, median of %zu / %zu | %.1f ms | %.1f ms | "
        "%.3f |\n",
        containedSaves.ms.size(), aloneSaves.ms.size(), cs, as, cs / as);
    std::printf("| the same, 90th percentile | %.1f ms | %.1f ms | |\n",
                percentile(containedSaves.ms, 0.9), percentile(aloneSaves.ms, 0.9));
    std::printf(
        "| the shader compiler's resident memory after the saves; of that its own | "
        "%ld KiB; %ld KiB | | |\n",
        containedSaves.compiler.residentKiB, containedSaves.compiler.privateKiB);
    return 0;
}

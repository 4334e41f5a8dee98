// CPU use and key-to-frame latency with the window open and nothing changing: the viewer as
// it runs (drawing only on change), with --continuous (a frame every refresh), with
// --continuous unpaced, and the bare floor (never paced), each its own process with the
// frame probe preloaded. Prints Markdown table rows. An earlier build of the viewer, given
// as EARLIER, is measured too, as it runs with no arguments, and its CPU time per frame
// compared with --continuous's.
// Usage: still_scene VIEWER BARE PROBE [EARLIER]
#include "frame_probe.hpp"
#include "median.hpp"
#include "monotonic.hpp"
#include "support/x_session.hpp"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kWindowWaitMs = 10000;
constexpr int kSettleMs = 1000;  // past start-up: the driver's shader compiles, first allocations
constexpr int kMeasureMs = 5000;
constexpr int kKeyPresses = 60;  // each run of the viewer
constexpr int kRounds = 3;

// The process's CPU time so far, all threads, user and system (utime + stime): seconds.
double cpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    // The command name, field 2, is in parentheses and may hold spaces: count from after it.
    const std::size_t nameEnd = stat.rfind(')');
    if (nameEnd == std::string::npos) return 0;
    std::istringstream fields(stat.substr(nameEnd + 1));
    std::string skipped;
    for (int field = 3; field < 14; ++field) fields >> skipped;
    unsigned long long utime = 0, stime = 0;
    fields >> utime >> stime;
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Taps the right arrow (a new view) at gaps that meet the frame loop at every point of its
// interval; returns when each press was sent.
std::vector<long long> pressKeys(Display* display) {
    std::mt19937 random(14);
    std::uniform_int_distribution<int> gapMs(40, 80);
    const KeyCode right = XKeysymToKeycode(display, XK_Right);
    std::vector<long long> sent;
    for (int i = 0; i < kKeyPresses; ++i) {
        sleepMs(gapMs(random));
        sent.push_back(monotonicNs());
        XTestFakeKeyEvent(display, right, True, CurrentTime);
        XTestFakeKeyEvent(display, right, False, CurrentTime);
        XFlush(display);
    }
    XSync(display, False);
    return sent;
}

// One program's figures, a value per run (latencies: one per key press, all runs pooled).
struct Runs {
    std::vector<double> cores, framesPerSecond, cpuMsPerFrame;
    std::vector<double> latencyMs;  // from the press to the first swap after its callback ran
    std::vector<double> handledMs;  // of which: from the press to its callback
    std::vector<double> drawnMs;    // and from the callback to that swap
    bool ok = true;
};

// One run of `binary` with `args` and the probe preloaded, its figures appended to `runs`.
void measure(Runs& runs, Display* display, const std::string& binary,
             const std::vector<std::string>& args, const char* title, const std::string& probe,
             const std::vector<std::string>& env, bool pressingKeys) {
    char logPath[] = "/tmp/mirrowen-still-XXXXXX";
    const int fd = mkstemp(logPath);
    if (fd < 0) {
        runs.ok = false;
        return;
    }
    close(fd);
    std::vector<std::string> childEnv = {std::string("DISPLAY=") + DisplayString(display),
                                         "LD_PRELOAD=" + probe,
                                         std::string("MIRROWEN_PROBE_LOG=") + logPath};
    childEnv.insert(childEnv.end(), env.begin(), env.end());
    ChildProcess child(binary, args, childEnv);
    const Window window = waitForWindow(display, title, kWindowWaitMs);
    bool ok = window != 0;
    if (ok) {
        sleepMs(kSettleMs);
        const long long from = monotonicNs();
        const double cpuFrom = cpuSeconds(child.pid());
        sleepMs(kMeasureMs);
        const long long to = monotonicNs();
        const double cpu = cpuSeconds(child.pid()) - cpuFrom;
        const std::vector<long long> sent =
            pressingKeys ? pressKeys(display) : std::vector<long long>{};
        sleepMs(100);  // the last press's frame
        requestClose(display, window);
        ok = child.waitForExit(kWindowWaitMs) == 0;

        const ProbeLog log = readProbeLog(logPath);
        const double seconds = static_cast<double>(to - from) / 1e9;
        const long frames = countBetween(log.swapNs, from, to);
        runs.cores.push_back(cpu / seconds);
        runs.framesPerSecond.push_back(static_cast<double>(frames) / seconds);
        // A still scene drawn only on change has no frames to share its CPU time out over.
        if (frames > 0) runs.cpuMsPerFrame.push_back(cpu * 1e3 / static_cast<double>(frames));
        for (const long long press : sent) {
            const long long handled = firstAfter(log.keyNs, press);
            const long long shown = handled >= 0 ? firstAfter(log.swapNs, handled) : -1;
            ok = ok && shown >= 0;
            if (shown < 0) continue;
            runs.latencyMs.push_back(static_cast<double>(shown - press) / 1e6);
            runs.handledMs.push_back(static_cast<double>(handled - press) / 1e6);
            runs.drawnMs.push_back(static_cast<double>(shown - handled) / 1e6);
        }
    }
    if (!ok) std::fprintf(stderr, "still_scene: %s did not run as expected\n", binary.c_str());
    runs.ok = runs.ok && ok;
    std::remove(logPath);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: still_scene VIEWER BARE PROBE [EARLIER]\n");
        return 2;
    }
    const std::string earlierViewer = argc == 5 ? argv[4] : "";
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "still_scene: cannot open the display\n");
        return 1;
    }
    const std::string viewer = argv[1], bare = argv[2], probe = argv[3];
    // The four in turn, round after round: neighbouring runs see the same load.
    Runs still, continuous, unpaced, floor, earlier;
    const std::vector<std::string> none, everyRefresh = {"--continuous"};
    for (int round = 0; round < kRounds; ++round) {
        if (!earlierViewer.empty()) {
            measure(earlier, display, earlierViewer, none, "Mirrowen", probe, {}, true);
        }
        measure(still, display, viewer, none, "Mirrowen", probe, {}, true);
        measure(continuous, display, viewer, everyRefresh, "Mirrowen", probe, {}, true);
        measure(unpaced, display, viewer, everyRefresh, "Mirrowen", probe, {kUnpaced}, true);
        measure(floor, display, bare, none, "Mirrowen bare", probe, {}, false);
    }
    XCloseDisplay(display);
    if (!still.ok || !continuous.ok || !unpaced.ok || !floor.ok || !earlier.ok) return 1;

    std::printf("| CPU use, cores | %.4f | %.3f | %.2f | %.2f |\n", median(still.cores),
                median(continuous.cores), median(unpaced.cores), median(floor.cores));
    std::printf("| frames per second | %.1f | %.1f | %.0f | %.0f |\n",
                median(still.framesPerSecond), median(continuous.framesPerSecond),
                median(unpaced.framesPerSecond), median(floor.framesPerSecond));
    const double continuousCpu = median(continuous.cpuMsPerFrame);
    const double unpacedCpu = median(unpaced.cpuMsPerFrame);
    std::printf("| CPU time per frame | | %.2f ms | %.2f ms | %.2f ms |\n", continuousCpu,
                unpacedCpu, median(floor.cpuMsPerFrame));
    std::printf("| key to the frame that shows it, median of %zu presses | %.2f ms | %.2f ms |"
                " %.2f ms | |\n",
                still.latencyMs.size(), median(still.latencyMs), median(continuous.latencyMs),
                median(unpaced.latencyMs));
    std::printf("| key to the frame that shows it, 95th percentile | %.2f ms | %.2f ms | %.2f ms |"
                " |\n",
                percentile(still.latencyMs, 0.95), percentile(continuous.latencyMs, 0.95),
                percentile(unpaced.latencyMs, 0.95));
    std::printf("| of which, medians: the press to its key callback; the callback to the swap |"
                " %.2f; %.2f ms | %.2f; %.2f ms | %.2f; %.2f ms | |\n",
                median(still.handledMs), median(still.drawnMs), median(continuous.handledMs),
                median(continuous.drawnMs), median(unpaced.handledMs), median(unpaced.drawnMs));
    if (!earlierViewer.empty()) {
        const double earlierCpu = median(earlier.cpuMsPerFrame);
        std::printf("| the earlier viewer (%s): CPU use, frames per second, CPU time per frame"
                    " | %.3f cores | %.1f | %.2f ms: --continuous takes %.3f of it |\n",
                    earlierViewer.c_str(), median(earlier.cores), median(earlier.framesPerSecond),
                    earlierCpu, continuousCpu / earlierCpu);
    }
    return 0;
}

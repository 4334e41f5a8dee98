// CPU use and key-to-frame latency with the window open and nothing changing: the paced
// viewer against itself unpaced and against the bare floor (never paced), each its own
// process with the frame probe preloaded. Prints Markdown table rows.
// Usage: still_scene VIEWER BARE PROBE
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
    bool ok = true;
};

// One run of `binary` with the probe preloaded, its figures appended to `runs`.
void measure(Runs& runs, Display* display, const std::string& binary, const char* title,
             const std::string& probe, const std::vector<std::string>& env, bool pressingKeys) {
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
    ChildProcess child(binary, childEnv);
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
        ok = ok && frames > 0;
        runs.cores.push_back(cpu / seconds);
        runs.framesPerSecond.push_back(static_cast<double>(frames) / seconds);
        runs.cpuMsPerFrame.push_back(cpu * 1e3 / static_cast<double>(frames > 0 ? frames : 1));
        for (const long long press : sent) {
            const long long handled = firstAfter(log.keyNs, press);
            const long long shown = handled >= 0 ? firstAfter(log.swapNs, handled) : -1;
            ok = ok && shown >= 0;
            if (shown >= 0) runs.latencyMs.push_back(static_cast<double>(shown - press) / 1e6);
        }
    }
    if (!ok) std::fprintf(stderr, "still_scene: %s did not run as expected\n", binary.c_str());
    runs.ok = runs.ok && ok;
    std::remove(logPath);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: still_scene VIEWER BARE PROBE\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "still_scene: cannot open the display\n");
        return 1;
    }
    const std::string viewer = argv[1], bare = argv[2], probe = argv[3];
    // The three in turn, round after round: neighbouring runs see the same load.
    Runs paced, unpaced, floor;
    for (int round = 0; round < kRounds; ++round) {
        measure(paced, display, viewer, "Mirrowen", probe, {}, true);
        measure(unpaced, display, viewer, "Mirrowen", probe, {kUnpaced}, true);
        measure(floor, display, bare, "Mirrowen bare", probe, {}, false);
    }
    XCloseDisplay(display);
    if (!paced.ok || !unpaced.ok || !floor.ok) return 1;

    const double pacedCores = median(paced.cores), unpacedCores = median(unpaced.cores);
    std::printf("| CPU use, cores | %.3f | %.2f | %.2f | %.3f |\n", pacedCores, unpacedCores,
                median(floor.cores), pacedCores / unpacedCores);
    const double pacedFps = median(paced.framesPerSecond);
    std::printf("| frames per second | %.1f | %.0f | %.0f | |\n", pacedFps,
                median(unpaced.framesPerSecond), median(floor.framesPerSecond));
    const double pacedCpu = median(paced.cpuMsPerFrame), unpacedCpu = median(unpaced.cpuMsPerFrame);
    std::printf("| CPU time per frame | %.2f ms | %.2f ms | %.2f ms | %.3f |\n", pacedCpu,
                unpacedCpu, median(floor.cpuMsPerFrame), pacedCpu / unpacedCpu);
    std::printf(
        "| key to frame, median of %zu presses | %.1f ms | %.1f ms | | frame interval %.1f ms |\n",
        paced.latencyMs.size(), median(paced.latencyMs), median(unpaced.latencyMs), 1e3 / pacedFps);
    return 0;
}

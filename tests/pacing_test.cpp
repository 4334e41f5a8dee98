// The real viewer's pace, watched through the preloaded frame probe: about one frame per
// display refresh, events handled while it waits, and nothing drawn once it is asked to close.
#include "bench/frame_probe.hpp"
#include "support/viewer_checks.hpp"

#include <X11/keysym.h>

#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

// Xvfb reports no refresh rate, and the viewer then paces itself at 60 Hz.
constexpr double kRefreshHz = 60;
constexpr long long kNsPerMs = 1000000;
constexpr int kStartMs = 20000;

// A viewer with the probe preloaded, logging to a file of its own.
class ProbedViewer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(session.x.running()) << "Xvfb did not start";
        ASSERT_NE(session.window, 0u) << session.viewer.errors();
    }
    void TearDown() override { std::remove(logPath.c_str()); }

    // Until the first frame is shown the window is black; start-up (the shaders' compile
    // above all) may take long on a loaded machine, and nothing here should count it.
    void waitForTheFirstFrame() const {
        captureWhen(session.x.display(), session.window, kStartMs,
                    [](const Picture& p) { return !p.pixels.empty() && isBackground(p.at(0, 0)); });
    }

    static std::string newLogPath() {
        char path[] = "/tmp/mirrowen-pacing-XXXXXX";
        const int fd = mkstemp(path);
        if (fd >= 0) close(fd);
        return path;
    }

    const std::string logPath = newLogPath();
    ViewerSession session{MIRROWEN_BINARY,
                          {"LD_PRELOAD=" FRAME_PROBE, "MIRROWEN_PROBE_LOG=" + logPath}};
};

using Pacing = ProbedViewer;

TEST_F(Pacing, SwapsAboutOncePerRefresh) {
    // Counted over 2 s, from half a second after the first swap: start-up is behind it.
    constexpr long long kFromMs = 500, kToMs = 2500;
    waitForTheFirstFrame();
    sleepMs(kToMs + 500);
    closeAndExpectQuietExit(session, CloseBy::escapeKey);

    const ProbeLog log = readProbeLog(logPath);
    ASSERT_FALSE(log.swapNs.empty());
    const long long first = log.swapNs.front();
    ASSERT_GE(log.swapNs.back(), first + kToMs * kNsPerMs) << "the viewer stopped drawing";
    const long swaps =
        countBetween(log.swapNs, first + kFromMs * kNsPerMs, first + kToMs * kNsPerMs);
    const double seconds = (kToMs - kFromMs) / 1000.0;
    EXPECT_LE(swaps, kRefreshHz * seconds * 1.1);
    EXPECT_GE(swaps, kRefreshHz * seconds / 2);
}

class ClosingWhilePaced : public ProbedViewer, public ::testing::WithParamInterface<CloseBy> {};

// Events reach the viewer while it waits out an interval, and a close request among them
// ends the loop there: no further wait, no further frame.
TEST_P(ClosingWhilePaced, HandlesEventsInTheWaitAndDrawsNothingAfterTheClose) {
    constexpr int kTaps = 20;
    waitForTheFirstFrame();
    for (int i = 0; i < kTaps; ++i) {
        tapKey(session.x.display(), XK_Right);
        sleepMs(37);  // not a multiple of the interval: the taps meet the loop at many points
    }
    closeAndExpectQuietExit(session, GetParam());

    const ProbeLog log = readProbeLog(logPath);
    ASSERT_FALSE(log.swapNs.empty());
    EXPECT_GE(log.keyNs.size(), static_cast<std::size_t>(kTaps));
    EXPECT_GT(log.keysInWait, 0) << "no key was handled while the viewer waited";
    ASSERT_GE(log.closeNs, 0) << "the close flag was never seen set";
    SCOPED_TRACE(log.closedInWait ? "closed during a wait" : "closed while polling");
    EXPECT_EQ(log.waitsAfterClose, 0);
    EXPECT_EQ(log.swapsAfterClose, 0);
}

INSTANTIATE_TEST_SUITE_P(Pacing, ClosingWhilePaced,
                         ::testing::Values(CloseBy::escapeKey, CloseBy::closeControl),
                         [](const auto& info) {
                             return std::string(info.param == CloseBy::escapeKey ? "escape_key"
                                                                                 : "close_control");
                         });

}  // namespace

// The real viewer's pace, watched through the preloaded frame probe: about one frame per
// display refresh, slowed frames or not, no burst after a slow one, events handled while it
// waits, and nothing drawn once it is asked to close.
#include "bench/frame_probe.hpp"
#include "support/viewer_checks.hpp"

#include <X11/keysym.h>

#include <unistd.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Xvfb reports no refresh rate, and the viewer then paces itself at 60 Hz.
constexpr double kRefreshHz = 60;
constexpr long long kNsPerMs = 1000000;
constexpr int kStartMs = 20000;

// A viewer with the probe preloaded, logging to a file of its own; `settings` are more of
// the probe's settings ("NAME=value").
class ProbedViewer : public ::testing::Test {
protected:
    explicit ProbedViewer(std::vector<std::string> settings = {})
        : session{MIRROWEN_BINARY, withLog(std::move(settings), logPath)} {}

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
    static std::vector<std::string> withLog(std::vector<std::string> settings,
                                            const std::string& logPath) {
        settings.push_back("LD_PRELOAD=" FRAME_PROBE);
        settings.push_back("MIRROWEN_PROBE_LOG=" + logPath);
        return settings;
    }

    const std::string logPath = newLogPath();
    ViewerSession session;
};

// Frames as they come, and every frame made 8 ms slower, about half an interval: each wait
// must take only what is left of its interval, so the rate holds either way.
struct RateCase {
    const char* name;
    std::vector<std::string> settings;
};
std::ostream& operator<<(std::ostream& out, const RateCase& c) { return out << c.name; }
const RateCase kRateCases[] = {
    {"plain", {}},
    {"every_swap_slowed_by_8_ms", {"MIRROWEN_PROBE_SWAP_DELAY_MS=8"}},
};

class Rate : public ProbedViewer, public ::testing::WithParamInterface<RateCase> {
protected:
    Rate() : ProbedViewer(GetParam().settings) {}
};

// The share of the swaps in [from, to) that follow the one before within `gapNs`.
double shareWithin(const std::vector<long long>& swaps, long long from, long long to,
                   double gapNs) {
    int gaps = 0, within = 0;
    for (std::size_t i = 1; i < swaps.size(); ++i) {
        if (swaps[i - 1] < from || swaps[i] >= to) continue;
        ++gaps;
        within += static_cast<double>(swaps[i] - swaps[i - 1]) <= gapNs;
    }
    return gaps > 0 ? static_cast<double>(within) / gaps : 0.0;
}

TEST_P(Rate, SwapsAboutOncePerRefresh) {
    // Counted over 2 s, from half a second after the first swap: start-up is behind it.
    constexpr long long kFromMs = 500, kToMs = 2500;
    waitForTheFirstFrame();
    sleepMs(kToMs + 500);
    closeAndExpectQuietExit(session, CloseBy::escapeKey);

    const ProbeLog log = readProbeLog(logPath);
    ASSERT_FALSE(log.swapNs.empty());
    const long long first = log.swapNs.front();
    const long long from = first + kFromMs * kNsPerMs, to = first + kToMs * kNsPerMs;
    ASSERT_GE(log.swapNs.back(), to) << "the viewer stopped drawing";
    const long swaps = countBetween(log.swapNs, from, to);
    const double seconds = (kToMs - kFromMs) / 1000.0;
    EXPECT_LE(swaps, kRefreshHz * seconds * 1.1);
    EXPECT_GE(swaps, kRefreshHz * seconds / 2);
    // Frame by frame, at least 0.9 of the rate: a swap within an interval / 0.9 of the one
    // before. On an idle machine nearly every frame keeps it. A loaded one makes many frames
    // slower than an interval, which no pace can help, so one in ten is asked for; a wait
    // of a whole interval, not the rest of it, lets none through so soon.
    EXPECT_GE(shareWithin(log.swapNs, from, to, 1e9 / kRefreshHz / 0.9), 0.1)
        << "too few frames kept 0.9 of the refresh rate";
}

INSTANTIATE_TEST_SUITE_P(Pacing, Rate, ::testing::ValuesIn(kRateCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Swap 60, about a second after the first, made 200 ms slow: twelve intervals missed.
constexpr int kSlowSwap = 60;
constexpr int kSlowMs = 200;

class PacingAfterASlowFrame : public ProbedViewer {
protected:
    PacingAfterASlowFrame()
        : ProbedViewer({"MIRROWEN_PROBE_SLOW_SWAP=" + std::to_string(kSlowSwap) + "," +
                        std::to_string(kSlowMs)}) {}
};

// After the slow frame the next one may come at once, and from it on each frame is due an
// interval after the last, never sooner: the ten intervals after the slow swap then hold at
// most ten swaps, however late a load makes them. Catching up would crowd in twelve more.
TEST_F(PacingAfterASlowFrame, DrawsNoBurstToCatchUp) {
    constexpr int kIntervals = 10;
    constexpr auto kWindowNs = static_cast<long long>(kIntervals * 1e9 / kRefreshHz);
    waitForTheFirstFrame();
    sleepMs(3000);
    closeAndExpectQuietExit(session, CloseBy::escapeKey);

    const ProbeLog log = readProbeLog(logPath);
    ASSERT_GT(log.swapNs.size(), static_cast<std::size_t>(kSlowSwap)) << "too few frames";
    const long long slow = log.swapNs[kSlowSwap - 1];
    ASSERT_GE(slow - log.swapNs[kSlowSwap - 2], kSlowMs * kNsPerMs) << "the frame was not slow";
    ASSERT_GE(log.swapNs.back(), slow + kWindowNs) << "the viewer stopped drawing";
    const long after = countBetween(log.swapNs, slow + 1, slow + kWindowNs + 1);
    EXPECT_LE(after, kIntervals) << "the viewer caught up after the slow frame";
    EXPECT_GE(after, kIntervals / 2) << "the viewer lost its pace after the slow frame";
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

// The real viewer's pace, watched through the preloaded frame probe: nothing drawn while
// nothing changes, one frame for each change; about one frame per display refresh when
// frames follow one another, slowed frames or not, no burst after a slow one; events
// handled while it waits, and nothing drawn once it is asked to close.
#include "bench/frame_probe.hpp"
#include "bench/monotonic.hpp"
#include "support/files.hpp"
#include "support/predicted_walls.hpp"
#include "support/viewer_checks.hpp"

#include <X11/keysym.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Xvfb reports no refresh rate, and the viewer then paces itself at 60 Hz.
constexpr double kRefreshHz = 60;
constexpr long long kNsPerMs = 1000000;
constexpr int kStartMs = 20000;

// The viewer's shaders for these tests, in a directory of their own that a test may edit:
// the shipped pair, and a fragment shader that pulses with "time".
const ScratchDirectory kShaders("mirrowen-pacing-shaders");
const bool kShadersWritten = [] {
    writeFileInPlace(kShaders.file("Mirrowen.vert"), fileBytes(SHADER_DIR "/Mirrowen.vert"));
    writeFileInPlace(kShaders.file("Mirrowen.frag"), fileBytes(SHADER_DIR "/Mirrowen.frag"));
    writeFileInPlace(kShaders.file("pulse.frag"),
                     "#version 450 core\nuniform float time;\nout vec4 fragColour;\n"
                     "void main() { fragColour = vec4(0.5 + 0.5 * sin(6.0 * time), 0, 0, 1); }\n");
    writeFileInPlace(kShaders.file("frame.frag"),
                     "#version 450 core\nuniform int frame;\nout vec4 fragColour;\n"
                     "void main() { fragColour = vec4(float(frame % 2), 0, 0, 1); }\n");
    // A shader-site source on the canvas that shows its frame number in red.
    writeFileInPlace(kShaders.file("count.frag"),
                     "void mainImage(out vec4 c, in vec2 p) {\n"
                     "    c = vec4(float(iFrame % 256) / 255.0, 0, 0, 1);\n"
                     "}\n");
    return true;
}();

// A viewer with the probe preloaded, logging to a file of its own; `args` are the viewer's
// arguments, `settings` more of the probe's settings ("NAME=value").
class ProbedViewer : public ::testing::Test {
protected:
    explicit ProbedViewer(const std::vector<std::string>& args = {},
                          std::vector<std::string> settings = {})
        : session{MIRROWEN_BINARY, args, withLog(std::move(settings), logPath)} {}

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

// Frames that follow one another: --continuous, also with every frame made 8 ms slower,
// about half an interval (each wait must take only what is left of its interval, so the
// rate holds either way), and a shader that reads "time".
struct RateCase {
    const char* name;
    std::vector<std::string> args, settings;
};
std::ostream& operator<<(std::ostream& out, const RateCase& c) { return out << c.name; }
const RateCase kRateCases[] = {
    {"continuous", {"--continuous"}, {}},
    {"continuous_every_swap_slowed_by_8_ms", {"--continuous"}, {"MIRROWEN_PROBE_SWAP_DELAY_MS=8"}},
    {"a_shader_reading_time", {kShaders.file("pulse.frag")}, {}},
    {"a_shader_reading_frame", {kShaders.file("frame.frag")}, {}},
};

class Rate : public ProbedViewer, public ::testing::WithParamInterface<RateCase> {
protected:
    Rate() : ProbedViewer(GetParam().args, GetParam().settings) {}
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
    // slower than an interval, which no pace can help, so one in ten is asked for.
    EXPECT_GE(shareWithin(log.swapNs, from, to, 1e9 / kRefreshHz / 0.9), 0.1)
        << "too few frames kept 0.9 of the refresh rate";
    // And few much sooner than an interval after the one before: only a swap that took
    // longer than the next lets one through, one in twenty on an idle machine, one in ten on
    // a loaded one. A wait of a whole interval, not the rest of it, throws every other frame
    // off the grid (once late, the next is drawn at once): with each swap slowed by half an
    // interval, two fifths to a half of the swaps then come within 0.7 of an interval.
    EXPECT_LE(shareWithin(log.swapNs, from, to, 0.7e9 / kRefreshHz), 0.15)
        << "frames came sooner than the refresh rate allows";
}

INSTANTIATE_TEST_SUITE_P(Pacing, Rate, ::testing::ValuesIn(kRateCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Swap 60, about a second after the first, made 200 ms slow: twelve intervals missed.
constexpr int kSlowSwap = 60;
constexpr int kSlowMs = 200;

class PacingAfterASlowFrame : public ProbedViewer {
protected:
    PacingAfterASlowFrame()
        : ProbedViewer({"--continuous"}, {"MIRROWEN_PROBE_SLOW_SWAP=" + std::to_string(kSlowSwap) +
                                          "," + std::to_string(kSlowMs)}) {}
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

// What changes the picture in a still scene, what the picture then shows, and how many
// frames it may take: a key press exactly one; a resize or an uncovering one, or two where
// the server's events for it come apart; a save one.
struct ChangeCase {
    const char* name;
    std::function<void(ViewerSession&, const std::string& shaderDir)> change;
    std::function<bool(const Picture& now, const Picture& before)> shows;
    long minFrames, maxFrames;
    std::vector<std::string> messages;  // on stderr, as closeAndExpectExit takes them
};
std::ostream& operator<<(std::ostream& out, const ChangeCase& c) { return out << c.name; }

// Another client's window over the viewer's, shown, then taken away: the viewer's contents
// under it are lost, and the server asks it to draw them again.
constexpr std::uint32_t kCoverColour = 0xFF00FF;
void coverAndUncover(ViewerSession& session, const std::string& /*shaderDir*/) {
    Display* display = session.x.display();
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = kCoverColour;
    const Window cover =
        XCreateWindow(display, DefaultRootWindow(display), 100, 100, 600, 400, 0, CopyFromParent,
                      InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(display, cover);
    XSync(display, False);
    sleepMs(300);
    XDestroyWindow(display, cover);
    XSync(display, False);
}

const ChangeCase kChangeCases[] = {
    {"a_key_press",
     [](ViewerSession& s, const std::string&) { tapKey(s.x.display(), XK_Right); },
     [](const Picture& p, const Picture& before) {
         return p.pixels != before.pixels &&
                near(observedWalls(p), predictedWalls({15, 46, 300}, 1024, 786));
     },
     1,
     1,
     {}},
    {"a_resize",
     [](ViewerSession& s, const std::string&) { resizeWindow(s.x.display(), s.window, 800, 600); },
     [](const Picture& p, const Picture&) {
         return p.width == 800 && p.height == 600 &&
                near(observedWalls(p), predictedWalls(kStart, 800, 600));
     },
     1,
     2,
     {}},
    {"an_uncovering",
     coverAndUncover,
     [](const Picture& p, const Picture& before) { return p.pixels == before.pixels; },
     1,
     2,
     {}},
    {"a_shader_save",
     [](ViewerSession& s, const std::string& shaderDir) {
         saveWhileStopped(s, [&] {
             writeFileInPlace(shaderDir + "/Mirrowen.frag",
                              "#version 450 core\nout vec4 fragColour;\n"
                              "void main() { fragColour = vec4(1, 0, 0, 1); }\n");
         });
     },
     [](const Picture& p, const Picture&) {
         return showsFlatWalls(p, 0xFF0000, kStart, 1024, 786);
     },
     1,
     1,
     {"mirrowen: shaders reloaded"}},
};

// A copy of the shipped pair in a directory of its own, for a viewer that a test may edit.
std::string copyOfTheShaders() {
    static int copies = 0;
    std::string dir = kShaders.file("copy" + std::to_string(copies++));
    std::filesystem::create_directory(dir);
    writeFileInPlace(dir + "/Mirrowen.vert", fileBytes(SHADER_DIR "/Mirrowen.vert"));
    writeFileInPlace(dir + "/Mirrowen.frag", fileBytes(SHADER_DIR "/Mirrowen.frag"));
    return dir;
}

class StillScene : public ProbedViewer, public ::testing::WithParamInterface<ChangeCase> {
protected:
    explicit StillScene(std::string dir = copyOfTheShaders())
        : ProbedViewer({dir}), shaderDir(std::move(dir)) {}
    const std::string shaderDir;
};

// Nothing is drawn for 2 s once the first frames are shown; then one change gives the
// frames that show it, and nothing more.
TEST_P(StillScene, DrawsOnlyWhatAChangeShows) {
    const ChangeCase& c = GetParam();
    const Box walls = predictedWalls(kStart, 1024, 786);
    const Picture start =
        captureWhen(session.x.display(), session.window, kStartMs, [&](const Picture& p) {
            return !p.pixels.empty() && isBackground(p.at(0, 0)) && near(observedWalls(p), walls);
        });
    ASSERT_PRED2(near, observedWalls(start), walls);
    sleepMs(500);  // past the first frames
    const long long stillFrom = monotonicNs();
    sleepMs(2000);
    const long long changedAt = monotonicNs();
    c.change(session, shaderDir);
    const Picture after = captureWhen(session.x.display(), session.window, kStartMs,
                                      [&](const Picture& p) { return c.shows(p, start); });
    EXPECT_TRUE(c.shows(after, start)) << "the change did not show";
    sleepMs(500);  // time for frames it should not make
    closeAndExpectExit(session, CloseBy::escapeKey, c.messages);

    const ProbeLog log = readProbeLog(logPath);
    EXPECT_EQ(countBetween(log.swapNs, stillFrom, changedAt), 0)
        << "frames were drawn while nothing changed";
    const long frames = countBetween(log.swapNs, changedAt, log.closeNs);
    EXPECT_GE(frames, c.minFrames);
    EXPECT_LE(frames, c.maxFrames);
}

INSTANTIATE_TEST_SUITE_P(Pacing, StillScene, ::testing::ValuesIn(kChangeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A shader that reads "time", held still by --time, changes with nothing else either.
class HeldTime : public ProbedViewer {
protected:
    HeldTime() : ProbedViewer({kShaders.file("pulse.frag"), "--time", "1.5"}) {}
};

TEST_F(HeldTime, KeepsAnAnimatedShaderStill) {
    waitForTheFirstFrame();
    sleepMs(500);  // past the first frames
    const long long stillFrom = monotonicNs();
    // The clock's keys do nothing to a held clock.
    for (const KeySym key : {XK_space, XK_period, XK_comma, XK_BackSpace}) {
        tapKey(session.x.display(), key);
        sleepMs(100);
    }
    sleepMs(2000);
    const long long stillTo = monotonicNs();
    closeAndExpectQuietExit(session, CloseBy::escapeKey);
    EXPECT_EQ(countBetween(readProbeLog(logPath).swapNs, stillFrom, stillTo), 0)
        << "frames were drawn with the time held still";
}

// The clock's keys on a shader-site source that shows its frame number: Space pauses it
// (no frame is drawn until something else changes), each "." and "," then draws one frame
// a number on or back, Backspace one at frame 0, and Space again lets the frames run.
class PausedClock : public ProbedViewer {
protected:
    PausedClock() : ProbedViewer({kShaders.file("count.frag")}) {}

    // The frame number the window shows, once the window shows `expected` (or the time is
    // up).
    int shownFrame(int expected) const {
        const Picture p = captureWhen(
            session.x.display(), session.window, kStartMs,
            [&](const Picture& q) { return !q.pixels.empty() && redOf(q.at(5, 5)) == expected; });
        return p.pixels.empty() ? -1 : redOf(p.at(5, 5));
    }
};

TEST_F(PausedClock, StepsAndRestartsDrawOneFrameEachAndNothingElse) {
    // The canvas shows no background: the frames run once the number passes 10.
    captureWhen(session.x.display(), session.window, kStartMs,
                [](const Picture& p) { return !p.pixels.empty() && redOf(p.at(5, 5)) > 10; });
    tapKey(session.x.display(), XK_space);
    sleepMs(300);  // the key reaches the viewer and the last frame shows
    const int paused = redOf(capture(session.x.display(), session.window).at(5, 5));
    struct Step {
        KeySym key;
        int shows;  // frame number, after it
        long frames;
    };
    const Step steps[] = {
        {0, paused, 0},  // nothing for a while
        {XK_period, paused + 1, 1},
        {XK_period, paused + 2, 1},
        {XK_comma, paused + 1, 1},
        {XK_BackSpace, 0, 1},
        {XK_comma, 0, 0},  // not back past frame 0
    };
    std::vector<long long> from;
    for (const Step& step : steps) {
        from.push_back(monotonicNs());
        if (step.key != 0) tapKey(session.x.display(), step.key);
        EXPECT_EQ(shownFrame(step.shows), step.shows);
        sleepMs(400);  // time for frames that should not come
    }
    from.push_back(monotonicNs());
    tapKey(session.x.display(), XK_space);
    sleepMs(1000);
    const long long resumed = monotonicNs();
    closeAndExpectQuietExit(session, CloseBy::escapeKey);

    const ProbeLog log = readProbeLog(logPath);
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(countBetween(log.swapNs, from[i], from[i + 1]), steps[i].frames);
    }
    EXPECT_GE(countBetween(log.swapNs, from.back(), resumed), 20) << "Space did not resume it";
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

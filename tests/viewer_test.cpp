// The real viewer steered as a person would, through the X server: keys and resizes, with
// the window's pixels checked against where an orbit camera puts the walls.
#include "support/predicted_walls.hpp"
#include "support/viewer_checks.hpp"

#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr int kTimeoutMs = 10000;
class Viewer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(session.x.running()) << "Xvfb did not start";
        ASSERT_NE(session.window, 0u) << session.viewer.errors();
    }

    // However it was steered, the viewer still ends quietly on Escape.
    void TearDown() override {
        if (session.window != 0) closeAndExpectQuietExit(session, CloseBy::escapeKey);
    }

    Display* display() const { return session.x.display(); }

    // The window once it shows the walls where `orbit` puts them at this size.
    Picture waitForWalls(Orbit orbit, int width, int height) {
        const Box expected = predictedWalls(orbit, width, height);
        Picture picture =
            captureWhen(display(), session.window, kTimeoutMs, [&](const Picture& p) {
                return p.width == width && p.height == height && near(observedWalls(p), expected);
            });
        EXPECT_EQ(picture.width, width);
        EXPECT_EQ(picture.height, height);
        EXPECT_PRED2(near, observedWalls(picture), expected);
        return picture;
    }

    Picture waitForStart() { return waitForWalls(kStart, 1024, 786); }

    ViewerSession session{MIRROWEN_BINARY};
};

TEST_F(Viewer, StartsWithTheGrayWallsWhereTheCameraPutsThem) {
    // Waiting for the start puts every pixel that is not background inside the walls' box.
    const Picture picture = waitForStart();
    const Box walls = predictedWalls(kStart, 1024, 786);
    long gray = 0;
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
        const std::uint32_t rgb = picture.pixels[i];
        if (!isBackground(rgb)) {
            ASSERT_TRUE(isGray(rgb)) << "pixel " << i % 1024 << ", " << i / 1024 << " is 0x"
                                     << std::hex << rgb;
            ++gray;
        }
    }
    // Two walls seen from 300 away fill a good part of their box, not a few stray pixels.
    EXPECT_GT(gray, static_cast<long>(walls.width()) * walls.height() / 4);
}

// Key presses through the X server, in turn: a key, how many taps, keys held meanwhile.
struct KeyStep {
    KeySym key;
    int taps;
    std::vector<KeySym> held;
};

struct SteeringCase {
    const char* name;
    std::vector<KeyStep> steps;
    Orbit after;
};

std::ostream& operator<<(std::ostream& out, const SteeringCase& c) { return out << c.name; }

const double kIn5 = 300 / std::pow(1.05, 5), kOut5 = 300 * std::pow(1.05, 5);

const SteeringCase kSteeringCases[] = {
    {"right", {{XK_Right, 30, {}}}, {15, 75, 300}},
    {"left", {{XK_Left, 30, {}}}, {15, 15, 300}},
    {"up", {{XK_Up, 20, {}}}, {35, 45, 300}},
    {"down", {{XK_Down, 10, {}}}, {5, 45, 300}},
    {"shift right", {{XK_Right, 10, {XK_Shift_L}}}, {15, 55, 300}},
    {"equal", {{XK_equal, 5, {}}}, {15, 45, kIn5}},
    // Shift + "=" is the "+" of the instructions.
    {"plus", {{XK_equal, 5, {XK_Shift_L}}}, {15, 45, kIn5}},
    {"minus", {{XK_minus, 5, {}}}, {15, 45, kOut5}},
    // The keypad's keys do nothing: only the one step of "=" after them shows.
    {"keypad plus and minus",
     {{XK_KP_Add, 5, {}}, {XK_KP_Subtract, 3, {}}, {XK_equal, 1, {}}},
     {15, 45, 300 / 1.05}},
    {"round the far side", {{XK_Up, 100, {}}}, {115, 45, 300}},
};

class Steering : public Viewer, public ::testing::WithParamInterface<SteeringCase> {};

TEST_P(Steering, MovesTheWallsAsTheCameraPredicts) {
    waitForStart();
    for (const KeyStep& step : GetParam().steps) {
        tapKey(display(), step.key, step.taps, step.held);
    }
    waitForWalls(GetParam().after, 1024, 786);
}

INSTANTIATE_TEST_SUITE_P(Keys, Steering, ::testing::ValuesIn(kSteeringCases),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

TEST_F(Viewer, MinusThenEqualGivesBackTheStartPicturePixelForPixel) {
    const Picture start = waitForStart();
    tapKey(display(), XK_minus);
    const Picture away = captureWhen(display(), session.window, kTimeoutMs, [&](const Picture& p) {
        return !p.pixels.empty() && p.pixels != start.pixels;
    });
    ASSERT_FALSE(away.pixels == start.pixels) << "one step out changed nothing";
    tapKey(display(), XK_equal);
    const Picture back = captureWhen(display(), session.window, kTimeoutMs,
                                     [&](const Picture& p) { return p.pixels == start.pixels; });
    EXPECT_TRUE(back.pixels == start.pixels);
}

TEST_F(Viewer, ZoomingOutPastTheFarPlaneLeavesOnlyBackground) {
    waitForStart();
    tapKey(display(), XK_minus, 26);
    const Picture far = captureWhen(display(), session.window, kTimeoutMs, isAllBackground);
    EXPECT_TRUE(isAllBackground(far));
}

struct ResizeCase {
    const char* name;
    int width, height;
};

std::ostream& operator<<(std::ostream& out, const ResizeCase& c) { return out << c.name; }

class Resizing : public Viewer, public ::testing::WithParamInterface<ResizeCase> {};

// The field of view follows the height, so the walls keep their size in pixels; a wider
// window only shows more on either side of them.
TEST_P(Resizing, KeepsTheWallsAtTheirSizeInPixels) {
    const Box start = observedWalls(waitForStart());
    const ResizeCase& c = GetParam();
    resizeWindow(display(), session.window, c.width, c.height);
    const Box walls = observedWalls(waitForWalls(kStart, c.width, c.height));
    EXPECT_NEAR(walls.width(), start.width(), 1);
    EXPECT_NEAR(walls.height(), start.height(), 1);
    // The walls stay centred where the origin lands, the middle of the window.
    EXPECT_NEAR(walls.left - start.left, (c.width - 1024) / 2.0, 1);
    EXPECT_NEAR(walls.top - start.top, (c.height - 786) / 2.0, 1);
}

INSTANTIATE_TEST_SUITE_P(Window, Resizing,
                         ::testing::Values(ResizeCase{"half_height", 1024, 393},
                                           ResizeCase{"wider", 1600, 786},
                                           ResizeCase{"narrower_and_taller", 800, 1000}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// The real viewer steered as a person would, through the X server: keys, the mouse and
// resizes, with the window's pixels checked against where an orbit camera puts the walls.
#include "support/viewer_checks.hpp"

#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr int kTimeoutMs = 10000;
// How far an edge of the walls may lie from its predicted place: rasterisation rules, and
// the viewer's single precision against the double precision here.
constexpr int kEdgeTolerance = 2;

// The camera in the viewer's terms: degrees, world units.
struct Orbit {
    double elevation, azimuth, distance;
};
constexpr Orbit kStart = {15, 45, 300};

// Inclusive pixel bounds, from the top-left corner; empty when right < left.
struct Box {
    int left = 0, top = 0, right = -1, bottom = -1;
    bool empty() const { return right < left; }
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
};

std::ostream& operator<<(std::ostream& out, const Box& b) {
    return out << "[" << b.left << ".." << b.right << "] x [" << b.top << ".." << b.bottom << "]";
}

bool near(const Box& a, const Box& b) {
    return !a.empty() && !b.empty() && std::abs(a.left - b.left) <= kEdgeTolerance &&
           std::abs(a.right - b.right) <= kEdgeTolerance &&
           std::abs(a.top - b.top) <= kEdgeTolerance &&
           std::abs(a.bottom - b.bottom) <= kEdgeTolerance;
}

struct Point {
    double x, y, z;
};
Point minus(Point a, Point b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double dot(Point a, Point b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Point cross(Point a, Point b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Point unit(Point a) {
    const double n = std::sqrt(dot(a, a));
    return {a.x / n, a.y / n, a.z / n};
}

// Where the walls' corners land for a width x height window: a camera on a sphere round
// the origin, looking at it with +y up, computed afresh in double precision. The field of
// view is 30 degrees at the start height of 786 and its half-angle tangent follows the
// height (the resize rule), so this holds after resizes from the start size.
Box predictedWalls(Orbit orbit, int width, int height) {
    const double toRadians = std::acos(-1.0) / 180;
    const double e = orbit.elevation * toRadians, a = orbit.azimuth * toRadians;
    const Point eye = {orbit.distance * std::sin(a) * std::cos(e), orbit.distance * std::sin(e),
                       orbit.distance * std::cos(a) * std::cos(e)};
    const Point forward = unit(minus({0, 0, 0}, eye));
    const Point side = unit(cross(forward, {0, 1, 0}));
    const Point up = cross(side, forward);
    const double tanHalf = std::tan(15 * toRadians) * height / 786;
    const double aspect = static_cast<double>(width) / height;

    double left = width, right = 0, top = height, bottom = 0;
    // 100 x 12 x 2 boxes: x from -50 to 50, y from 0 to 12, z 7.5 to 9.5 and mirrored.
    for (double x : {-50.0, 50.0}) {
        for (double y : {0.0, 12.0}) {
            for (double z : {7.5, 9.5, -7.5, -9.5}) {
                const Point p = minus({x, y, z}, eye);
                const double depth = dot(p, forward);
                const double px = (dot(p, side) / (depth * tanHalf * aspect) + 1) / 2 * width;
                const double py = (1 - dot(p, up) / (depth * tanHalf)) / 2 * height;
                left = std::min(left, px);
                right = std::max(right, px);
                top = std::min(top, py);
                bottom = std::max(bottom, py);
            }
        }
    }
    // A pixel is drawn when its centre lies inside.
    return {static_cast<int>(std::lround(left)), static_cast<int>(std::lround(top)),
            static_cast<int>(std::lround(right)) - 1, static_cast<int>(std::lround(bottom)) - 1};
}

// The smallest box holding every pixel that is not background.
Box observedWalls(const Picture& picture) {
    Box box{picture.width, picture.height, -1, -1};
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            if (!isBackground(picture.at(x, y))) {
                box.left = std::min(box.left, x);
                box.right = std::max(box.right, x);
                box.top = std::min(box.top, y);
                box.bottom = std::max(box.bottom, y);
            }
        }
    }
    return box;
}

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
        const Picture picture =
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

// A case's name as a test name: spaces become underscores.
template <typename Info>
std::string nameOfCase(const Info& info) {
    std::string name = info.param.name;
    std::replace(name.begin(), name.end(), ' ', '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Keys, Steering, ::testing::ValuesIn(kSteeringCases),
                         nameOfCase<::testing::TestParamInfo<SteeringCase>>);

// Pointer input through the X server: a left-button drag from the middle of the window,
// then wheel notches. A quarter degree a pixel: right lowers the azimuth, down raises the
// elevation; a notch of button 4 (towards the screen) is "=", of button 5 "-".
struct PointerCase {
    const char* name;
    int dragX, dragY;  // pixels; 0, 0 for no drag
    unsigned wheel;    // 4 or 5; 0 for none
    int notches;
    Orbit after;
};

std::ostream& operator<<(std::ostream& out, const PointerCase& c) { return out << c.name; }

const PointerCase kPointerCases[] = {
    {"drag right", 40, 0, 0, 0, {15, 35, 300}},
    {"drag down", 0, 40, 0, 0, {25, 45, 300}},
    {"drag up and left", -20, -40, 0, 0, {5, 50, 300}},
    {"wheel in", 0, 0, 4, 5, {15, 45, kIn5}},
    {"wheel out", 0, 0, 5, 5, {15, 45, kOut5}},
};

void steer(const ViewerSession& session, const PointerCase& c) {
    if (c.dragX != 0 || c.dragY != 0) {
        EXPECT_TRUE(dragPointer(session.x.display(), session.window, 512, 393, c.dragX, c.dragY, 8))
            << "the viewer did not take the press";
    }
    if (c.wheel != 0) {
        tapButton(session.x.display(), c.wheel, c.notches);
    }
}

class Pointing : public Viewer, public ::testing::WithParamInterface<PointerCase> {};

TEST_P(Pointing, MovesTheWallsAsTheCameraPredicts) {
    waitForStart();
    steer(session, GetParam());
    waitForWalls(GetParam().after, 1024, 786);
}

INSTANTIATE_TEST_SUITE_P(Mouse, Pointing, ::testing::ValuesIn(kPointerCases),
                         nameOfCase<::testing::TestParamInfo<PointerCase>>);

// After a drag and a zoom, Home and then R each bring the start view back.
TEST_F(Viewer, HomeAndRGiveBackTheStartView) {
    const PointerCase away = {"away", 40, 0, 5, 3, {15, 35, 300 * std::pow(1.05, 3)}};
    waitForStart();
    for (const KeySym reset : {XK_Home, XK_r}) {
        SCOPED_TRACE(XKeysymToString(reset));
        steer(session, away);
        waitForWalls(away.after, 1024, 786);
        tapKey(display(), reset);
        waitForStart();
    }
}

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
    EXPECT_NEAR(walls.left - start.left, (c.width - 1024) / 2, 1);
    EXPECT_NEAR(walls.top - start.top, (c.height - 786) / 2, 1);
}

INSTANTIATE_TEST_SUITE_P(Window, Resizing,
                         ::testing::Values(ResizeCase{"half_height", 1024, 393},
                                           ResizeCase{"wider", 1600, 786},
                                           ResizeCase{"narrower_and_taller", 800, 1000}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

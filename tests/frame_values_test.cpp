// What changes from frame to frame, on a real context, read back from the program: the
// clock's "time", "frame" and "time_delta" through its pause, steps and restart (the keys
// called directly), --time holding it, and "mouse" through a press, a drag and a release.
#include "shading/shader_interface.hpp"
#include "support/files.hpp"
#include "support/gl_context.hpp"
#include "view/camera.hpp"
#include "view/clock.hpp"
#include "view/controls.hpp"
#include "view/redraw.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::string kVert = fileBytes(SHADER_DIR "/Mirrowen.vert");
const std::string kFrameValuesFrag =
    "#version 450 core\n"
    "uniform float time, time_delta;\nuniform int frame;\nuniform vec4 mouse;\n"
    "out vec4 colour;\n"
    "void main() { colour = vec4(time + time_delta + float(frame), mouse); }\n";

// The walls' start-up, then a program that reads all four, connected as a reload connects
// it; the clock runs from a restart.
class FrameValues : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        if (HasFatalFailure()) return;
        writeFileInPlace(vert_, kVert);
        writeFileInPlace(frag_, kFrameValuesFrag);
        useProgramBuiltFrom(vert_, frag_);
        ASSERT_NE(shaderProgram, 0u);
        restartClock();
        takeFrameRequest();
    }
    void TearDown() override {
        holdTime(NAN);
        if (!clockRuns()) pauseOrResumeClock();
        restartClock();
    }

    struct Values {
        float time, delta;
        int frame;
    };
    // The values of the frame drawn now.
    static Values drawn() {
        renderFrame();
        Values v{uniformValues(uniforms.time, 1)[0], uniformValues(uniforms.timeDelta, 1)[0], -1};
        glGetUniformiv(shaderProgram, uniforms.frame, &v.frame);
        return v;
    }
    // A key press (and, for the step keys, a repeat), and whether it asked for a frame.
    static bool pressed(int key, int action = GLFW_PRESS) {
        takeFrameRequest();
        onKey(window, key, glfwGetKeyScancode(key), action, 0);
        return frameIsRequested();
    }

    ScratchDirectory dir_{"mirrowen-frame-values"};
    const std::string vert_ = dir_.file("Mirrowen.vert");
    const std::string frag_ = dir_.file("Mirrowen.frag");
};

// frame counts the frames drawn from 0; time_delta is 0 in the first and then the step
// from the last frame's time.
TEST_F(FrameValues, FrameCountsTheFramesAndTimeDeltaIsTheStep) {
    const Values first = drawn();
    EXPECT_EQ(first.frame, 0);
    EXPECT_EQ(first.time, 0.0f);
    EXPECT_EQ(first.delta, 0.0f);
    Values last = first;
    for (int k = 1; k <= 3; ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const Values now = drawn();
        EXPECT_EQ(now.frame, k);
        EXPECT_GE(now.time - last.time, 0.004f);
        EXPECT_NEAR(now.delta, now.time - last.time, 1e-6f);
        last = now;
    }
}

// Paused, frames read the last frame's time and number again, with time_delta 0; "." and
// "," step by one refresh and one frame (never back past frame 0), each asking for a
// frame; Backspace starts again at 0; Space again goes on from the paused time. Only the
// steps that change the clock ask for a frame.
TEST_F(FrameValues, PauseStepsAndRestart) {
    setClockStep(0.25);
    drawn();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const Values shown = drawn();
    EXPECT_FALSE(pressed(GLFW_KEY_SPACE));  // the frame on screen is the paused one
    EXPECT_FALSE(clockRuns());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Values v = drawn();
    EXPECT_EQ(v.time, shown.time);
    EXPECT_EQ(v.frame, shown.frame);
    EXPECT_EQ(v.delta, 0.0f);

    EXPECT_TRUE(pressed(GLFW_KEY_PERIOD));
    EXPECT_TRUE(pressed(GLFW_KEY_PERIOD, GLFW_REPEAT));
    v = drawn();
    EXPECT_EQ(v.frame, shown.frame + 2);
    EXPECT_NEAR(v.time, shown.time + 0.5f, 1e-6f);
    EXPECT_EQ(v.delta, 0.5f);
    EXPECT_TRUE(pressed(GLFW_KEY_COMMA));
    v = drawn();
    EXPECT_EQ(v.frame, shown.frame + 1);
    EXPECT_EQ(v.delta, -0.25f);
    EXPECT_FALSE(pressed(GLFW_KEY_SPACE, GLFW_REPEAT)) << "a repeat of Space resumed the clock";
    EXPECT_FALSE(clockRuns());

    EXPECT_TRUE(pressed(GLFW_KEY_BACKSPACE));
    v = drawn();
    EXPECT_EQ(v.time, 0.0f);
    EXPECT_EQ(v.frame, 0);
    EXPECT_EQ(v.delta, 0.0f);
    EXPECT_FALSE(pressed(GLFW_KEY_COMMA)) << "a step back past frame 0";
    EXPECT_TRUE(pressed(GLFW_KEY_PERIOD));
    EXPECT_EQ(drawn().frame, 1);

    EXPECT_FALSE(pressed(GLFW_KEY_SPACE));
    EXPECT_TRUE(clockRuns());
    EXPECT_FALSE(pressed(GLFW_KEY_PERIOD)) << "running, the step keys do nothing";
    v = drawn();
    EXPECT_EQ(v.frame, 2);
    EXPECT_GE(v.time, 0.25f);
    EXPECT_LT(v.time, 0.5f);
}

// Held by --time, the clock reads that time, frame 0 and time_delta 0 in every frame, and
// its keys do nothing.
TEST_F(FrameValues, HeldTheKeysDoNothing) {
    holdTime(1.5);
    for (const int key : {GLFW_KEY_SPACE, GLFW_KEY_PERIOD, GLFW_KEY_COMMA, GLFW_KEY_BACKSPACE}) {
        EXPECT_FALSE(pressed(key)) << key;
        const Values v = drawn();
        EXPECT_EQ(v.time, 1.5f);
        EXPECT_EQ(v.frame, 0);
        EXPECT_EQ(v.delta, 0.0f);
    }
    EXPECT_FALSE(clockRuns());
}

// mouse through a press, a drag and a release, frame by frame: the pixel centres of the
// pointer and of the press (origin bottom-left), w positive only in the frame after the
// press and z negative after the release. Each change asks for a frame; the drag still
// turns the camera.
TEST_F(FrameValues, MouseFollowsTheDragAsTheSitesIMouse) {
    const auto mouse = [] {
        renderFrame();
        return uniformValues(uniforms.mouse, 4);
    };
    double x = 0, y = 0;
    glfwGetCursorPos(window, &x, &y);
    const auto centre = [](double at) { return static_cast<float>(std::floor(at) + 0.5); };
    const float px = centre(x), py = static_cast<float>(windowHeight) - centre(y);
    takeFrameRequest();
    onMouseButton(window, GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
    EXPECT_TRUE(frameIsRequested());
    EXPECT_EQ(mouse(), (std::vector<float>{px, py, px, py}));
    EXPECT_EQ(mouse(), (std::vector<float>{px, py, px, -py}));

    takeFrameRequest();
    onCursorMove(window, x + 30, y - 50);
    EXPECT_TRUE(frameIsRequested());
    EXPECT_EQ(mouse(), (std::vector<float>{px + 30, py + 50, px, -py}));
    EXPECT_NE(camera.azimuth, kStartCamera.azimuth) << "the drag no longer turns the camera";

    takeFrameRequest();
    onMouseButton(window, GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0);
    EXPECT_TRUE(frameIsRequested());
    onCursorMove(window, x, y);  // not held: nothing moves
    EXPECT_EQ(mouse(), (std::vector<float>{px + 30, py + 50, -px, -py}));
}

}  // namespace

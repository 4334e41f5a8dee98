// The key and mouse callbacks called directly on a real context: camera steps, drags and
// zooms, the reset, the uniforms they send, the events they ignore, and the close flag.
#include "shading/shader_interface.hpp"
#include "support/floats.hpp"
#include "support/gl_context.hpp"
#include "view/camera.hpp"
#include "view/controls.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

class KeyControls : public SceneTest {
protected:
    void TearDown() override { glfwSetWindowShouldClose(window, GLFW_FALSE); }

    static void press(int key, int times = 1) {
        for (int i = 0; i < times; ++i) {
            onKey(window, key, 0, GLFW_PRESS, 0);
        }
    }
};

// What the shaders hold must be what `expected` gives, so the change was sent at once.
void expectViewSentFor(const CameraState& expected) {
    const Mat4 view = uniformMat4(uniforms.view);
    const std::vector<float> eye = uniformValues(uniforms.eye, 3);
    const CameraState reached = camera;
    camera = expected;
    updateView();
    EXPECT_EQ(valuesOf(view), valuesOf(viewMatrix));
    EXPECT_EQ(eye, (std::vector<float>{eyePosition.x, eyePosition.y, eyePosition.z}));
    camera = reached;
}

// The camera holds `expected`, bit for bit, and the shaders its view.
void expectCameraAndViewOf(const CameraState& expected) {
    expectSameCameraBits(camera, expected);
    expectViewSentFor(expected);
}

TEST_F(KeyControls, EachEventTakesOneStepOrNone) {
    constexpr int kShift = GLFW_MOD_SHIFT;
    struct Case {
        const char* name;
        int key, scancode, action, mods;
        CameraState after;
        bool closes;
    };
    const float start = 300.0f;
    const Case cases[] = {
        {"right", GLFW_KEY_RIGHT, 0, GLFW_PRESS, 0, {15, 46, start, 30}, false},
        {"right repeat", GLFW_KEY_RIGHT, 0, GLFW_REPEAT, 0, {15, 46, start, 30}, false},
        {"left", GLFW_KEY_LEFT, 0, GLFW_PRESS, 0, {15, 44, start, 30}, false},
        {"up", GLFW_KEY_UP, 0, GLFW_PRESS, 0, {16, 45, start, 30}, false},
        {"down repeat", GLFW_KEY_DOWN, 0, GLFW_REPEAT, 0, {14, 45, start, 30}, false},
        {"minus", GLFW_KEY_MINUS, 0, GLFW_PRESS, 0, {15, 45, 315.0f, 30}, false},
        {"equal", GLFW_KEY_EQUAL, 0, GLFW_PRESS, 0, {15, 45, 285.714294f, 30}, false},
        // Scancode and modifiers play no part: Shift + "=" is the "+" of the instructions.
        {"shift equal", GLFW_KEY_EQUAL, 21, GLFW_PRESS, kShift, {15, 45, 285.714294f, 30}, false},
        {"shift left", GLFW_KEY_LEFT, 113, GLFW_REPEAT, kShift, {15, 44, start, 30}, false},
        {"control up", GLFW_KEY_UP, 111, GLFW_PRESS, GLFW_MOD_CONTROL, {16, 45, start, 30}, false},
        {"release right", GLFW_KEY_RIGHT, 0, GLFW_RELEASE, 0, kStartCamera, false},
        {"release minus", GLFW_KEY_MINUS, 0, GLFW_RELEASE, 0, kStartCamera, false},
        {"release escape", GLFW_KEY_ESCAPE, 0, GLFW_RELEASE, 0, kStartCamera, false},
        // The keypad's plus and minus have key codes of their own.
        {"keypad plus", GLFW_KEY_KP_ADD, 0, GLFW_PRESS, 0, kStartCamera, false},
        {"keypad minus", GLFW_KEY_KP_SUBTRACT, 0, GLFW_PRESS, 0, kStartCamera, false},
        {"letter", GLFW_KEY_A, 0, GLFW_PRESS, 0, kStartCamera, false},
        {"unknown key", GLFW_KEY_UNKNOWN, 0, GLFW_PRESS, 0, kStartCamera, false},
        {"escape", GLFW_KEY_ESCAPE, 0, GLFW_PRESS, 0, kStartCamera, true},
        {"escape repeat", GLFW_KEY_ESCAPE, 0, GLFW_REPEAT, kShift, kStartCamera, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        camera = kStartCamera;
        updateView();
        glfwSetWindowShouldClose(window, GLFW_FALSE);

        onKey(window, c.key, c.scancode, c.action, c.mods);
        EXPECT_EQ(camera.elevation, c.after.elevation);
        EXPECT_EQ(camera.azimuth, c.after.azimuth);
        EXPECT_EQ(camera.distance, c.after.distance);
        EXPECT_EQ(camera.fovy, c.after.fovy);
        EXPECT_EQ(glfwWindowShouldClose(window), c.closes ? GLFW_TRUE : GLFW_FALSE);
        expectViewSentFor(c.after);
    }
}

TEST_F(KeyControls, ZoomStepsMultiplyAndDivideTheDistance) {
    struct Case {
        const char* name;
        int minus, equal;  // presses, minus first
        float distance, tolerance;
    };
    const Case cases[] = {
        // Far enough for the far plane to begin cutting the walls.
        {"24 out", 24, 0, 967.5289f, 1e-3f},
        // Far enough for it to have removed them.
        {"26 out", 26, 0, 1066.7004f, 1e-3f},
        // One step out and one back is exact.
        {"out and in", 1, 1, 300.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        camera = kStartCamera;
        press(GLFW_KEY_MINUS, c.minus);
        press(GLFW_KEY_EQUAL, c.equal);
        expectNearOrEqual(camera.distance, c.distance, c.tolerance);
        expectViewSentFor(camera);
    }
}

TEST_F(KeyControls, AFullTurnOfTheRightArrowGivesBackTheStartView) {
    const Mat4 startView = viewMatrix;
    const Vec3 startEye = eyePosition;
    press(GLFW_KEY_RIGHT, 360);
    EXPECT_EQ(camera.azimuth, 405.0f);
    // The angle wraps through the sine and cosine, which round a little differently at 405.
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(viewMatrix[i], startView[i], 1e-4f) << "index " << i;
    }
    EXPECT_NEAR(eyePosition.x, startEye.x, 1e-3f);
    EXPECT_NEAR(eyePosition.y, startEye.y, 1e-3f);
    EXPECT_NEAR(eyePosition.z, startEye.z, 1e-3f);
    expectViewSentFor(camera);
}

// Beyond the top of the orbit the eye stands on the far side of the target, upside down
// as angles go, so the up arrow takes it down and the down arrow takes it up.
TEST_F(KeyControls, UpRaisesTheEyeOnTheNearSideAndLowersItOnTheFarSide) {
    struct Case {
        float elevation;
        bool upRaises;
    };
    const Case cases[] = {{15, true}, {-60, true}, {300, true}, {120, false}, {250, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.elevation);
        for (const int key : {GLFW_KEY_UP, GLFW_KEY_DOWN}) {
            camera = kStartCamera;
            camera.elevation = c.elevation;
            updateView();
            const float before = eyePosition.y;
            press(key);
            const bool raised = eyePosition.y > before;
            EXPECT_EQ(raised, (key == GLFW_KEY_UP) == c.upRaises) << "key " << key;
        }
    }
}

// Home and R after a drag, a zoom and a resize: the start view, seen with the field of view
// the resize made.
TEST_F(KeyControls, HomeAndRResetTheViewAndKeepTheFieldOfView) {
    struct Case {
        const char* name;
        int key, action, mods;
        bool resets;
    };
    const Case cases[] = {
        {"home", GLFW_KEY_HOME, GLFW_PRESS, 0, true},
        {"r", GLFW_KEY_R, GLFW_PRESS, 0, true},
        {"shift r repeat", GLFW_KEY_R, GLFW_REPEAT, GLFW_MOD_SHIFT, true},
        {"release home", GLFW_KEY_HOME, GLFW_RELEASE, 0, false},
        // The keypad's Home is another key code, with Num Lock on or off.
        {"keypad 7", GLFW_KEY_KP_7, GLFW_PRESS, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        camera = kStartCamera;
        windowWidth = 1024;
        windowHeight = 786;
        onFramebufferResize(window, 800, 500);
        const Mat4 resizedProj = projectionMatrix;
        onMouseButton(window, GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
        double x = 0, y = 0;
        glfwGetCursorPos(window, &x, &y);
        onCursorMove(window, x + 30, y - 50);
        onMouseButton(window, GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0);
        onScroll(window, 0, -3);
        const CameraState moved = camera;

        onKey(window, c.key, 0, c.action, c.mods);
        expectCameraAndViewOf(c.resets ? CameraState{15, 45, 300, moved.fovy} : moved);
        EXPECT_EQ(valuesOf(uniformMat4(uniforms.proj)), valuesOf(resizedProj));
    }
}

// The pointer as the hidden test window sees it. No test moves it, so this is where a press
// of the left button records the start of a drag, and the cases give their motions
// relative to it.
class MouseControls : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        // No drag may be left over from a case before.
        onMouseButton(window, GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0);
        glfwGetCursorPos(window, &pointerX, &pointerY);
    }

    double pointerX = 0, pointerY = 0;
};

// One event for the mouse callbacks.
struct MouseEvent {
    enum Kind { button, motion, scroll } kind;
    int code, action;  // button events
    double x, y;       // motion: offset from the pointer; scroll: the two offsets
};
MouseEvent press(int button) { return {MouseEvent::button, button, GLFW_PRESS, 0, 0}; }
MouseEvent release(int button) { return {MouseEvent::button, button, GLFW_RELEASE, 0, 0}; }
MouseEvent moveBy(double dx, double dy) { return {MouseEvent::motion, 0, 0, dx, dy}; }
MouseEvent wheel(double y, double x = 0) { return {MouseEvent::scroll, 0, 0, x, y}; }

TEST_F(MouseControls, DragsTurnAQuarterDegreeAPixelAndTheWheelZooms) {
    constexpr int kLeft = GLFW_MOUSE_BUTTON_LEFT, kRight = GLFW_MOUSE_BUTTON_RIGHT;
    struct Case {
        const char* name;
        std::vector<MouseEvent> events;
        CameraState after;
    };
    const float start = 300.0f;
    const float halfNotchIn =
        start * static_cast<float>(std::pow(static_cast<double>(kZoomFactor), -0.5));
    const Case cases[] = {
        // Right lowers the azimuth, down raises the elevation.
        {"4 px right", {press(kLeft), moveBy(4, 0)}, {15, 44, start, 30}},
        {"diagonal", {press(kLeft), moveBy(-7, 3)}, {15.75f, 46.75f, start, 30}},
        {"fractional pixels", {press(kLeft), moveBy(0.5, -1.5)}, {14.625f, 44.875f, start, 30}},
        // Each motion counts from the one before: 40 px is 10 degrees however it is cut up.
        {"40 px in uneven steps",
         {press(kLeft), moveBy(10, 0), moveBy(25, 5), moveBy(40, 0)},
         {15, 35, start, 30}},
        // Unclamped: beyond 90 degrees the eye is on the far side.
        {"over the top", {press(kLeft), moveBy(0, 400)}, {115, 45, start, 30}},
        {"motion before the press", {moveBy(100, 50), press(kLeft), moveBy(4, 0)},
         {15, 44, start, 30}},
        {"motion after the release",
         {press(kLeft), moveBy(4, 0), release(kLeft), moveBy(40, 20)},
         {15, 44, start, 30}},
        {"motion alone", {moveBy(40, 20)}, kStartCamera},
        {"release without a press", {release(kLeft), moveBy(40, 20)}, kStartCamera},
        {"right-button drag", {press(kRight), moveBy(40, 20), release(kRight)}, kStartCamera},
        {"middle-button drag",
         {press(GLFW_MOUSE_BUTTON_MIDDLE), moveBy(40, 20)},
         kStartCamera},
        // Another button's release does not end the left button's drag.
        {"right click during a left drag",
         {press(kLeft), moveBy(4, 0), press(kRight), release(kRight), moveBy(8, 0)},
         {15, 43, start, 30}},
        {"one notch in and one out", {wheel(1), wheel(-1)}, kStartCamera},
        {"half a notch in", {wheel(0.5)}, {15, 45, halfNotchIn, 30}},
        {"horizontal scroll", {wheel(0, 1)}, kStartCamera},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        camera = kStartCamera;
        updateView();
        onMouseButton(window, kLeft, GLFW_RELEASE, 0);

        for (const MouseEvent& e : c.events) {
            switch (e.kind) {
            case MouseEvent::button: onMouseButton(window, e.code, e.action, 0); break;
            case MouseEvent::motion: onCursorMove(window, pointerX + e.x, pointerY + e.y); break;
            case MouseEvent::scroll: onScroll(window, e.x, e.y); break;
            }
        }
        expectCameraAndViewOf(c.after);
    }
}

// A notch in or out is exactly a press of "=" or "-", whatever the distance: one division
// or one multiplication, never a power that rounds otherwise (at 315 or 1000 it would).
TEST_F(MouseControls, WheelNotchesZoomBitForBitLikeTheKeys) {
    struct Case {
        double offset;
        int key;
    };
    const Case cases[] = {{1, GLFW_KEY_EQUAL}, {-1, GLFW_KEY_MINUS}};
    for (const Case& c : cases) {
        for (const float distance : {300.0f, 315.0f, 1000.0f, 0.001f, 3.0e6f}) {
            SCOPED_TRACE(::testing::Message() << "offset " << c.offset << " from " << distance);
            camera = kStartCamera;
            camera.distance = distance;
            onKey(window, c.key, 0, GLFW_PRESS, 0);
            const CameraState byKey = camera;
            camera.distance = distance;
            onScroll(window, 0, c.offset);
            EXPECT_EQ(bitsOf(camera.distance), bitsOf(byKey.distance));
            expectViewSentFor(byKey);
        }
    }
}

}  // namespace

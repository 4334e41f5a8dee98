// The key callback called directly on a real context: camera steps, the uniforms they send,
// the keys it ignores, and the close flag.
#include "shading/shader_interface.hpp"
#include "support/floats.hpp"
#include "support/gl_context.hpp"
#include "view/camera.hpp"
#include "view/controls.hpp"

#include <gtest/gtest.h>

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

}  // namespace

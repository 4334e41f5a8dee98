// Long runs on a real context: storms of key, motion and resize events, and thousands of
// frames.
// Afterwards the state must be exactly what the same events give computed directly.
#include "math/linalg.hpp"
#include "scene/matrix_stack.hpp"
#include "shading/shader_interface.hpp"
#include "support/floats.hpp"
#include "support/gl_context.hpp"
#include "view/camera.hpp"
#include "view/controls.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

namespace {

constexpr int kKeyEvents = 100000;

using EventStorm = SceneTest;

// Each key held down for 100,000 events: the press, the auto-repeats, the release.
TEST_F(EventStorm, HeldKeysStepOncePerPressAndRepeat) {
    struct Case {
        const char* name;
        int key;
        std::function<void(CameraState&)> step;  // one step, computed directly
        bool closes;
    };
    const Case cases[] = {
        {"right", GLFW_KEY_RIGHT, [](CameraState& c) { c.azimuth += 1.0f; }, false},
        {"left", GLFW_KEY_LEFT, [](CameraState& c) { c.azimuth -= 1.0f; }, false},
        {"up", GLFW_KEY_UP, [](CameraState& c) { c.elevation += 1.0f; }, false},
        {"down", GLFW_KEY_DOWN, [](CameraState& c) { c.elevation -= 1.0f; }, false},
        // Unclamped: far beyond the float range, and down to zero.
        {"minus", GLFW_KEY_MINUS, [](CameraState& c) { c.distance *= 1.05f; }, false},
        {"equal", GLFW_KEY_EQUAL, [](CameraState& c) { c.distance /= 1.05f; }, false},
        {"escape", GLFW_KEY_ESCAPE, [](CameraState&) {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        camera = kStartCamera;
        glfwSetWindowShouldClose(window, GLFW_FALSE);
        CameraState expected = kStartCamera;

        onKey(window, c.key, 0, GLFW_PRESS, 0);
        c.step(expected);
        for (int i = 2; i < kKeyEvents; ++i) {
            onKey(window, c.key, 0, GLFW_REPEAT, 0);
            c.step(expected);
        }
        onKey(window, c.key, 0, GLFW_RELEASE, 0);

        expectSameCameraBits(camera, expected);
        EXPECT_EQ(glfwWindowShouldClose(window), c.closes ? GLFW_TRUE : GLFW_FALSE);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    glfwSetWindowShouldClose(window, GLFW_FALSE);
}

// One drag of 100,000 motions to random positions, fractions of a pixel and far outside the
// window among them: each turn rounds to float once and adds in single precision, so the
// angles come out bit for bit as the same steps taken here.
TEST_F(EventStorm, ALongDragTurnsExactlyAsItsStepsComputedDirectly) {
    constexpr int kMotionEvents = 100000;
    std::mt19937 random(20261223);  // fixed seed: the same storm every run
    std::uniform_real_distribution<double> position(-2000.0, 3000.0);
    double lastX = 0, lastY = 0;
    glfwGetCursorPos(window, &lastX, &lastY);  // what the press records
    onMouseButton(window, GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
    CameraState expected = kStartCamera;
    for (int i = 0; i < kMotionEvents; ++i) {
        const double x = position(random), y = position(random);
        onCursorMove(window, x, y);
        expected.azimuth -= static_cast<float>((x - lastX) * 0.25);
        expected.elevation += static_cast<float>((y - lastY) * 0.25);
        lastX = x;
        lastY = y;
    }
    onMouseButton(window, GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0);
    onCursorMove(window, 0, 0);  // after the release: no turn

    expectSameCameraBits(camera, expected);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The resize rule step by step: the half-angle tangent scaled by the ratio of heights.
float fovyAfterResize(float fovy, int oldHeight, int newHeight) {
    const float t = static_cast<float>(std::tan(static_cast<double>(fovy * 0.5f * DEG2RAD)));
    const float r = static_cast<float>(newHeight) / static_cast<float>(oldHeight);
    const float half = static_cast<float>(std::atan(static_cast<double>(t * r)));
    return half * 2.0f * RAD2DEG;
}

TEST_F(EventStorm, AThousandResizesLeaveTheStateOfTheLastNonZeroOne) {
    std::mt19937 random(20261222);  // fixed seed: the same storm every run
    int width = windowWidth, height = windowHeight;
    float fovy = camera.fovy;
    for (int i = 0; i < 1000; ++i) {
        int w = 1 + static_cast<int>(random() % 4000), h = 1 + static_cast<int>(random() % 3000);
        switch (i % 10) {  // a minimised window now and then, in each of its forms
        case 3: w = h = 0; break;
        case 6: w = 0; break;
        case 9: h = 0; break;
        }
        onFramebufferResize(window, w, h);
        if (w > 0 && h > 0) {
            fovy = fovyAfterResize(fovy, height, h);
            width = w;
            height = h;
        }
    }
    // Made a 0 x 0 last, so that the last size that counts came before it.
    onFramebufferResize(window, 0, 0);

    EXPECT_EQ(windowWidth, width);
    EXPECT_EQ(windowHeight, height);
    EXPECT_EQ(bitsOf(camera.fovy), bitsOf(fovy));
    std::vector<GLint> viewport(4);
    glGetIntegerv(GL_VIEWPORT, viewport.data());
    EXPECT_EQ(viewport, (std::vector<GLint>{0, 0, width, height}));
    const Mat4 proj = perspective(fovy, static_cast<float>(width) / static_cast<float>(height),
                                  kNearPlane, kFarPlane);
    EXPECT_EQ(valuesOf(uniformMat4(uniforms.proj)), valuesOf(proj));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Every frame builds and empties the transform stack; after thousands nothing has drifted.
// (Under the sanitizers, a node lost on the way shows as a leak at exit.)
using Soak = SceneTest;

TEST_F(Soak, FiveThousandFramesDrawTheSamePictureAsTheFirst) {
    renderFrame();
    const Picture first = readFrame(windowWidth, windowHeight);
    glfwSwapBuffers(window);
    for (int frame = 2; frame < 5000; ++frame) {
        renderFrame();
        glfwSwapBuffers(window);
        glfwPollEvents();
    }
    renderFrame();
    EXPECT_TRUE(readFrame(windowWidth, windowHeight).pixels == first.pixels);
    EXPECT_EQ(modelStack.size(), 1);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace

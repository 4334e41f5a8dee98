// Fixtures that give each test a hidden window with the viewer's own kind of context, and
// optionally the viewer's whole start-up, plus read-back helpers.
#pragma once

#include "app/app.hpp"
#include "math/linalg.hpp"
#include "support/colours.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

class GlContextTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;

    static GLFWwindow* window;
};

// The viewer's start-up, run afresh for each test on the 1024 x 786 hidden window, with the
// camera and window size back at their start values. The instructions are swallowed.
class SceneTest : public GlContextTest {
protected:
    void SetUp() override;
};

// A uniform of the current shaderProgram, read back from OpenGL.
std::vector<float> uniformValues(GLint location, int count);
Mat4 uniformMat4(GLint location);
Mat3 uniformMat3(GLint location);

// The back buffer's lower-left width x height pixels, rows bottom to top as OpenGL keeps them.
struct Frame {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;  // 3 bytes per pixel

    std::uint32_t at(int x, int y) const;  // 0xRRGGBB, y counted from the bottom
};
Frame readFrame(int width, int height);

// Where the start camera puts a world point in a width x height viewport, in pixels from
// the lower-left corner, through the viewer's own view and projection matrices.
struct PixelPosition {
    int x, y;
};
PixelPosition projectToPixel(Vec3 world, int width, int height);

// Framebuffer resizes on a real context: field of view, stored size, "proj" and the viewport.
#include "shading/shader_interface.hpp"
#include "support/floats.hpp"
#include "support/gl_context.hpp"
#include "view/camera.hpp"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

std::vector<GLint> viewport() {
    std::vector<GLint> v(4);
    glGetIntegerv(GL_VIEWPORT, v.data());
    return v;
}

using FramebufferResize = SceneTest;

TEST_F(FramebufferResize, KeepsTheHalfAngleTangentProportionalToTheHeight) {
    const float startIndex0 = projectionMatrix[0];
    const Mat4 startView = viewMatrix;
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> sizes;  // delivered in turn, from 1024 x 786
        int width, height;                        // what is stored afterwards
        float fovy;                               // exactly, or within tolerance
        float tolerance;
        float index0Scale;                        // of "proj" against the start; 0: unchecked
    };
    const Case cases[] = {
        // A minimised window reports a zero size: nothing changes.
        {"0 x 0", {{0, 0}}, 1024, 786, 30.0f, 0, 1},
        {"zero height", {{1024, 0}}, 1024, 786, 30.0f, 0, 1},
        {"zero width", {{0, 786}}, 1024, 786, 30.0f, 0, 1},
        // Half the height, so half the tangent: 2 atan(tan(15) / 2) is about 15.26 degrees.
        {"half height", {{1024, 393}}, 1024, 393, 15.2614794f, 1e-4f, 0},
        // The way back rounds one unit in the last place low, twice over.
        {"half height and back", {{1024, 393}, {1024, 786}}, 1024, 786, 29.999996f, 0, 0},
        {"same height", {{1024, 786}}, 1024, 786, 30.0f, 0, 1},
        {"double width", {{2048, 786}}, 2048, 786, 30.0f, 0, 0.5f},
        // One pixel is a size like any other: it is applied, not taken for a minimised window.
        {"1 pixel wide", {{1, 786}}, 1, 786, 30.0f, 0, 1024},
        // 2 atan(tan(15) / 786), about 0.039 degrees.
        {"1 pixel high", {{1024, 1}}, 1024, 1, 0.0390645f, 1e-7f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        camera = kStartCamera;
        windowWidth = 1024;
        windowHeight = 786;
        updateProjection();
        glViewport(0, 0, 1024, 786);

        for (const auto& size : c.sizes) {
            onFramebufferResize(window, size.first, size.second);
        }
        EXPECT_EQ(windowWidth, c.width);
        EXPECT_EQ(windowHeight, c.height);
        expectNearOrEqual(camera.fovy, c.fovy, c.tolerance);
        EXPECT_EQ(viewport(), (std::vector<GLint>{0, 0, c.width, c.height}));

        // "proj" is what was computed, for the stored size: index 0 over index 5 is the
        // inverse aspect ratio.
        const Mat4 proj = uniformMat4(uniforms.proj);
        EXPECT_EQ(valuesOf(proj), valuesOf(projectionMatrix));
        EXPECT_NEAR(proj[5] / proj[0], static_cast<float>(c.width) / c.height, 1e-5f);
        if (c.index0Scale != 0) {
            EXPECT_EQ(proj[0], startIndex0 * c.index0Scale);
        }
        EXPECT_EQ(valuesOf(viewMatrix), valuesOf(startView)) << "a resize moved the camera";
    }
}

}  // namespace

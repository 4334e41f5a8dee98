// The shipped shader pair's picture on a real context: mid-gray walls, every visible face a
// brightness of its own, and a highlight where the light's reflection meets the eye.
#include "support/gl_context.hpp"
#include "view/camera.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

int brightnessAt(const Picture& frame, Vec3 world) {
    const PixelPosition p = projectToPixel(world, frame.width, frame.height);
    const std::uint32_t rgb = frame.at(p.x, p.y);
    EXPECT_TRUE(isGray(rgb)) << std::hex << rgb;
    return redOf(rgb);
}

using ShippedShaders = SceneTest;

TEST_F(ShippedShaders, GiveMidGrayWallsWithFacesApart) {
    renderFrame();
    const Picture frame = readFrame(windowWidth, windowHeight);
    // The three faces the start camera sees of the front wall: towards the light, lit from
    // above at a slant, and turned away from it.
    const int front = brightnessAt(frame, {0, 6, 9.5f});
    const int top = brightnessAt(frame, {-25, 12, 8.5f});
    const int end = brightnessAt(frame, {50, 6, 8.5f});
    EXPECT_TRUE(front > 0x55 && front < 0xAA) << "not mid-gray: " << front;
    EXPECT_GT(front - top, 16);
    EXPECT_GT(top - end, 16);
    EXPECT_GT(end, 0x10) << "the ambient light leaves no face black";
}

TEST_F(ShippedShaders, ShowAHighlightWhereTheLightsReflectionMeetsTheEye) {
    // From behind the mirrored wall and above, the light (0, 200, 300) reflects off the
    // walls' tops straight towards the eye.
    camera.elevation = 35.0f;
    camera.azimuth = 180.0f;
    updateView();
    renderFrame();
    const Picture frame = readFrame(windowWidth, windowHeight);
    int brightest = 0;
    for (std::uint32_t rgb : frame.pixels) {
        if (!isBackground(rgb)) {
            ASSERT_TRUE(isGray(rgb)) << std::hex << rgb;
            brightest = std::max(brightest, redOf(rgb));
        }
    }
    EXPECT_GE(brightest, 0xF0);
}

}  // namespace

// What the start camera shows, read back with glReadPixels and checked against where the
// camera's own matrices put the walls.
#include "support/gl_context.hpp"
#include "view/camera.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

struct Box {
    int left, top, right, bottom;  // inclusive pixel bounds, y from the top
};

// The bounds of everything that is not background.
Box sceneBounds(const Picture& frame) {
    Box box = {frame.width, frame.height, -1, -1};
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            if (!isBackground(frame.at(x, y))) {
                box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x),
                       std::max(box.bottom, y)};
            }
        }
    }
    return box;
}

std::uint32_t pixelOf(const Picture& frame, Vec3 world) {
    const PixelPosition p = projectToPixel(world, frame.width, frame.height);
    EXPECT_TRUE(p.x >= 0 && p.x < frame.width && p.y >= 0 && p.y < frame.height)
        << "off screen at " << p.x << ", " << p.y;
    return frame.at(std::clamp(p.x, 0, frame.width - 1), std::clamp(p.y, 0, frame.height - 1));
}

std::string hex(std::uint32_t rgb) {
    char text[8];
    std::snprintf(text, sizeof text, "%06X", rgb);
    return text;
}

using ScenePicture = SceneTest;

TEST_F(ScenePicture, StartCameraShowsBothGrayWallsWhereItsMatricesPutThem) {
    renderFrame();
    const Picture frame = readFrame(windowWidth, windowHeight);

    // Both walls lie wholly inside the window, away from its edges; what they cover is gray.
    for (int x = 0; x < frame.width; ++x) {
        ASSERT_TRUE(isBackground(frame.at(x, 0)) && isBackground(frame.at(x, frame.height - 1)))
            << "column " << x;
    }
    for (int y = 0; y < frame.height; ++y) {
        ASSERT_TRUE(isBackground(frame.at(0, y)) && isBackground(frame.at(frame.width - 1, y)))
            << "row " << y;
    }
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            const std::uint32_t rgb = frame.at(x, y);
            ASSERT_TRUE(isBackground(rgb) || isGray(rgb)) << x << ", " << y << ": " << hex(rgb);
        }
    }

    struct Probe {
        const char* what;
        Vec3 world;
        bool wall;
    };
    const Probe probes[] = {
        {"front wall, outer face", {0, 6, 9.5f}, true},
        {"front wall, top", {-25, 12, 8.5f}, true},
        {"front wall, end", {50, 6, 8.5f}, true},
        {"mirrored wall, top", {25, 12, -8.5f}, true},
        {"mirrored wall, inner face above the front wall", {-40, 11, -7.5f}, true},
        {"mirrored wall, end", {50, 6, -8.5f}, true},
        // The origin, at the centre, lies behind the front wall's lower half.
        {"origin", {0, 0, 0}, true},
        {"between the walls, beyond their ends", {70, 6, 0}, false},
        {"above the walls", {0, 30, 0}, false},
    };
    for (const Probe& p : probes) {
        const std::uint32_t rgb = pixelOf(frame, p.world);
        EXPECT_EQ(!isBackground(rgb), p.wall) << p.what << ": " << hex(rgb);
    }
    const PixelPosition origin = projectToPixel({0, 0, 0}, frame.width, frame.height);
    EXPECT_EQ(origin.x, frame.width / 2);
    EXPECT_EQ(origin.y, frame.height / 2);

    // The mirrored wall's inner face has its normal turned back towards +z, towards the
    // light, so it is lit; its end faces away from the light and gets only ambient light.
    const int inner = redOf(pixelOf(frame, {-40, 11, -7.5f}));
    const int end = redOf(pixelOf(frame, {50, 6, -8.5f}));
    EXPECT_GT(inner, end + 20);
}

TEST_F(ScenePicture, HalfTheHeightKeepsTheWallsAtTheirSizeInPixels) {
    renderFrame();
    const Box before = sceneBounds(readFrame(windowWidth, windowHeight));

    onFramebufferResize(window, 1024, 393);
    renderFrame();
    const Box after = sceneBounds(readFrame(1024, 393));

    // Same size, and still centred on the (now lower) window's middle.
    EXPECT_NEAR(after.right - after.left, before.right - before.left, 1);
    EXPECT_NEAR(after.bottom - after.top, before.bottom - before.top, 1);
    EXPECT_NEAR(after.left, before.left, 1);
    EXPECT_NEAR(after.top + (786 - 393) / 2.0, before.top, 1);
}

}  // namespace

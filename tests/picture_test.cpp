// What the camera shows, read back with glReadPixels and checked against where the
// camera's own matrices put the walls: from the start, along the z axis, from every side
// and from below.
#include "scene/matrix_stack.hpp"
#include "support/gl_context.hpp"
#include "view/camera.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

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

// The walls where they stand in the world, written out independently of the scene code.
struct WorldBox {
    double min[3], max[3];
};
const WorldBox kWalls[2] = {
    {{-50, 0, 7.5}, {50, 12, 9.5}},
    {{-50, 0, -9.5}, {50, 12, -7.5}},
};
// Face ids: 6 * wall + 2 * axis + (0 for the min side, 1 for the max side). The boxes have
// no bottom (axis 1, min side), so their inside shows from below.
constexpr int kFaceIds = 12;
constexpr int kNoFace = -1;

struct Ray {
    double origin[3], direction[3];
};

// The ray's parameter where it meets the face of the box on one side (0 min, 1 max) of one
// axis, or infinity where it misses the face.
double meetFace(const Ray& ray, const WorldBox& box, int axis, int side) {
    const double plane = side == 0 ? box.min[axis] : box.max[axis];
    const double t = (plane - ray.origin[axis]) / ray.direction[axis];
    if (!(t > 0)) {  // behind the eye, or parallel to the face
        return INFINITY;
    }
    for (int other = 0; other < 3; ++other) {
        const double at = ray.origin[other] + t * ray.direction[other];
        if (other != axis && (at < box.min[other] || at > box.max[other])) {
            return INFINITY;
        }
    }
    return t;
}

struct Hit {
    int face;      // kNoFace when the ray meets no wall
    double depth;  // along the viewing direction, world units
};

// The nearest wall face on the ray from the eye through a viewport point (normalised device
// coordinates). The camera's axes are the view matrix's rows; the ray's direction has a
// component of 1 along the viewing direction, so its parameter is the depth.
Hit castRay(double ndcX, double ndcY) {
    const Mat4& v = viewMatrix;
    Ray ray = {{eyePosition.x, eyePosition.y, eyePosition.z}, {}};
    for (int i = 0; i < 3; ++i) {
        ray.direction[i] = -v[4 * i + 2] + v[4 * i] * ndcX / projectionMatrix[0] +
                           v[4 * i + 1] * ndcY / projectionMatrix[5];
    }
    Hit nearest = {kNoFace, INFINITY};
    for (int face = 0; face < kFaceIds; ++face) {
        const int axis = face % 6 / 2;
        const int side = face % 2;
        if (axis == 1 && side == 0) {
            continue;
        }
        const double t = meetFace(ray, kWalls[face / 6], axis, side);
        if (t < nearest.depth) {
            nearest = {face, t};
        }
    }
    return nearest;
}

struct Mismatches {
    int count = 0;
    std::string first;  // where, what it shows and what was expected
};

// The frame just drawn, pixel by pixel, against rays cast through the camera's matrices. A
// pixel is checked only when its four corners and its centre meet the same face (or none),
// which keeps away from every outline. Where the ray meets no wall it must show the
// background at the cleared depth; elsewhere gray at the depth of the face it meets. Adds
// the pixels checked on each face to checkedPerFace.
Mismatches checkAgainstRayCast(int checkedPerFace[kFaceIds]) {
    // World units: a few steps of the 24-bit depth buffer at the walls' distance, and well
    // under the depth of the box's inside.
    constexpr double kDepthTolerance = 0.5;
    const int width = windowWidth;
    const int height = windowHeight;
    const Picture frame = readFrame(width, height);
    const std::vector<float> depth = readDepth(width, height);
    const auto ndcX = [&](double x) { return 2.0 * x / width - 1.0; };
    const auto ndcY = [&](double y) { return 1.0 - 2.0 * y / height; };

    std::vector<int> cornerFace(static_cast<std::size_t>(width + 1) * (height + 1));
    for (int y = 0; y <= height; ++y) {
        for (int x = 0; x <= width; ++x) {
            cornerFace[static_cast<std::size_t>(y) * (width + 1) + x] =
                castRay(ndcX(x), ndcY(y)).face;
        }
    }
    Mismatches wrong;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Hit centre = castRay(ndcX(x + 0.5), ndcY(y + 0.5));
            const std::size_t corner = static_cast<std::size_t>(y) * (width + 1) + x;
            if (cornerFace[corner] != centre.face || cornerFace[corner + 1] != centre.face ||
                cornerFace[corner + width + 1] != centre.face ||
                cornerFace[corner + width + 2] != centre.face) {
                continue;
            }
            const std::uint32_t rgb = frame.at(x, y);
            const float stored = depth[static_cast<std::size_t>(height - 1 - y) * width + x];
            bool right = false;
            if (centre.face == kNoFace) {
                right = isBackground(rgb) && stored == 1.0f;
            } else {
                ++checkedPerFace[centre.face];
                right = isGray(rgb) && !isBackground(rgb) &&
                        std::fabs(eyeDepthOf(stored) - centre.depth) < kDepthTolerance;
            }
            if (!right && wrong.count++ == 0) {
                wrong.first = std::to_string(x) + ", " + std::to_string(y) + ": " + hex(rgb) +
                              " at depth " + std::to_string(eyeDepthOf(stored)) + ", face " +
                              std::to_string(centre.face) + " at depth " +
                              std::to_string(centre.depth) + " expected";
            }
        }
    }
    return wrong;
}

// One wall alone, with the stack calls drawScene makes for it, drawing the box's first
// `quads` quads; the material and vertex array are still those of the frame drawn before.
Picture wallAlone(bool mirrored, int quads) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    modelStack.resetToIdentity();
    modelStack.push(modelStack.top());
    modelStack.translateTop(-50.0f, 0.0f, mirrored ? -7.5f : 7.5f);
    if (mirrored) {
        modelStack.scaleTop(1.0f, 1.0f, -1.0f);
    }
    for (int q = 0; q < quads; ++q) {
        glDrawArrays(GL_TRIANGLE_FAN, 4 * q, 4);
    }
    modelStack.pop();
    return readFrame(windowWidth, windowHeight);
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

// Seen along the z axis, the +z wall stands in front of its mirror image. Where both
// project, the near wall's outer face must show exactly as it does when drawn alone, and
// the far wall, drawn after it, must not show through.
TEST_F(ScenePicture, AlongTheZAxisTheNearWallHidesTheFarOne) {
    GLint depthTest = GL_FALSE;
    GLint depthFunc = GL_NONE;
    glGetIntegerv(GL_DEPTH_TEST, &depthTest);
    glGetIntegerv(GL_DEPTH_FUNC, &depthFunc);
    EXPECT_EQ(depthTest, GL_TRUE);
    EXPECT_EQ(depthFunc, GL_LESS);

    camera.azimuth = 0.0f;  // the eye above the +z axis, at the start elevation
    updateView();
    renderFrame();
    const Picture frame = readFrame(windowWidth, windowHeight);
    // The near wall's outer face (quad 0, at z = 9.5, facing the eye and the light) alone,
    // and the far wall alone, whole.
    const Picture nearFace = wallAlone(false, 1);
    const Picture farWall = wallAlone(true, 5);

    int overlap = 0;
    int farDiffers = 0;
    Mismatches notNear;
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            const std::uint32_t near = nearFace.at(x, y);
            const std::uint32_t far = farWall.at(x, y);
            if (isBackground(near) || isBackground(far)) {
                continue;
            }
            ++overlap;
            farDiffers += far != near ? 1 : 0;
            if (frame.at(x, y) != near && notNear.count++ == 0) {
                notNear.first = std::to_string(x) + ", " + std::to_string(y) + ": " +
                                hex(frame.at(x, y)) + " where the near face alone is " + hex(near);
            }
        }
    }
    EXPECT_GT(overlap, 10000);
    EXPECT_EQ(notNear.count, 0) << "pixels; the first at " << notNear.first;
    // The far wall's inner face is lit much like the near outer face, but from another
    // place: painted over it, many of its pixels would differ.
    EXPECT_GT(farDiffers, overlap / 4) << "the far wall looks like the near face here";
}

// The scene from the four diagonals and from below the ground plane, each pixel checked
// against a ray cast through it. The depth matters: through a hole in a face the box's
// inside shows, and its faces can be lit just like the missing one.
TEST_F(ScenePicture, EverySideAndTheViewFromBelowShowTheNearestFaceAtEveryPixel) {
    struct View {
        const char* name;
        float elevation;
        float azimuth;
    };
    const View views[] = {
        {"start: +x ends, +z wall's outer face", 15, 45},
        {"+x ends, -z wall's outer face", 15, 135},
        {"-x ends, -z wall's outer face", 15, 225},
        {"-x ends, +z wall's outer face", 15, 315},
        {"from below, into the open bottoms", -60, 45},
    };
    int checkedPerFace[kFaceIds] = {};
    for (const View& view : views) {
        SCOPED_TRACE(view.name);
        camera.elevation = view.elevation;
        camera.azimuth = view.azimuth;
        updateView();
        renderFrame();
        const Mismatches wrong = checkAgainstRayCast(checkedPerFace);
        EXPECT_EQ(wrong.count, 0) << "pixels; the first at " << wrong.first;
    }
    // Every face of both walls was looked at, from outside or (from below) from inside.
    for (int face = 0; face < kFaceIds; ++face) {
        if (face % 6 != 2) {  // the open bottoms
            EXPECT_GT(checkedPerFace[face], 200) << "face " << face;
        }
    }
}

}  // namespace

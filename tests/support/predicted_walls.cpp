// The independent prediction of where the walls show, and the box they fill in a picture.
#include "support/predicted_walls.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Predicts, apart from the viewer, where the walls land in a window, and checks a captured picture
// against that. The predictions start in cameraFor, which turns an orbit and a window size into an
// eye, three perpendicular unit axes and a field of view. From there project takes world points to
// pixels, and castRay goes the other way, from a pixel into the world. Captures are reduced by
// observedWalls to the same inclusive pixel Box that predictedBoxes returns, so near can compare
// the two. Nothing is kept between calls.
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

// The camera's frame and field of view, from the orbit and the window size.
struct Camera {
    Point eye, forward, side, up;
    double tanHalf, aspect;
};

// Builds the axes from the eye, which looks at the origin: kStart puts it at about (204.9, 77.6,
// 204.9). The distance must not be 0 and the elevation must stay short of 90 degrees either way,
// or unit would have next to nothing to normalise.
Camera cameraFor(Orbit orbit, int width, int height) {
    const double toRadians = std::acos(-1.0) / 180;
    const double e = orbit.elevation * toRadians, a = orbit.azimuth * toRadians;
    Camera c{};
    c.eye = {orbit.distance * std::sin(a) * std::cos(e), orbit.distance * std::sin(e),
             orbit.distance * std::cos(a) * std::cos(e)};
    c.forward = unit(minus({0, 0, 0}, c.eye));
    c.side = unit(cross(c.forward, {0, 1, 0}));
    // Already of length 1, being the cross product of two perpendicular unit vectors.
    c.up = cross(c.side, c.forward);
    // Growing the tangent with the height keeps the scale in pixels fixed: at depth d one world
    // unit spans about 1467 / d pixels, whatever the window's size.
    c.tanHalf = std::tan(15 * toRadians) * height / 786;
    c.aspect = static_cast<double>(width) / height;
    return c;
}

// Perspective division gives -1 to 1 across the window, then pixels; y is flipped because rows
// count from the top. The origin lands at (width / 2, height / 2). Nothing is clipped, so the
// point must lie in front of the eye, where the depth is positive.
PixelPoint project(const Camera& c, int width, int height, Point world) {
    const Point p = minus(world, c.eye);
    const double depth = dot(p, c.forward);
    return {(dot(p, c.side) / (depth * c.tanHalf * c.aspect) + 1) / 2 * width,
            (1 - dot(p, c.up) / (depth * c.tanHalf)) / 2 * height};
}

}  // namespace

// The order matters to castRay's numbering: faces 0 to 5 belong to the wall at positive z, 6 to 11
// to the other.
const WorldBox kWallBoxes[2] = {
    {{-50, 0, 7.5}, {50, 12, 9.5}},
    {{-50, 0, -9.5}, {50, 12, -7.5}},
};

// A cube of side 2 has squares = 12, so its scale is 50 / 1.732 = 28.87 and it comes out from
// -28.87 to 28.87 on each axis. The box needs some extent, or the scale divides by zero.
WorldBox fittedBox(const WorldBox& box) {
    double squares = 0;
    for (int a = 0; a < 3; ++a) squares += (box.high[a] - box.low[a]) * (box.high[a] - box.low[a]);
    const double scale = 50 / (std::sqrt(squares) / 2);
    WorldBox fitted{};
    for (int a = 0; a < 3; ++a) {
        const double half = (box.high[a] - box.low[a]) / 2 * scale;
        fitted.low[a] = -half;
        fitted.high[a] = half;
    }
    return fitted;
}

std::ostream& operator<<(std::ostream& out, const Box& b) {
    return out << "[" << b.left << ".." << b.right << "] x [" << b.top << ".." << b.bottom << "]";
}

bool near(const Box& a, const Box& b) {
    return !a.empty() && !b.empty() && std::abs(a.left - b.left) <= kEdgeTolerance &&
           std::abs(a.right - b.right) <= kEdgeTolerance &&
           std::abs(a.top - b.top) <= kEdgeTolerance &&
           std::abs(a.bottom - b.bottom) <= kEdgeTolerance;
}

// The bounds of the projected corners bound the whole box, provided each corner is in front of the
// eye. Edges from 99.6 to 200.4 give pixels 100 to 199, whose centres are 100.5 and 199.5. Corners
// outside the window are not cut off at its edge, unlike what a capture shows.
Box predictedBoxes(Orbit orbit, int width, int height, const WorldBox* boxes, int count) {
    const Camera c = cameraFor(orbit, width, height);
    double left = width, right = 0, top = height, bottom = 0;
    for (int b = 0; b < count; ++b) {
        // The bits of corner choose the high end for x, y and z: corner 5 is high x, low y, high
        // z.
        for (int corner = 0; corner < 8; ++corner) {
            const PixelPoint p = project(c, width, height,
                                         {(corner & 1) != 0 ? boxes[b].high[0] : boxes[b].low[0],
                                          (corner & 2) != 0 ? boxes[b].high[1] : boxes[b].low[1],
                                          (corner & 4) != 0 ? boxes[b].high[2] : boxes[b].low[2]});
            left = std::min(left, p.x);
            right = std::max(right, p.x);
            top = std::min(top, p.y);
            bottom = std::max(bottom, p.y);
        }
    }
    // A pixel is drawn when its centre lies inside.
    return {static_cast<int>(std::lround(left)), static_cast<int>(std::lround(top)),
            static_cast<int>(std::lround(right)) - 1, static_cast<int>(std::lround(bottom)) - 1};
}

Box predictedWalls(Orbit orbit, int width, int height) {
    return predictedBoxes(orbit, width, height, kWallBoxes, 2);
}

PixelPoint predictedPixel(Orbit orbit, int width, int height, double x, double y, double z) {
    return project(cameraFor(orbit, width, height), width, height, {x, y, z});
}

WorldPoint predictedEye(Orbit orbit) {
    const Point eye = cameraFor(orbit, 1, 1).eye;
    return {eye.x, eye.y, eye.z};
}

PredictedHit castRay(Orbit orbit, int width, int height, double x, double y, const WorldBox* boxes,
                     int count) {
    const Camera c = cameraFor(orbit, width, height);
    // Undoes project's mapping: the window's centre gives 0 for both offsets, and so a ray
    // straight along forward.
    const double sideways = (2 * x / width - 1) * c.tanHalf * c.aspect;
    const double upwards = (1 - 2 * y / height) * c.tanHalf;
    // One unit along the viewing direction per unit of the ray's parameter: it is the depth.
    const double direction[3] = {c.forward.x + sideways * c.side.x + upwards * c.up.x,
                                 c.forward.y + sideways * c.side.y + upwards * c.up.y,
                                 c.forward.z + sideways * c.side.z + upwards * c.up.z};
    const double origin[3] = {c.eye.x, c.eye.y, c.eye.z};
    PredictedHit nearest = {kNoFace, INFINITY};
    for (int b = 0; b < count; ++b) {
        for (int axis = 0; axis < 3; ++axis) {
            for (int side = 0; side < 2; ++side) {
                const double plane = side == 0 ? boxes[b].low[axis] : boxes[b].high[axis];
                const double t = (plane - origin[axis]) / direction[axis];
                // Written as !(t > 0) so that the NaN of 0 / 0, from a ray lying in the plane, is
                // skipped too; an infinite t fails the second test. On equal depths the face tried
                // first stays.
                if (!(t > 0) || t >= nearest.depth) continue;  // behind, parallel or farther
                bool inside = true;
                for (int other = 0; other < 3; ++other) {
                    const double at = origin[other] + t * direction[other];
                    // The face's own axis is not tested, since rounding could put the hit just off
                    // the plane it was computed from.
                    inside = inside && (other == axis ||
                                        (at >= boxes[b].low[other] && at <= boxes[b].high[other]));
                }
                // Box 1, axis 2 (z), side 0 gives face 10, the plane z = -9.5.
                if (inside) nearest = {6 * b + 2 * axis + side, t};
            }
        }
    }
    return nearest;
}

Box observedWalls(const Picture& picture) {
    // Starts inside out, so a picture of nothing but background returns an empty box, which near
    // refuses.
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

// The colour must match exactly, so a blended edge pixel fails the picture. The position is judged
// by the outer bounds alone.
bool showsFlatWalls(const Picture& p, std::uint32_t rgb, Orbit orbit, int width, int height) {
    return p.width == width && p.height == height &&
           std::all_of(p.pixels.begin(), p.pixels.end(),
                       [&](std::uint32_t c) { return c == rgb || isBackground(c); }) &&
           near(observedWalls(p), predictedWalls(orbit, width, height));
}

std::string flatFragment(std::uint32_t rgb) {
    char text[160];
    // The integer division makes 255 into 1 and anything less into 0: 0xFF0000 gives vec4(1.0,
    // 0.0, 0.0, 1.0).
    std::snprintf(text, sizeof text,
                  "#version 450 core\nout vec4 fragColour;\n"
                  "void main() { fragColour = vec4(%d.0, %d.0, %d.0, 1.0); }\n",
                  redOf(rgb) / 255, greenOf(rgb) / 255, blueOf(rgb) / 255);
    return text;
}

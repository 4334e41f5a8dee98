// The independent prediction of where the walls show, and the box they fill in a picture.
#include "support/predicted_walls.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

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

}  // namespace

std::ostream& operator<<(std::ostream& out, const Box& b) {
    return out << "[" << b.left << ".." << b.right << "] x [" << b.top << ".." << b.bottom << "]";
}

bool near(const Box& a, const Box& b) {
    return !a.empty() && !b.empty() && std::abs(a.left - b.left) <= kEdgeTolerance &&
           std::abs(a.right - b.right) <= kEdgeTolerance &&
           std::abs(a.top - b.top) <= kEdgeTolerance &&
           std::abs(a.bottom - b.bottom) <= kEdgeTolerance;
}

namespace {

// The orbit camera's eye and axes, and the scale of its picture.
struct Camera {
    Point eye, forward, side, up;
    double tanHalf, aspect;
};

Camera cameraOf(Orbit orbit, int width, int height) {
    const double toRadians = std::acos(-1.0) / 180;
    const double e = orbit.elevation * toRadians, a = orbit.azimuth * toRadians;
    Camera c;
    c.eye = {orbit.distance * std::sin(a) * std::cos(e), orbit.distance * std::sin(e),
             orbit.distance * std::cos(a) * std::cos(e)};
    c.forward = unit(minus({0, 0, 0}, c.eye));
    c.side = unit(cross(c.forward, {0, 1, 0}));
    c.up = cross(c.side, c.forward);
    c.tanHalf = std::tan(15 * toRadians) * height / 786;
    c.aspect = static_cast<double>(width) / height;
    return c;
}

PixelPoint project(const Camera& c, int width, int height, Point world) {
    const Point p = minus(world, c.eye);
    const double depth = dot(p, c.forward);
    return {(dot(p, c.side) / (depth * c.tanHalf * c.aspect) + 1) / 2 * width,
            (1 - dot(p, c.up) / (depth * c.tanHalf)) / 2 * height};
}

}  // namespace

PixelPoint predictedPixel(Orbit orbit, int width, int height, double x, double y, double z) {
    return project(cameraOf(orbit, width, height), width, height, {x, y, z});
}

WorldPoint predictedEye(Orbit orbit) {
    const Point eye = cameraOf(orbit, 1, 1).eye;
    return {eye.x, eye.y, eye.z};
}

Box predictedWalls(Orbit orbit, int width, int height) {
    const Camera camera = cameraOf(orbit, width, height);
    double left = width, right = 0, top = height, bottom = 0;
    // 100 x 12 x 2 boxes: x from -50 to 50, y from 0 to 12, z 7.5 to 9.5 and mirrored.
    for (double x : {-50.0, 50.0}) {
        for (double y : {0.0, 12.0}) {
            for (double z : {7.5, 9.5, -7.5, -9.5}) {
                const PixelPoint p = project(camera, width, height, {x, y, z});
                left = std::min(left, p.x);
                right = std::max(right, p.x);
                top = std::min(top, p.y);
                bottom = std::max(bottom, p.y);
            }
        }
    }
    // A pixel is drawn when its centre lies inside.
    return {static_cast<int>(std::lround(left)), static_cast<int>(std::lround(top)),
            static_cast<int>(std::lround(right)) - 1, static_cast<int>(std::lround(bottom)) - 1};
}

Box observedWalls(const Picture& picture) {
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

bool showsFlatWalls(const Picture& p, std::uint32_t rgb, Orbit orbit, int width, int height) {
    return p.width == width && p.height == height &&
           std::all_of(p.pixels.begin(), p.pixels.end(),
                       [&](std::uint32_t c) { return c == rgb || isBackground(c); }) &&
           near(observedWalls(p), predictedWalls(orbit, width, height));
}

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

Box predictedWalls(Orbit orbit, int width, int height) {
    const double toRadians = std::acos(-1.0) / 180;
    const double e = orbit.elevation * toRadians, a = orbit.azimuth * toRadians;
    const Point eye = {orbit.distance * std::sin(a) * std::cos(e), orbit.distance * std::sin(e),
                       orbit.distance * std::cos(a) * std::cos(e)};
    const Point forward = unit(minus({0, 0, 0}, eye));
    const Point side = unit(cross(forward, {0, 1, 0}));
    const Point up = cross(side, forward);
    const double tanHalf = std::tan(15 * toRadians) * height / 786;
    const double aspect = static_cast<double>(width) / height;

    double left = width, right = 0, top = height, bottom = 0;
    // 100 x 12 x 2 boxes: x from -50 to 50, y from 0 to 12, z 7.5 to 9.5 and mirrored.
    for (double x : {-50.0, 50.0}) {
        for (double y : {0.0, 12.0}) {
            for (double z : {7.5, 9.5, -7.5, -9.5}) {
                const Point p = minus({x, y, z}, eye);
                const double depth = dot(p, forward);
                const double px = (dot(p, side) / (depth * tanHalf * aspect) + 1) / 2 * width;
                const double py = (1 - dot(p, up) / (depth * tanHalf)) / 2 * height;
                left = std::min(left, px);
                right = std::max(right, px);
                top = std::min(top, py);
                bottom = std::max(bottom, py);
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

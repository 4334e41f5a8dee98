// Where an orbit camera puts the walls in the window, computed independently of the viewer,
// and where they show in a captured picture.
#pragma once

#include "support/picture.hpp"

#include <cstdint>
#include <ostream>
#include <string>

// How far an edge of the walls may lie from its predicted place: rasterisation rules, and
// the viewer's single precision against the double precision here.
constexpr int kEdgeTolerance = 2;

// The camera in the viewer's terms: degrees, world units.
struct Orbit {
    double elevation, azimuth, distance;
};
constexpr Orbit kStart = {15, 45, 300};

// Inclusive pixel bounds, from the top-left corner; empty when right < left.
struct Box {
    int left = 0, top = 0, right = -1, bottom = -1;
    bool empty() const { return right < left; }
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
};

std::ostream& operator<<(std::ostream& out, const Box& b);

// Both boxes hold pixels, and their edges lie within kEdgeTolerance of each other.
bool near(const Box& a, const Box& b);

// An axis-aligned box in world coordinates.
struct WorldBox {
    double low[3], high[3];
};

// The walls: 100 x 12 x 2 boxes, x from -50 to 50, y from 0 to 12, z from 7.5 to 9.5 and
// mirrored.
extern const WorldBox kWallBoxes[2];

// The box from low to high as the viewer fits a model: centred on the origin and scaled
// uniformly so that the sphere round it (its radius half the box's diagonal) has radius 50.
WorldBox fittedBox(const WorldBox& box);

// Where the boxes' corners land for a width x height window: a camera on a sphere round
// the origin, looking at it with +y up, computed afresh in double precision. The field of
// view is 30 degrees at the start height of 786 and its half-angle tangent follows the
// height (the resize rule), so this holds after resizes from the start size.
Box predictedBoxes(Orbit orbit, int width, int height, const WorldBox* boxes, int count);
Box predictedWalls(Orbit orbit, int width, int height);

// Where the orbit camera puts a world point in a width x height window, in pixels from the
// top-left corner (fractional; the pixel is the floor of each), computed as for
// predictedWalls.
struct PixelPoint {
    double x, y;
};
PixelPoint predictedPixel(Orbit orbit, int width, int height, double x, double y, double z);

// The eye of the orbit camera, world coordinates.
struct WorldPoint {
    double x, y, z;
};
WorldPoint predictedEye(Orbit orbit);

// What that camera's ray through a window point (pixels from the top-left corner,
// fractional) meets first among the boxes: the face, numbered 6 * box + 2 * axis + side
// (side 0 at the low end of the axis, 1 at the high end), or kNoFace; and its depth along
// the viewing direction, world units. Faces seen from inside count too.
constexpr int kNoFace = -1;
struct PredictedHit {
    int face;
    double depth;
};
PredictedHit castRay(Orbit orbit, int width, int height, double x, double y, const WorldBox* boxes,
                     int count);

// The smallest box holding every pixel that is not background.
Box observedWalls(const Picture& picture);

// A fragment shader that paints the walls one flat colour, 0xRRGGBB with each channel 0
// or 0xFF, so the pixels come out exact.
std::string flatFragment(std::uint32_t rgb);

// A picture of width x height whose pixels are each background or `rgb`, with the others
// where `orbit` puts the walls.
bool showsFlatWalls(const Picture& p, std::uint32_t rgb, Orbit orbit, int width, int height);

// A model's triangles as the viewer draws them, and the checks they pass before OpenGL sees them.
#pragma once

#include "scene/walls.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// The colour of a model's vertices where the file gives none: the walls' gray.
constexpr Vec3 kPlainGray = {0.6f, 0.6f, 0.6f};

// When each step of one import happened, in nanoseconds of CLOCK_MONOTONIC (one clock for
// the whole machine, so the importer's stamps and the viewer's compare). Zero where a step
// did not run. Only the benchmark reads them.
struct ImportTimes {
    std::int64_t spawned = 0;      // viewer: just before posix_spawn
    std::int64_t started = 0;      // importer: entering its import mode, after exec and linking
    std::int64_t parsed = 0;       // importer: assimp's parse, triangulation and flattening done
    std::int64_t normalsMade = 0;  // importer: normals generated where the file had none
    std::int64_t joined = 0;       // importer: identical vertices joined
    std::int64_t sending = 0;      // importer: its own checks done, about to write
    std::int64_t received = 0;     // viewer: the arrays' last byte read
    std::int64_t reaped = 0;       // viewer: the stream's end seen and the exit status collected
    std::int64_t checked = 0;      // viewer: checkMesh done
    long importerPeakKiB = 0;      // the importer's peak resident memory (wait4's ru_maxrss)
};

// Triangles as 32-bit indices into vertices of the walls' 36-byte layout. The arrays are
// allocated once at their final size and filled in place; nothing else holds a copy.
struct ModelMesh {
    std::unique_ptr<Vertex[]> vertices;
    std::size_t vertexCount = 0;
    std::unique_ptr<std::uint32_t[]> indices;
    std::size_t indexCount = 0;  // three per triangle
    // The box round the vertices the triangles use, object coordinates; set by checkMesh.
    Vec3 boundsMin = {0, 0, 0};
    Vec3 boundsMax = {0, 0, 0};
    ImportTimes times;
};

// Whether the triangle has an area: its edges' cross product, in double precision, is not
// zero. The importer drops triangles without one and the viewer's check asks for at least one
// with one, by this one test.
bool triangleHasArea(Vec3 a, Vec3 b, Vec3 c);

// The checks every mesh passes before it is drawn, in this order: the index count is a
// whole number of triangles and every index names a vertex (else *malformed is set), every
// value is finite, there is a triangle, the triangles' vertices are not all at one point,
// one triangle has an area, and the fit's scale is a float. Sets *low and *high to the box
// round the vertices the triangles use. On failure writes the reason, in the user's words,
// to whyNot and returns false; *malformed says whether the importer's output, not the
// model, was wrong.
bool checkArrays(const Vertex* vertices, std::size_t vertexCount, const std::uint32_t* indices,
                 std::size_t indexCount, Vec3* low, Vec3* high, std::string* whyNot,
                 bool* malformed);

// checkArrays on the mesh's own arrays, into its bounds.
bool checkMesh(ModelMesh* mesh, std::string* whyNot, bool* malformed);

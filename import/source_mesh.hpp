// One mesh of a model file as a reader gives it to the importer: strided views of its
// vertices' attributes and its triangles, whichever reader (assimp's, or the importer's own
// for PLY and STL) parsed the file.
#pragma once

#include "math/linalg.hpp"

#include <cstddef>
#include <cstdint>

// Whether a material's diffuse colour is one of assimp's made up for a file that has none:
// white or 0.6 gray, by format. Such a colour counts as none.
inline bool isMadeUpColour(float r, float g, float b) {
    return r == g && g == b && (r == 1.0f || r == 0.6f);
}

// The floats of one attribute: vertex v's first float at data + v * stride.
struct FloatView {
    const float* data = nullptr;
    std::size_t stride = 0;  // floats from one vertex to the next
    bool given() const { return data != nullptr; }
    const float* operator[](std::size_t v) const { return data + v * stride; }
};

struct SourceMesh {
    std::size_t vertexCount = 0;
    // x, y, z of each vertex, `positionStride` floats apart. Writable: the fit moves and
    // scales them in place, before anything else reads them.
    float* positions = nullptr;
    std::size_t positionStride = 3;
    FloatView normals;     // x, y, z; not given where the file has none
    FloatView colours;     // r, g, b (the file's first vertex colours); not given: `colour`
    FloatView uvs;         // u, v (the first texture coordinates), OpenGL's v
    FloatView tangents;    // x, y, z, with `bitangents`: glTF's TANGENT, as assimp gives it
    FloatView bitangents;  // x, y, z
    // Three vertex indices a triangle, as the file gives them: unchecked.
    const std::uint32_t* triangles = nullptr;
    std::size_t triangleCount = 0;
    // Every vertex's colour where `colours` is not given: the material's, else the walls'.
    Vec3 colour = {0.6f, 0.6f, 0.6f};
    unsigned material = 0;  // the file's material index

    Vec3 position(std::size_t v) const {
        const float* p = positions + v * positionStride;
        return {p[0], p[1], p[2]};
    }
};

// The importer's geometry: from the meshes a reader gave to the arrays it sends. The fit,
// the triangles kept, inward winding turned outward, normals at 60 degrees, corners joined
// into vertices and tangents, the costly steps on all cores in chunks of a fixed size.
#pragma once

#include "import/model_mesh.hpp"
#include "import/source_mesh.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// An allocator whose resize leaves new elements uninitialised: every array here is written
// whole right after it grows, and zeroing a hundred megabytes first would cost as much.
template <typename T>
struct Uninitialised : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = Uninitialised<U>;
    };
    Uninitialised() = default;
    template <typename U>
    explicit Uninitialised(const Uninitialised<U>& /*other*/) {}
    template <typename U>
    void construct(U* at) {
        ::new (static_cast<void*>(at)) U;
    }
    template <typename U, typename... Args>
    void construct(U* at, Args&&... args) {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
};
template <typename T>
using Array = std::vector<T, Uninitialised<T>>;

// Where one mesh's triangles landed in the index array: in the first part (meshes whose
// vertices are made, or kept as the file shares them) or in the second (meshes that bring
// their own normals on unshared corners, joined all at once at the end).
struct MeshIndices {
    int part = 0;
    std::size_t first = 0, count = 0;
};

// The vertices come in blocks, sent one after the other as they stand: one for each chunk
// of positions of the meshes whose normals were made, then one for all the others.
struct ModelArrays {
    std::vector<Array<ModelVertex>> blocks;
    std::size_t vertexCount = 0;  // in all the blocks
    Array<std::uint32_t> indices;
    std::vector<MeshIndices> meshes;  // one for each source mesh, in their order
};

// Why the meshes cannot be drawn, before anything is built: a value that is not finite, no
// triangle at all, or every vertex of every triangle at one point. Empty when they can.
std::string emptyReason(const std::vector<SourceMesh>& meshes);

// The fit, made here in double precision, so that the viewer's own fit of what arrives is
// close to the identity and its model and normal matrices stay well-conditioned whatever
// the file's size (1e-30 units or 1e38): every position is moved and scaled so that the box
// round the triangles' vertices (all meshes together) is centred on the origin and the
// sphere round that box has radius kFitRadius. A vertex no triangle uses may land outside
// the floats; it is kept at the largest float of its sign.
void fitPositions(std::vector<SourceMesh>* meshes);

// The arrays to send, from fitted meshes:
// - Meshes without normals get them: at each position (the same point, bit for bit, shared
//   or repeated), each corner takes the sum of the area-weighted normals of the triangles
//   there that bend from its own by at most 60 degrees, made unit. A mesh that is closed
//   (every edge shared by two triangles, in opposite directions) with a negative signed
//   volume winds inward: its triangles are turned first, so that its normals point out.
//   Corners at a position with the same attributes, bit for bit, become one vertex.
// - Meshes that bring normals keep the file's sharing when every mesh shares its vertices;
//   otherwise their corners are joined wherever all five attributes agree.
// - Tangents are the file's, else made from the texture coordinates (see makeTangents in
//   model_build.cpp), else any unit vector orthogonal to the normal, w = 1.
// The same meshes give the same arrays, bit for bit, whatever the number of cores.
// `releaseSource` is called once, when the meshes are no longer read (before the last
// join), so that their storage can go first; out->meshes then hold their final places.
void buildArrays(const std::vector<SourceMesh>& meshes, ModelArrays* out,
                 const std::function<void()>& releaseSource);

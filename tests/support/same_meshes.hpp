// The readers' tests' comparison of two readers' meshes: the same values, bit for bit.
#pragma once

#include "import/source_mesh.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// Whether two views hold the same floats for every vertex, bit for bit.
inline void expectSameFloats(const FloatView& a, const FloatView& b, std::size_t vertices,
                             int width, const char* what) {
    // An attribute absent from both meshes counts as the same; one absent from a single mesh
    // fails.
    ASSERT_EQ(a.given(), b.given()) << what;
    if (!a.given()) return;
    for (std::size_t v = 0; v < vertices; ++v) {
        // Comparing bytes tells 0 from -0 and lets NaNs of the same bits match.
        ASSERT_EQ(std::memcmp(a[v], b[v], width * sizeof(float)), 0) << what << " of vertex " << v;
    }
}

// The ASSERTs on counts come before the reads they bound, as the loops use a's counts for both
// meshes. An ASSERT failing inside expectSameFloats leaves only that helper, so the remaining
// attributes are still compared.
inline void expectSameMeshes(const std::vector<SourceMesh>& ours,
                             const std::vector<SourceMesh>& theirs) {
    ASSERT_EQ(ours.size(), theirs.size());
    for (std::size_t m = 0; m < ours.size(); ++m) {
        SCOPED_TRACE("mesh " + std::to_string(m));
        const SourceMesh &a = ours[m], &b = theirs[m];
        ASSERT_EQ(a.vertexCount, b.vertexCount);
        expectSameFloats({a.positions, a.positionStride}, {b.positions, b.positionStride},
                         a.vertexCount, 3, "position");
        expectSameFloats(a.normals, b.normals, a.vertexCount, 3, "normal");
        expectSameFloats(a.colours, b.colours, a.vertexCount, 3, "colour");
        expectSameFloats(a.uvs, b.uvs, a.vertexCount, 2, "texture coordinate");
        ASSERT_EQ(a.triangleCount, b.triangleCount);
        EXPECT_TRUE(std::equal(a.triangles, a.triangles + 3 * a.triangleCount, b.triangles));
        // Compared by value, unlike the vertex floats: 0 equals -0 here, and a NaN fails.
        EXPECT_TRUE(a.colour.x == b.colour.x && a.colour.y == b.colour.y &&
                    a.colour.z == b.colour.z);
        EXPECT_EQ(a.material, b.material);
    }
}

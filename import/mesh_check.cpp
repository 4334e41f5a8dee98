// The checks a model's arrays pass in the viewer once it has received them, trusting none of
// what the importer sent.
#include "import/model_mesh.hpp"

#include <algorithm>
#include <cmath>

bool triangleHasArea(Vec3 a, Vec3 b, Vec3 c) {
    const double ux = double{b.x} - a.x, uy = double{b.y} - a.y, uz = double{b.z} - a.z;
    const double vx = double{c.x} - a.x, vy = double{c.y} - a.y, vz = double{c.z} - a.z;
    const double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
    return nx != 0 || ny != 0 || nz != 0;
}

namespace {

bool finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

bool refuse(std::string* whyNot, bool* malformed, bool byImporter, const char* reason) {
    *whyNot = reason;
    *malformed = byImporter;
    return false;
}

}  // namespace

bool checkArrays(const Vertex* vertices, std::size_t vertexCount, const std::uint32_t* indices,
                 std::size_t indexCount, Vec3* low, Vec3* high, std::string* whyNot,
                 bool* malformed) {
    if (indexCount % 3 != 0) {
        return refuse(whyNot, malformed, true, "the index count is not a multiple of three");
    }
    if ((indexCount > 0 && indices == nullptr) || (vertexCount > 0 && vertices == nullptr)) {
        return refuse(whyNot, malformed, true, "an array is missing");
    }
    // Every index first, so that nothing below reads outside the vertices.
    for (std::size_t i = 0; i < indexCount; ++i) {
        if (indices[i] >= vertexCount) {
            return refuse(whyNot, malformed, true, "an index names no vertex");
        }
    }
    for (std::size_t v = 0; v < vertexCount; ++v) {
        if (!finite(vertices[v].position) || !finite(vertices[v].normal)) {
            return refuse(whyNot, malformed, false,
                          "it has a coordinate that is not a finite number");
        }
        if (!finite(vertices[v].colour)) {
            return refuse(whyNot, malformed, false, "it has a colour that is not a finite number");
        }
    }
    if (indexCount == 0) {
        return refuse(whyNot, malformed, false, "it has no triangles");
    }
    Vec3 lo = vertices[indices[0]].position, hi = lo;
    for (std::size_t i = 1; i < indexCount; ++i) {
        const Vec3 p = vertices[indices[i]].position;
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    if (lo.x == hi.x && lo.y == hi.y && lo.z == hi.z) {
        return refuse(whyNot, malformed, false, "all its vertices are at one point");
    }
    bool anyArea = false;
    for (std::size_t t = 0; t < indexCount && !anyArea; t += 3) {
        anyArea = triangleHasArea(vertices[indices[t]].position, vertices[indices[t + 1]].position,
                                  vertices[indices[t + 2]].position);
    }
    if (!anyArea) {
        return refuse(whyNot, malformed, false, "none of its triangles has any area");
    }
    // The fit scales the longest side to 100 units; that scale must be a float, and so
    // must every side (a side of 2e38 units is finite at both ends but not as a length).
    const double longest =
        std::max({double{hi.x} - lo.x, double{hi.y} - lo.y, double{hi.z} - lo.z});
    const double scale = 100.0 / longest;
    if (!(longest <= 3e38 && scale <= 3e38 && scale >= 1e-37)) {
        return refuse(whyNot, malformed, false, "it is too large or too small to be fitted");
    }
    *low = lo;
    *high = hi;
    return true;
}

bool checkMesh(ModelMesh* mesh, std::string* whyNot, bool* malformed) {
    return checkArrays(mesh->vertices.get(), mesh->vertexCount, mesh->indices.get(),
                       mesh->indexCount, &mesh->boundsMin, &mesh->boundsMax, whyNot, malformed);
}

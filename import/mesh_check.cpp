// The checks a model's arrays and materials pass in the viewer once it has received them,
// trusting none of what the importer sent; and where a model's textures are.
#include "import/model_mesh.hpp"

#include "import/parallel.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

bool triangleHasArea(Vec3 a, Vec3 b, Vec3 c) {
    const double ux = double{b.x} - a.x, uy = double{b.y} - a.y, uz = double{b.z} - a.z;
    const double vx = double{c.x} - a.x, vy = double{c.y} - a.y, vz = double{c.z} - a.z;
    const double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
    return nx != 0 || ny != 0 || nz != 0;
}

ModelFit fitOf(Vec3 low, Vec3 high) {
    const double dx = double{high.x} - low.x, dy = double{high.y} - low.y,
                 dz = double{high.z} - low.z;
    const double radius = std::sqrt(dx * dx + dy * dy + dz * dz) / 2;
    return {{static_cast<float>((double{low.x} + high.x) / 2),
             static_cast<float>((double{low.y} + high.y) / 2),
             static_cast<float>((double{low.z} + high.z) / 2)},
            kFitRadius / radius};
}

bool isEmbeddedTexture(const std::string& name) {
    return name.size() > 1 && name[0] == '*' &&
           name.find_first_not_of("0123456789", 1) == std::string::npos;
}

std::string texturePath(const std::string& modelFile, const std::string& name) {
    if (!name.empty() && name[0] == '/') return name;
    const std::size_t slash = modelFile.rfind('/');
    return slash == std::string::npos ? name : modelFile.substr(0, slash + 1) + name;
}

namespace {

bool finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// A unit vector (to float rounding) with a handedness of exactly +1 or -1.
bool isTangent(const float (&t)[4]) {
    const double l = std::sqrt(double{t[0]} * t[0] + double{t[1]} * t[1] + double{t[2]} * t[2]);
    return std::fabs(l - 1) < 1e-3 && (t[3] == 1.0f || t[3] == -1.0f);
}

// Sampling modes OpenGL takes: 0 for the viewer's own, else a wrap or filter value.
bool knownModes(const SamplerModes& m) {
    const auto wrap = [](std::uint32_t w) {
        return w == 0 || w == 0x2901 || w == 0x812F || w == 0x8370;  // repeat, clamp, mirror
    };
    const auto magnify = [](std::uint32_t f) { return f == 0 || f == 0x2600 || f == 0x2601; };
    // GL_NEAREST, GL_LINEAR and the four mipmap filters from 0x2700 to 0x2703.
    const auto minify = [&](std::uint32_t f) { return magnify(f) || (f >= 0x2700 && f <= 0x2703); };
    return wrap(m.wrapS) && wrap(m.wrapT) && minify(m.minFilter) && magnify(m.magFilter);
}

bool refuse(std::string* whyNot, bool* malformed, bool byImporter, const char* reason) {
    *whyNot = reason;
    *malformed = byImporter;
    return false;
}

// Items a thread checks at a time; a model of fewer is checked on the calling thread alone.
constexpr std::size_t kItemsPerCheck = std::size_t{1} << 16;

// What is wrong with one vertex, the first of the checks it fails; null when none.
const char* vertexFault(const ModelVertex& v, bool* byImporter) {
    *byImporter = false;
    if (!finite(v.position) || !finite(v.normal)) {
        return "it has a coordinate that is not a finite number";
    }
    if (!finite(v.colour)) return "it has a colour that is not a finite number";
    if (!std::isfinite(v.uv[0]) || !std::isfinite(v.uv[1])) {
        return "it has a texture coordinate that is not a finite number";
    }
    *byImporter = true;
    if (!isTangent(v.tangent)) return "a tangent is not a unit vector with a sign";
    return nullptr;
}

// Boxes joined by std::min and std::max: a side only equal to the first's (-0 to +0) leaves
// it as it is, so the boxes of chunks joined in their order give the box of one pass.
struct Box {
    Vec3 lo, hi;
};
Box joined(const Box& a, const Box& b) {
    return {{std::min(a.lo.x, b.lo.x), std::min(a.lo.y, b.lo.y), std::min(a.lo.z, b.lo.z)},
            {std::max(a.hi.x, b.hi.x), std::max(a.hi.y, b.hi.y), std::max(a.hi.z, b.hi.z)}};
}

// The box around the positions that the indices first .. end - 1 name.
Box boxOf(const ModelVertex* vertices, const std::uint32_t* indices, std::size_t first,
          std::size_t end) {
    Box box{vertices[indices[first]].position, vertices[indices[first]].position};
    for (std::size_t i = first + 1; i < end; ++i) {
        const Vec3 p = vertices[indices[i]].position;
        box = joined(box, {p, p});
    }
    return box;
}

}  // namespace

bool checkArrays(const ModelVertex* vertices, std::size_t vertexCount, const std::uint32_t* indices,
                 std::size_t indexCount, Vec3* low, Vec3* high, std::string* whyNot,
                 bool* malformed) {
    if (indexCount % 3 != 0) {
        return refuse(whyNot, malformed, true, "the index count is not a multiple of three");
    }
    if ((indexCount > 0 && indices == nullptr) || (vertexCount > 0 && vertices == nullptr)) {
        return refuse(whyNot, malformed, true, "an array is missing");
    }
    // On all cores, chunk by chunk, each chunk's finding kept in its place and the first
    // chunk's that has one taken: the same finding as one pass from the start.
    // Every index first, so that nothing below reads outside the vertices; a chunk whose
    // indices all name vertices gives the box round them at once, while its indices are in
    // the cache. The box counts only once the vertices have passed too.
    const std::size_t indexChunks = chunkCount(indexCount, kItemsPerCheck);
    std::vector<char> outside(indexChunks, 0);
    std::vector<Box> boxes(indexChunks);
    forEachRange(indexCount, kItemsPerCheck, [&](std::size_t first, std::size_t end) {
        std::uint32_t largest = 0;
        for (std::size_t i = first; i < end; ++i) largest = std::max(largest, indices[i]);
        const std::size_t chunk = first / kItemsPerCheck;
        outside[chunk] = largest >= vertexCount ? 1 : 0;
        if (outside[chunk] == 0) boxes[chunk] = boxOf(vertices, indices, first, end);
    });
    if (std::find(outside.begin(), outside.end(), 1) != outside.end()) {
        return refuse(whyNot, malformed, true, "an index names no vertex");
    }
    struct Fault {
        const char* reason = nullptr;
        bool byImporter = false;
    };
    std::vector<Fault> faults(chunkCount(vertexCount, kItemsPerCheck));
    forEachRange(vertexCount, kItemsPerCheck, [&](std::size_t first, std::size_t end) {
        Fault& fault = faults[first / kItemsPerCheck];
        for (std::size_t v = first; v < end && fault.reason == nullptr; ++v) {
            fault.reason = vertexFault(vertices[v], &fault.byImporter);
        }
    });
    for (const Fault& fault : faults) {
        if (fault.reason != nullptr)
            return refuse(whyNot, malformed, fault.byImporter, fault.reason);
    }
    if (indexCount == 0) {
        return refuse(whyNot, malformed, false, "it has no triangles");
    }
    Box box = boxes[0];
    for (std::size_t c = 1; c < indexChunks; ++c) box = joined(box, boxes[c]);
    const Vec3 lo = box.lo, hi = box.hi;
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
    // The normal matrix of a scale s has entries 1 / s, computed from cofactors of s^2 and a
    // determinant of s^3 in float: within these bounds all stay far from the floats' ends.
    const double scale = fitOf(lo, hi).scale;
    if (!(scale >= 1e-12 && scale <= 1e12)) {
        return refuse(whyNot, malformed, false, "it is too large or too small to be fitted");
    }
    *low = lo;
    *high = hi;
    return true;
}

bool checkMesh(ModelMesh* mesh, std::string* whyNot, bool* malformed) {
    if (!checkArrays(mesh->vertices, mesh->vertexCount, mesh->indices, mesh->indexCount,
                     &mesh->boundsMin, &mesh->boundsMax, whyNot, malformed)) {
        return false;
    }
    if (mesh->materialCount == 0 || mesh->materials == nullptr) {
        return refuse(whyNot, malformed, true, "it has no material");
    }
    std::uint64_t next = 0;
    for (std::size_t m = 0; m < mesh->materialCount; ++m) {
        const ModelMaterial& material = mesh->materials[m];
        if (material.firstIndex != next || material.indexCount == 0 ||
            material.indexCount % 3 != 0) {
            return refuse(whyNot, malformed, true, "its materials' ranges do not tile the indices");
        }
        next += material.indexCount;
        if (!std::isfinite(material.metallic) || !std::isfinite(material.roughness) ||
            !std::isfinite(material.emissive[0]) || !std::isfinite(material.emissive[1]) ||
            !std::isfinite(material.emissive[2])) {
            return refuse(whyNot, malformed, true, "a material factor is not a finite number");
        }
        for (const MaterialSlot& slot : material.slots) {
            if (slot.texture < -1 || (slot.texture >= 0 && static_cast<std::size_t>(slot.texture) >=
                                                               mesh->textures.size())) {
                return refuse(whyNot, malformed, true, "a material names no texture");
            }
            if (!knownModes(slot.modes)) {
                return refuse(whyNot, malformed, true, "a material's sampling modes are unknown");
            }
        }
    }
    if (next != mesh->indexCount) {
        return refuse(whyNot, malformed, true, "its materials' ranges do not tile the indices");
    }
    return true;
}

// The importer's geometry: the fit, kept triangles, winding, normals, joins and tangents.
#include "import/model_build.hpp"

#include "import/parallel.hpp"

#include <meshoptimizer.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <numeric>

namespace {

// Faces whose normals differ by more than this keep their own normals at a shared corner.
constexpr double kCosSmoothingAngle = 0.5;  // cos 60 degrees

// The sizes of the chunks the work is cut into: fixed, so that results never depend on the
// number of threads.
constexpr std::size_t kTrianglesPerChunk = 1 << 16;
constexpr std::size_t kVerticesPerChunk = 1 << 16;
constexpr std::size_t kPositionsPerChunk = 1 << 12;

struct Normal {
    double x, y, z;
};

Normal operator+(Normal a, Normal b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Normal operator*(Normal a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dotOf(Normal a, Normal b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Normal crossOf(Normal a, Normal b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Normal wide(const Vec3& v) { return {v.x, v.y, v.z}; }
Normal wide(const float* v) { return {v[0], v[1], v[2]}; }

Normal areaNormal(Vec3 a, Vec3 b, Vec3 c) {
    const double ux = double{b.x} - a.x, uy = double{b.y} - a.y, uz = double{b.z} - a.z;
    const double vx = double{c.x} - a.x, vy = double{c.y} - a.y, vz = double{c.z} - a.z;
    return {uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx};
}

// n over its length; the triangles kept all have an area, so n is never zero.
Normal unitOf(Normal n) {
    const double l = std::sqrt(dotOf(n, n));
    return {n.x / l, n.y / l, n.z / l};
}

// n over its length, or zero for zero.
Normal unitOrZero(Normal n) {
    const double l = std::sqrt(dotOf(n, n));
    return l > 0 ? Normal{n.x / l, n.y / l, n.z / l} : Normal{0, 0, 0};
}

bool finite(const float* v, int n) {
    for (int i = 0; i < n; ++i) {
        if (!std::isfinite(v[i])) return false;
    }
    return true;
}

// The triangle's three vertex indices, and whether they name vertices of the mesh.
bool validTriangle(const SourceMesh& mesh, std::size_t t) {
    const std::uint32_t* i = mesh.triangles + 3 * t;
    return i[0] < mesh.vertexCount && i[1] < mesh.vertexCount && i[2] < mesh.vertexCount;
}

Normal areaNormalOf(const SourceMesh& mesh, const std::uint32_t* i) {
    return areaNormal(mesh.position(i[0]), mesh.position(i[1]), mesh.position(i[2]));
}

// The triangles of a mesh that name its vertices and have an area (triangleHasArea, the
// viewer's own test), three indices each, in the file's order.
Array<std::uint32_t> keptTriangles(const SourceMesh& mesh) {
    const std::size_t chunks = chunkCount(mesh.triangleCount, kTrianglesPerChunk);
    std::vector<std::size_t> kept(chunks + 1, 0);
    const auto keeps = [&](std::size_t t) {
        const std::uint32_t* i = mesh.triangles + 3 * t;
        return validTriangle(mesh, t) &&
               triangleHasArea(mesh.position(i[0]), mesh.position(i[1]), mesh.position(i[2]));
    };
    forEachRange(mesh.triangleCount, kTrianglesPerChunk, [&](std::size_t first, std::size_t end) {
        std::size_t count = 0;
        for (std::size_t t = first; t < end; ++t) count += keeps(t);
        kept[first / kTrianglesPerChunk + 1] = count;
    });
    std::partial_sum(kept.begin(), kept.end(), kept.begin());
    Array<std::uint32_t> tri(3 * kept.back());
    forEachRange(mesh.triangleCount, kTrianglesPerChunk, [&](std::size_t first, std::size_t end) {
        std::uint32_t* to = tri.data() + 3 * kept[first / kTrianglesPerChunk];
        for (std::size_t t = first; t < end; ++t) {
            if (!keeps(t)) continue;
            std::memcpy(to, mesh.triangles + 3 * t, 3 * sizeof(std::uint32_t));
            to += 3;
        }
    });
    return tri;
}

// The tangent orthogonalised against the normal n and made unit, with the handedness that
// makes cross(n, t) * w point along `along`; false (and nothing set) when nothing of it is
// left once orthogonalised.
bool setTangent(Normal n, Normal t, Normal along, float (&tangent)[4]) {
    n = unitOrZero(n);  // a file's normals need not be unit vectors
    const double d = dotOf(n, t);
    t = {t.x - n.x * d, t.y - n.y * d, t.z - n.z * d};
    const double l = std::sqrt(dotOf(t, t));
    if (!(l > 1e-12 && std::isfinite(l))) return false;
    tangent[0] = static_cast<float>(t.x / l);
    tangent[1] = static_cast<float>(t.y / l);
    tangent[2] = static_cast<float>(t.z / l);
    tangent[3] = dotOf(crossOf(n, t), along) < 0 ? -1.0f : 1.0f;
    return true;
}

// Any unit vector orthogonal to the normal, w = 1: the axis furthest from it (x unless the
// normal is near it), orthogonalised.
void setAnyTangent(Normal normal, float (&tangent)[4]) {
    const Normal axis = std::fabs(normal.x) < 0.9 ? Normal{1, 0, 0} : Normal{0, 1, 0};
    setTangent(normal, axis, crossOf(normal, axis), tangent);
}

// A model vertex from the mesh's vertex v: its position, colour, the given normal and its
// first texture coordinates. Its tangent is the file's where the file has them (glTF
// TANGENT, which assimp gives with their bitangents), else left to be made (w = 0).
ModelVertex vertexOf(const SourceMesh& mesh, std::uint32_t v, Vec3 normal) {
    const Vec3 colour = mesh.colours.given()
                            ? Vec3{mesh.colours[v][0], mesh.colours[v][1], mesh.colours[v][2]}
                            : mesh.colour;
    ModelVertex out = {mesh.position(v), colour, normal, {0, 0}, {0, 0, 0, 0}};
    if (mesh.uvs.given()) {
        out.uv[0] = mesh.uvs[v][0];
        out.uv[1] = mesh.uvs[v][1];
    }
    if (mesh.normals.given() && mesh.tangents.given() && mesh.bitangents.given()) {
        setTangent(wide(normal), wide(mesh.tangents[v]), wide(mesh.bitangents[v]), out.tangent);
    }
    return out;
}

// Whether two vertices are the same bit for bit, as meshoptimizer compares them (so -0 and
// +0 differ, as they do in its join): all five attributes, so a seam in the UVs stays one.
bool sameBits(const ModelVertex& a, const ModelVertex& b) {
    // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison): 15 floats, no padding, by bits
    return std::memcmp(&a, &b, sizeof(ModelVertex)) == 0;
}

// A triangle's share of the tangents at its corners: the directions of increasing u and of
// increasing v in its plane, each unit and weighted by its area. Nothing when its texture
// coordinates do not span an area.
struct TangentShare {
    bool any = false;
    Normal u, v;
};

TangentShare tangentShare(const ModelVertex& a, const ModelVertex& b, const ModelVertex& c) {
    const Normal e1 = {double{b.position.x} - a.position.x, double{b.position.y} - a.position.y,
                       double{b.position.z} - a.position.z};
    const Normal e2 = {double{c.position.x} - a.position.x, double{c.position.y} - a.position.y,
                       double{c.position.z} - a.position.z};
    const double du1 = double{b.uv[0]} - a.uv[0], dv1 = double{b.uv[1]} - a.uv[1];
    const double du2 = double{c.uv[0]} - a.uv[0], dv2 = double{c.uv[1]} - a.uv[1];
    const double r = du1 * dv2 - du2 * dv1;
    if (r == 0 || !std::isfinite(r)) return {};
    const double sign = r > 0 ? 1 : -1;
    const Normal towardsU =
        unitOrZero({(e1.x * dv2 - e2.x * dv1) * sign, (e1.y * dv2 - e2.y * dv1) * sign,
                    (e1.z * dv2 - e2.z * dv1) * sign});
    const Normal towardsV =
        unitOrZero({(e2.x * du1 - e1.x * du2) * sign, (e2.y * du1 - e1.y * du2) * sign,
                    (e2.z * du1 - e1.z * du2) * sign});
    const Normal areaVector = crossOf(e1, e2);
    const double area = std::sqrt(dotOf(areaVector, areaVector));
    return {true, towardsU * area, towardsV * area};
}

// The tangent of a vertex from the sums of its triangles' shares, else any.
void finishTangent(ModelVertex* vertex, Normal u, Normal v, bool fromShares) {
    const Normal normal = wide(vertex->normal);
    if (fromShares && setTangent(normal, u, v, vertex->tangent)) return;
    setAnyTangent(normal, vertex->tangent);
}

// The tangents the file did not give (w still 0), made from the texture coordinates: each
// triangle's share summed at each of its vertices that needs one (a vertex stands for the
// corners joined into it, which share their normal: the normals' rule), in the triangles'
// order, then orthogonalised against the vertex's normal. Where that leaves nothing (no
// texture coordinates, or none that vary), any unit vector orthogonal to the normal.
// The vertices are those of one block, the first of them `base` in the index array; the
// triangles from index `from` on name no others.
void makeTangents(Array<ModelVertex>* block, std::size_t base, const Array<std::uint32_t>& indices,
                  std::size_t from, bool anyTextureCoordinates) {
    ModelVertex* v = block->data() - base;  // indexed as the index array names them
    const std::size_t n = block->size();
    std::vector<Normal> sums;  // per vertex: the u direction's sum, then the v direction's
    if (anyTextureCoordinates) {
        sums.assign(2 * n, Normal{0, 0, 0});
        const std::uint32_t* i = indices.data();
        for (std::size_t t = from; t + 2 < indices.size(); t += 3) {
            const ModelVertex &a = v[i[t]], &b = v[i[t + 1]], &c = v[i[t + 2]];
            if (a.tangent[3] != 0 && b.tangent[3] != 0 && c.tangent[3] != 0) continue;
            const TangentShare share = tangentShare(a, b, c);
            if (!share.any) continue;
            for (int k = 0; k < 3; ++k) {
                const std::size_t at = i[t + k] - base;
                if (v[i[t + k]].tangent[3] != 0) continue;
                sums[2 * at] = sums[2 * at] + share.u;
                sums[2 * at + 1] = sums[2 * at + 1] + share.v;
            }
        }
    }
    ModelVertex* w = block->data();
    forEachRange(n, kVerticesPerChunk, [&](std::size_t first, std::size_t end) {
        for (std::size_t at = first; at < end; ++at) {
            if (w[at].tangent[3] != 0) continue;
            const bool fromSums = !sums.empty();
            finishTangent(&w[at], fromSums ? sums[2 * at] : Normal{},
                          fromSums ? sums[2 * at + 1] : Normal{}, fromSums);
        }
    });
}

// A mesh's kept triangles grouped by position: every distinct position (bit for bit, so -0
// and +0 differ) has an id, the positions numbered in the order of the first vertex at each,
// and its corners (3 t + k for corner k of kept triangle t) are listed together in
// ascending order, start[p] .. start[p + 1] in cornersAt.
struct Positions {
    std::size_t count = 0;
    Array<std::uint32_t> of;  // the position id of each vertex a kept triangle names
    Array<std::uint32_t> start;
    Array<std::uint32_t> cornersAt;
};

constexpr std::uint32_t kNone = ~std::uint32_t{0};

// The steps below share arrays between threads through these: each value is written by one
// thread at a time or only ever made smaller, so that the outcome does not depend on their
// order.
std::uint32_t loadShared(const std::uint32_t* at) { return __atomic_load_n(at, __ATOMIC_RELAXED); }
// NOLINTNEXTLINE(readability-non-const-parameter): both are written, atomically and on failure
bool replaceShared(std::uint32_t* at, std::uint32_t* expected, std::uint32_t value) {
    return __atomic_compare_exchange_n(at, expected, value, false, __ATOMIC_RELAXED,
                                       __ATOMIC_RELAXED);
}
// NOLINTNEXTLINE(readability-non-const-parameter): written atomically
std::uint32_t addShared(std::uint32_t* at, std::uint32_t value) {
    return __atomic_fetch_add(at, value, __ATOMIC_RELAXED);
}

// A table of positions, open addressing: each slot ends holding the smallest vertex index
// among the vertices at its position, whichever thread came first.
class PositionTable {
public:
    explicit PositionTable(const SourceMesh& mesh) : mesh_(mesh) {
        std::size_t slotCount = 1;
        while (slotCount < 2 * mesh.vertexCount) slotCount *= 2;
        mask_ = slotCount - 1;
        slots_.resize(slotCount);
        forEachRange(slotCount, kVerticesPerChunk, [&](std::size_t first, std::size_t end) {
            std::fill(slots_.begin() + static_cast<std::ptrdiff_t>(first),
                      slots_.begin() + static_cast<std::ptrdiff_t>(end), kNone);
        });
    }

    void insert(std::uint32_t v) {
        for (std::size_t at = hash(v) & mask_;; at = (at + 1) & mask_) {
            std::uint32_t held = loadShared(&slots_[at]);
            for (;;) {
                if (held == kNone) {
                    if (replaceShared(&slots_[at], &held, v)) return;
                    continue;  // taken meanwhile: look at what took it
                }
                if (!same(held, v)) break;
                if (v >= held || replaceShared(&slots_[at], &held, v)) return;
            }
        }
    }

    // The smallest vertex index at v's position, once every vertex is in.
    std::uint32_t first(std::uint32_t v) const {
        for (std::size_t at = hash(v) & mask_;; at = (at + 1) & mask_) {
            const std::uint32_t held = slots_[at];
            if (held == v || same(held, v)) return held;
        }
    }

private:
    const float* at(std::uint32_t v) const { return mesh_.positions + v * mesh_.positionStride; }
    bool same(std::uint32_t a, std::uint32_t b) const {
        // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison): by bits, so -0 and +0 differ
        return std::memcmp(at(a), at(b), 3 * sizeof(float)) == 0;
    }
    std::size_t hash(std::uint32_t v) const {
        std::uint32_t bits[3];
        std::memcpy(bits, at(v), sizeof bits);
        std::uint64_t h = 0x9E3779B97F4A7C15u;
        for (const std::uint32_t b : bits) h = (h ^ b) * 0xFF51AFD7ED558CCDu;
        return static_cast<std::size_t>(h ^ (h >> 29));
    }

    const SourceMesh& mesh_;
    std::size_t mask_ = 0;
    Array<std::uint32_t> slots_;
};

Positions groupByPosition(const SourceMesh& mesh, const Array<std::uint32_t>& tri) {
    Positions p;
    const std::size_t corners = tri.size(), n = mesh.vertexCount;
    // Which vertices the kept triangles name.
    Array<std::uint32_t> used(n);
    forEachRange(n, kVerticesPerChunk, [&](std::size_t first, std::size_t end) {
        std::fill(used.begin() + static_cast<std::ptrdiff_t>(first),
                  used.begin() + static_cast<std::ptrdiff_t>(end), 0u);
    });
    forEachRange(corners, kTrianglesPerChunk, [&](std::size_t first, std::size_t end) {
        for (std::size_t c = first; c < end; ++c)
            __atomic_store_n(&used[tri[c]], 1u, __ATOMIC_RELAXED);
    });
    PositionTable table(mesh);
    forEachRange(n, kVerticesPerChunk, [&](std::size_t first, std::size_t end) {
        for (std::size_t v = first; v < end; ++v) {
            if (used[v] != 0) table.insert(static_cast<std::uint32_t>(v));
        }
    });
    // Each vertex's first at its position; the firsts numbered in their order.
    p.of.resize(n);
    const std::size_t chunks = chunkCount(n, kVerticesPerChunk);
    std::vector<std::size_t> firsts(chunks + 1, 0);
    forEachRange(n, kVerticesPerChunk, [&](std::size_t first, std::size_t end) {
        std::size_t count = 0;
        for (std::size_t v = first; v < end; ++v) {
            p.of[v] = used[v] != 0 ? table.first(static_cast<std::uint32_t>(v)) : kNone;
            count += p.of[v] == v;
        }
        firsts[first / kVerticesPerChunk + 1] = count;
    });
    std::partial_sum(firsts.begin(), firsts.end(), firsts.begin());
    p.count = firsts.back();
    Array<std::uint32_t>& id = used;  // no longer needed as flags
    forEachRange(n, kVerticesPerChunk, [&](std::size_t first, std::size_t end) {
        auto next = static_cast<std::uint32_t>(firsts[first / kVerticesPerChunk]);
        for (std::size_t v = first; v < end; ++v) {
            if (p.of[v] == v) id[v] = next++;
        }
    });
    forEachRange(n, kVerticesPerChunk, [&](std::size_t first, std::size_t end) {
        for (std::size_t v = first; v < end; ++v) {
            if (p.of[v] != kNone) p.of[v] = id[p.of[v]];
        }
    });
    // Each position's corners: counted, placed, then put in ascending order.
    p.start.resize(p.count + 1);
    forEachRange(p.count + 1, kVerticesPerChunk, [&](std::size_t first, std::size_t end) {
        std::fill(p.start.begin() + static_cast<std::ptrdiff_t>(first),
                  p.start.begin() + static_cast<std::ptrdiff_t>(end), 0u);
    });
    forEachRange(corners, kTrianglesPerChunk, [&](std::size_t first, std::size_t end) {
        for (std::size_t c = first; c < end; ++c) addShared(&p.start[p.of[tri[c]] + 1], 1);
    });
    std::partial_sum(p.start.begin(), p.start.end(), p.start.begin());
    p.cornersAt.resize(corners);
    Array<std::uint32_t> next(p.start.begin(), p.start.end() - 1);
    forEachRange(corners, kTrianglesPerChunk, [&](std::size_t first, std::size_t end) {
        for (std::size_t c = first; c < end; ++c) {
            p.cornersAt[addShared(&next[p.of[tri[c]]], 1)] = static_cast<std::uint32_t>(c);
        }
    });
    forEachRange(p.count, kPositionsPerChunk, [&](std::size_t first, std::size_t end) {
        for (std::size_t at = first; at < end; ++at) {
            std::sort(p.cornersAt.begin() + p.start[at], p.cornersAt.begin() + p.start[at + 1]);
        }
    });
    return p;
}

// Whether the mesh is closed and consistently wound: at every position, the edges leaving
// it and the edges reaching it join it to the same positions, each once. Then every edge is
// shared by exactly two triangles, which run along it in opposite directions.
bool isClosed(const Positions& p, const Array<std::uint32_t>& tri) {
    const std::size_t chunks = chunkCount(p.count, kPositionsPerChunk);
    std::vector<char> closed(chunks, 1);
    forEachRange(p.count, kPositionsPerChunk, [&](std::size_t first, std::size_t end) {
        std::vector<std::uint32_t> leaving, reaching;
        for (std::size_t at = first; at < end; ++at) {
            leaving.clear();
            reaching.clear();
            for (std::uint32_t j = p.start[at]; j < p.start[at + 1]; ++j) {
                const std::uint32_t c = p.cornersAt[j], t = c / 3 * 3, k = c % 3;
                leaving.push_back(p.of[tri[t + (k + 1) % 3]]);
                reaching.push_back(p.of[tri[t + (k + 2) % 3]]);
            }
            std::sort(leaving.begin(), leaving.end());
            std::sort(reaching.begin(), reaching.end());
            if (leaving != reaching ||
                std::adjacent_find(leaving.begin(), leaving.end()) != leaving.end()) {
                closed[first / kPositionsPerChunk] = 0;
                return;
            }
        }
    });
    return std::all_of(closed.begin(), closed.end(), [](char c) { return c != 0; });
}

// Six times the volume the triangles enclose, positive when they wind counter-clockwise
// seen from outside; in double precision, summed chunk by chunk in the chunks' order.
double signedVolume(const SourceMesh& mesh, const Array<std::uint32_t>& tri) {
    const std::size_t triangles = tri.size() / 3;
    std::vector<double> sums(chunkCount(triangles, kTrianglesPerChunk), 0.0);
    forEachRange(triangles, kTrianglesPerChunk, [&](std::size_t first, std::size_t end) {
        double sum = 0;
        for (std::size_t t = first; t < end; ++t) {
            const Normal a = wide(mesh.position(tri[3 * t])),
                         b = wide(mesh.position(tri[3 * t + 1])),
                         c = wide(mesh.position(tri[3 * t + 2]));
            sum += dotOf(a, crossOf(b, c));
        }
        sums[first / kTrianglesPerChunk] = sum;
    });
    return std::accumulate(sums.begin(), sums.end(), 0.0);
}

// Every triangle turned (its second and third corners swapped); the corner lists follow,
// each keeping its order, as a position holds one corner of a triangle at most.
void turnTriangles(Array<std::uint32_t>* tri, Positions* p) {
    forEachRange(tri->size() / 3, kTrianglesPerChunk, [&](std::size_t first, std::size_t end) {
        for (std::size_t t = first; t < end; ++t) std::swap((*tri)[3 * t + 1], (*tri)[3 * t + 2]);
    });
    forEachRange(p->cornersAt.size(), kTrianglesPerChunk, [&](std::size_t first, std::size_t end) {
        for (std::size_t j = first; j < end; ++j) {
            std::uint32_t& c = p->cornersAt[j];
            if (c % 3 == 1) {
                ++c;
            } else if (c % 3 == 2) {
                --c;
            }
        }
    });
}

// The normals of the corners at one position: corner i gets the sum of the area-weighted
// normals `around` of the triangles whose unit normals `unit` are within 60 degrees of its
// own. Its cost is linear in the k corners where k is small or every normal is within 30
// degrees of their mean (so that all are within 60 of each other: each corner takes them
// all); otherwise a tree of the normals answers each corner in about log k steps.
class Smoothing {
public:
    void sums(const std::vector<Normal>& around, const std::vector<Normal>& unit,
              std::vector<Normal>* out) {
        const std::size_t k = around.size();
        out->assign(k, Normal{0, 0, 0});
        if (k <= kPairwiseCorners) {
            for (std::size_t i = 0; i < k; ++i) (*out)[i] = pairwiseSum(around, unit, unit[i]);
            return;
        }
        if (allClose(unit)) {
            Normal total = {0, 0, 0};
            for (const Normal& n : around) total = total + n;
            out->assign(k, total);
            return;
        }
        build(around, unit);
        for (std::size_t i = 0; i < k; ++i) {
            Normal sum = {0, 0, 0};
            query(0, unit[i], around, unit, &sum);
            (*out)[i] = sum;
        }
    }

private:
    static constexpr std::size_t kPairwiseCorners = 32;
    static constexpr std::size_t kLeafCorners = 8;
    // Boxes are judged with this margin; whatever lies within it of the threshold is tested
    // one normal at a time, as the pairwise sum tests it.
    static constexpr double kMargin = 1e-9;

    static bool within(Normal own, Normal other) {
        return own.x * other.x + own.y * other.y + own.z * other.z >= kCosSmoothingAngle;
    }

    static Normal pairwiseSum(const std::vector<Normal>& around, const std::vector<Normal>& unit,
                              Normal own) {
        Normal sum = {0, 0, 0};
        for (std::size_t j = 0; j < around.size(); ++j) {
            if (within(own, unit[j])) sum = sum + around[j];
        }
        return sum;
    }

    // Whether every unit normal lies within 29.9 degrees of the normals' mean direction.
    static bool allClose(const std::vector<Normal>& unit) {
        Normal mean = {0, 0, 0};
        for (const Normal& u : unit) mean = mean + u;
        const double length = std::sqrt(dotOf(mean, mean));
        if (!(length > 0)) return false;
        mean = mean * (1 / length);
        const double cos299 = 0.86690;  // cos 29.9 degrees, rounded down
        return std::all_of(unit.begin(), unit.end(),
                           [&](const Normal& u) { return dotOf(u, mean) >= cos299; });
    }

    struct Node {
        Normal low, high;  // the box round its normals
        Normal sum;        // of their area-weighted normals
        std::size_t first, end;
        std::size_t left = 0, right = 0;  // children; 0 for a leaf
    };

    void build(const std::vector<Normal>& around, const std::vector<Normal>& unit) {
        order_.resize(unit.size());
        std::iota(order_.begin(), order_.end(), std::size_t{0});
        nodes_.clear();
        split(0, unit.size(), around, unit);
    }

    std::size_t split(std::size_t first, std::size_t end, const std::vector<Normal>& around,
                      const std::vector<Normal>& unit) {
        const std::size_t at = nodes_.size();
        nodes_.push_back({unit[order_[first]], unit[order_[first]], {0, 0, 0}, first, end});
        Node node = nodes_[at];
        for (std::size_t i = first; i < end; ++i) {
            const Normal& u = unit[order_[i]];
            node.low = {std::min(node.low.x, u.x), std::min(node.low.y, u.y),
                        std::min(node.low.z, u.z)};
            node.high = {std::max(node.high.x, u.x), std::max(node.high.y, u.y),
                         std::max(node.high.z, u.z)};
        }
        if (end - first <= kLeafCorners) {
            for (std::size_t i = first; i < end; ++i) node.sum = node.sum + around[order_[i]];
            nodes_[at] = node;
            return at;
        }
        const double spans[3] = {node.high.x - node.low.x, node.high.y - node.low.y,
                                 node.high.z - node.low.z};
        const int axis = spans[0] >= spans[1] && spans[0] >= spans[2] ? 0
                         : spans[1] >= spans[2]                       ? 1
                                                                      : 2;
        const auto coordinate = [&](std::size_t i) {
            const Normal& u = unit[i];
            return axis == 0 ? u.x : axis == 1 ? u.y : u.z;
        };
        const std::size_t middle = first + (end - first) / 2;
        std::nth_element(
            order_.begin() + static_cast<std::ptrdiff_t>(first),
            order_.begin() + static_cast<std::ptrdiff_t>(middle),
            order_.begin() + static_cast<std::ptrdiff_t>(end), [&](std::size_t a, std::size_t b) {
                return coordinate(a) < coordinate(b) || (coordinate(a) == coordinate(b) && a < b);
            });
        const std::size_t left = split(first, middle, around, unit);
        const std::size_t right = split(middle, end, around, unit);
        node.left = left;
        node.right = right;
        node.sum = nodes_[left].sum + nodes_[right].sum;
        nodes_[at] = node;
        return at;
    }

    void query(std::size_t at, Normal own, const std::vector<Normal>& around,
               const std::vector<Normal>& unit, Normal* sum) const {
        const Node& node = nodes_[at];
        const auto extreme = [&](bool largest) {
            const auto pick = [&](double q, double low, double high) {
                return (q >= 0) == largest ? q * high : q * low;
            };
            return pick(own.x, node.low.x, node.high.x) + pick(own.y, node.low.y, node.high.y) +
                   pick(own.z, node.low.z, node.high.z);
        };
        if (extreme(false) >= kCosSmoothingAngle + kMargin) {
            *sum = *sum + node.sum;
        } else if (extreme(true) < kCosSmoothingAngle - kMargin) {
            return;
        } else if (node.left == 0) {
            for (std::size_t i = node.first; i < node.end; ++i) {
                if (within(own, unit[order_[i]])) *sum = *sum + around[order_[i]];
            }
        } else {
            query(node.left, own, around, unit, sum);
            query(node.right, own, around, unit, sum);
        }
    }

    std::vector<std::size_t> order_;
    std::vector<Node> nodes_;
};

// The vertices at one position, each corner's index among them (from `base`, the chunk's
// vertices so far) in local[corner], and their tangents. The corners' join: one vertex
// each distinct set of bits, in the order of their first corners; sorted by their bits
// where there are many.
class PositionSmoother {
public:
    PositionSmoother(const SourceMesh& mesh, const Array<std::uint32_t>& tri, bool anyUv)
        : mesh_(mesh), tri_(tri), anyUv_(anyUv) {}

    void smooth(const std::uint32_t* at, std::size_t k, Array<ModelVertex>* made,
                std::uint32_t* local) {
        around_.resize(k);
        unit_.resize(k);
        for (std::size_t i = 0; i < k; ++i) {
            around_[i] = areaNormalOf(mesh_, tri_.data() + std::size_t{at[i] / 3} * 3);
            unit_[i] = unitOf(around_[i]);
        }
        smoothing_.sums(around_, unit_, &sums_);
        const std::size_t firstHere = made->size();
        corners_.resize(k);
        for (std::size_t i = 0; i < k; ++i) {
            const Normal n = unitOf(sums_[i]);
            corners_[i] = vertexOf(
                mesh_, tri_[at[i]],
                {static_cast<float>(n.x), static_cast<float>(n.y), static_cast<float>(n.z)});
        }
        join(k, made, firstHere);
        for (std::size_t i = 0; i < k; ++i) local[at[i]] = vertexOf_[i];
        makeTangentsHere(at, k, made, firstHere);
    }

private:
    static constexpr std::size_t kSearchedCorners = 32;

    // vertexOf_[i]: corner i's vertex in *made, new ones appended.
    void join(std::size_t k, Array<ModelVertex>* made, std::size_t firstHere) {
        vertexOf_.resize(k);
        if (k <= kSearchedCorners) {
            for (std::size_t i = 0; i < k; ++i) {
                std::size_t same = firstHere;
                while (same < made->size() && !sameBits((*made)[same], corners_[i])) ++same;
                if (same == made->size()) made->push_back(corners_[i]);
                vertexOf_[i] = static_cast<std::uint32_t>(same);
            }
            return;
        }
        // By their bits, then by corner: each run of equal bits has its first corner first.
        byBits_.resize(k);
        std::iota(byBits_.begin(), byBits_.end(), std::uint32_t{0});
        std::sort(byBits_.begin(), byBits_.end(), [&](std::uint32_t a, std::uint32_t b) {
            // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison): 15 floats, by bits
            const int order = std::memcmp(&corners_[a], &corners_[b], sizeof(ModelVertex));
            return order < 0 || (order == 0 && a < b);
        });
        firstOf_.resize(k);
        for (std::size_t r = 0; r < k; ++r) {
            const bool starts = r == 0 || !sameBits(corners_[byBits_[r - 1]], corners_[byBits_[r]]);
            firstOf_[byBits_[r]] = starts ? byBits_[r] : firstOf_[byBits_[r - 1]];
        }
        for (std::size_t i = 0; i < k; ++i) {
            if (firstOf_[i] == i) {
                vertexOf_[i] = static_cast<std::uint32_t>(made->size());
                made->push_back(corners_[i]);
            } else {
                vertexOf_[i] = vertexOf_[firstOf_[i]];
            }
        }
    }

    // The tangents of the vertices made here: each one's triangles' shares summed in the
    // triangles' order, as makeTangents sums them.
    void makeTangentsHere(const std::uint32_t* at, std::size_t k, Array<ModelVertex>* made,
                          std::size_t firstHere) {
        const std::size_t here = made->size() - firstHere;
        shares_.assign(2 * here, Normal{0, 0, 0});
        if (anyUv_) {
            for (std::size_t i = 0; i < k; ++i) {
                const std::uint32_t* t = tri_.data() + std::size_t{at[i] / 3} * 3;
                const ModelVertex a = vertexOf(mesh_, t[0], {}), b = vertexOf(mesh_, t[1], {}),
                                  c = vertexOf(mesh_, t[2], {});
                const TangentShare share = tangentShare(a, b, c);
                if (!share.any) continue;
                const std::size_t v = vertexOf_[i] - firstHere;
                shares_[2 * v] = shares_[2 * v] + share.u;
                shares_[2 * v + 1] = shares_[2 * v + 1] + share.v;
            }
        }
        for (std::size_t v = 0; v < here; ++v) {
            finishTangent(&(*made)[firstHere + v], shares_[2 * v], shares_[2 * v + 1], anyUv_);
        }
    }

    const SourceMesh& mesh_;
    const Array<std::uint32_t>& tri_;
    bool anyUv_;
    Smoothing smoothing_;
    std::vector<Normal> around_, unit_, sums_, shares_;
    std::vector<ModelVertex> corners_;
    std::vector<std::uint32_t> vertexOf_, byBits_, firstOf_;
};

// A mesh without normals: normals made and its corners joined, position by position, on
// all cores (see buildArrays), its tangents with them.
void appendSmoothed(const SourceMesh& mesh, bool anyUv, ModelArrays* out) {
    Array<std::uint32_t> tri = keptTriangles(mesh);
    const std::size_t cornerCount = tri.size();
    MeshIndices& place = out->meshes.back();
    place.first = out->indices.size();
    place.count = cornerCount;
    if (cornerCount == 0) return;
    Positions p = groupByPosition(mesh, tri);
    if (isClosed(p, tri) && signedVolume(mesh, tri) < 0) turnTriangles(&tri, &p);

    const std::size_t chunks = chunkCount(p.count, kPositionsPerChunk);
    // What each chunk of positions became: its vertices, in the order of the positions and,
    // at each, of their first corners.
    std::vector<Array<ModelVertex>> made(chunks);
    Array<std::uint32_t> local(cornerCount);  // each corner's vertex within its chunk
    forEachChunk(chunks, [&](std::size_t chunk) {
        const std::size_t first = chunk * kPositionsPerChunk;
        const std::size_t end = std::min(p.count, first + kPositionsPerChunk);
        Array<ModelVertex>& vertices = made[chunk];
        vertices.reserve(p.start[end] - p.start[first]);
        PositionSmoother smoother(mesh, tri, anyUv);
        for (std::size_t at = first; at < end; ++at) {
            smoother.smooth(p.cornersAt.data() + p.start[at], p.start[at + 1] - p.start[at],
                            &vertices, local.data());
        }
    });

    std::vector<std::size_t> base(chunks + 1, out->vertexCount);
    for (std::size_t c = 0; c < chunks; ++c) base[c + 1] = base[c] + made[c].size();
    out->indices.resize(place.first + cornerCount);
    std::uint32_t* indices = out->indices.data() + place.first;
    forEachChunk(chunks, [&](std::size_t chunk) {
        const std::size_t first = chunk * kPositionsPerChunk;
        const std::size_t end = std::min(p.count, first + kPositionsPerChunk);
        for (std::uint32_t j = p.start[first]; j < p.start[end]; ++j) {
            const std::uint32_t c = p.cornersAt[j];
            indices[c] = static_cast<std::uint32_t>(base[chunk] + local[c]);
        }
    });
    for (Array<ModelVertex>& chunk : made) out->blocks.push_back(std::move(chunk));
    out->vertexCount = base[chunks];
}

// Every kept triangle's three corners of a mesh that brings its own normals, one vertex a
// corner, for meshoptimizer to join.
void appendCorners(const SourceMesh& mesh, Array<ModelVertex>* corners) {
    const Array<std::uint32_t> tri = keptTriangles(mesh);
    const std::size_t first = corners->size();
    corners->resize(first + tri.size());
    ModelVertex* out = corners->data() + first;
    forEachRange(tri.size(), kVerticesPerChunk, [&](std::size_t from, std::size_t end) {
        for (std::size_t c = from; c < end; ++c) {
            const std::uint32_t v = tri[c];
            out[c] =
                vertexOf(mesh, v, {mesh.normals[v][0], mesh.normals[v][1], mesh.normals[v][2]});
        }
    });
}

// The mesh's triangles, indexed as the file shares them: for files that bring their own
// normals and share their vertices, so that there is nothing to make and nothing to join.
void appendIndexed(const SourceMesh& mesh, ModelArrays* out) {
    Array<ModelVertex>& block = out->blocks.back();
    const std::size_t base = out->vertexCount;
    block.resize(block.size() + mesh.vertexCount);
    out->vertexCount += mesh.vertexCount;
    ModelVertex* v = block.data() + block.size() - mesh.vertexCount;
    forEachRange(mesh.vertexCount, kVerticesPerChunk, [&](std::size_t first, std::size_t end) {
        for (std::size_t i = first; i < end; ++i) {
            const auto at = static_cast<std::uint32_t>(i);
            v[i] = vertexOf(mesh, at, {mesh.normals[i][0], mesh.normals[i][1], mesh.normals[i][2]});
        }
    });
    const Array<std::uint32_t> tri = keptTriangles(mesh);
    MeshIndices& place = out->meshes.back();
    place.first = out->indices.size();
    place.count = tri.size();
    out->indices.resize(place.first + tri.size());
    for (std::size_t c = 0; c < tri.size(); ++c) {
        out->indices[place.first + c] = static_cast<std::uint32_t>(base + tri[c]);
    }
}

bool sharesVertices(const SourceMesh& mesh) {
    return mesh.normals.given() && mesh.vertexCount < 3 * mesh.triangleCount;
}

}  // namespace

std::string emptyReason(const std::vector<SourceMesh>& meshes) {
    // What is wrong with the values, chunk by chunk; all that matters is whether any is.
    std::atomic<bool> badCoordinate{false}, badColour{false}, badTextureCoordinate{false};
    bool anyTriangle = false, spread = false;
    Vec3 point = {0, 0, 0};
    for (const SourceMesh& mesh : meshes) {
        forEachRange(mesh.vertexCount, kVerticesPerChunk, [&](std::size_t first, std::size_t end) {
            bool coordinate = false, colour = false, textureCoordinate = false;
            for (std::size_t v = first; v < end; ++v) {
                coordinate = coordinate || !finite(mesh.positions + v * mesh.positionStride, 3) ||
                             (mesh.normals.given() && !finite(mesh.normals[v], 3));
                colour = colour || (mesh.colours.given() && !finite(mesh.colours[v], 3));
                textureCoordinate =
                    textureCoordinate || (mesh.uvs.given() && !finite(mesh.uvs[v], 2));
            }
            if (coordinate) badCoordinate = true;
            if (colour) badColour = true;
            if (textureCoordinate) badTextureCoordinate = true;
        });
        for (std::size_t t = 0; t < mesh.triangleCount && !spread; ++t) {
            for (int k = 0; k < 3; ++k) {
                const std::uint32_t i = mesh.triangles[3 * t + k];
                if (i >= mesh.vertexCount) continue;
                const Vec3 p = mesh.position(i);
                if (!anyTriangle) point = p;
                anyTriangle = true;
                spread = spread || !(p.x == point.x && p.y == point.y && p.z == point.z);
            }
        }
    }
    if (badCoordinate) return "it has a coordinate that is not a finite number";
    if (badColour) return "it has a colour that is not a finite number";
    if (badTextureCoordinate) return "it has a texture coordinate that is not a finite number";
    if (!anyTriangle) return "it has no triangles";
    if (!spread) return "all its vertices are at one point";
    return {};
}

void fitPositions(std::vector<SourceMesh>* meshes) {
    // The box, chunk by chunk: the smallest and largest values do not depend on the order.
    struct Bounds {
        double low[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, high[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
        void take(const Bounds& b) {
            for (int a = 0; a < 3; ++a) {
                low[a] = std::min(low[a], b.low[a]);
                high[a] = std::max(high[a], b.high[a]);
            }
        }
    };
    Bounds all;
    for (const SourceMesh& mesh : *meshes) {
        std::vector<Bounds> chunks(chunkCount(mesh.triangleCount, kTrianglesPerChunk));
        forEachRange(
            mesh.triangleCount, kTrianglesPerChunk, [&](std::size_t first, std::size_t end) {
                Bounds& b = chunks[first / kTrianglesPerChunk];
                for (std::size_t t = first; t < end; ++t) {
                    if (!validTriangle(mesh, t)) continue;
                    for (int k = 0; k < 3; ++k) {
                        const float* p =
                            mesh.positions + mesh.triangles[3 * t + k] * mesh.positionStride;
                        for (int a = 0; a < 3; ++a) {
                            b.low[a] = std::min(b.low[a], double{p[a]});
                            b.high[a] = std::max(b.high[a], double{p[a]});
                        }
                    }
                }
            });
        for (const Bounds& b : chunks) all.take(b);
    }
    const double* low = all.low;
    const double* high = all.high;
    const double diagonal = std::sqrt((high[0] - low[0]) * (high[0] - low[0]) +
                                      (high[1] - low[1]) * (high[1] - low[1]) +
                                      (high[2] - low[2]) * (high[2] - low[2]));
    if (!(diagonal > 0 && std::isfinite(diagonal))) return;  // emptyReason says why
    const double scale = kFitRadius / (diagonal / 2);
    const double centre[3] = {(low[0] + high[0]) / 2, (low[1] + high[1]) / 2,
                              (low[2] + high[2]) / 2};
    for (SourceMesh& mesh : *meshes) {
        forEachRange(mesh.vertexCount, kVerticesPerChunk, [&](std::size_t first, std::size_t end) {
            for (std::size_t v = first; v < end; ++v) {
                float* p = mesh.positions + v * mesh.positionStride;
                for (int a = 0; a < 3; ++a) {
                    const double fitted = (p[a] - centre[a]) * scale;
                    p[a] =
                        static_cast<float>(std::clamp(fitted, double{-FLT_MAX}, double{FLT_MAX}));
                }
            }
        });
    }
}

void buildArrays(const std::vector<SourceMesh>& meshes, ModelArrays* out,
                 const std::function<void()>& releaseSource) {
    bool indexed = true, anyUv = false;
    for (const SourceMesh& mesh : meshes) {
        indexed = indexed && sharesVertices(mesh);
        anyUv = anyUv || mesh.uvs.given();
    }
    if (indexed) {
        out->blocks.emplace_back();
        for (const SourceMesh& mesh : meshes) {
            out->meshes.push_back({0, 0, 0});
            appendIndexed(mesh, out);
        }
        releaseSource();
        makeTangents(&out->blocks.back(), 0, out->indices, 0, anyUv);
        return;
    }
    // Meshes without normals get them, their corners joined on the way; the corners of
    // those with normals of their own but unshared vertices are joined afterwards, all at
    // once, after the source has gone.
    Array<ModelVertex> corners;
    for (const SourceMesh& mesh : meshes) {
        if (!mesh.normals.given()) {
            out->meshes.push_back({0, 0, 0});
            appendSmoothed(mesh, anyUv, out);
        } else {
            out->meshes.push_back({1, corners.size(), 0});
            appendCorners(mesh, &corners);
            out->meshes.back().count = corners.size() - out->meshes.back().first;
        }
    }
    // The joined corners' indices will follow all the others: their places are known now.
    const std::size_t base = out->vertexCount, firstIndex = out->indices.size();
    for (MeshIndices& place : out->meshes) {
        if (place.part == 1) place.first += firstIndex;
    }
    releaseSource();
    if (corners.empty()) return;  // every vertex made, with its tangent
    // Identical corners (all five attributes, bit for bit) become one vertex; the remap
    // table, shifted past the vertices so far, is the index array.
    out->indices.resize(firstIndex + corners.size());
    std::uint32_t* remap = out->indices.data() + firstIndex;
    const std::size_t unique = meshopt_generateVertexRemap(
        remap, nullptr, corners.size(), corners.data(), corners.size(), sizeof(ModelVertex));
    out->blocks.emplace_back(unique);
    meshopt_remapVertexBuffer(out->blocks.back().data(), corners.data(), corners.size(),
                              sizeof(ModelVertex), remap);
    out->vertexCount += unique;
    for (std::size_t i = 0; i < corners.size(); ++i) remap[i] += static_cast<std::uint32_t>(base);
    makeTangents(&out->blocks.back(), base, out->indices, firstIndex, anyUv);
}

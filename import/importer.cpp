// Import mode: limits first, then assimp's parse, normals where the file has none, joined
// vertices, tangents, the materials, and the frames on standard output; then each texture,
// decoded one after the other.
#include "import/importer.hpp"

#include "import/child.hpp"
#include "import/frames.hpp"
#include "import/gltf_check.hpp"
#include "import/image_decoder.hpp"
#include "import/model_mesh.hpp"

#include <assimp/GltfMaterial.h>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <meshoptimizer.h>
#include <assimp/Importer.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kOut = kChildOutput;
// Faces whose normals differ by more than this keep their own normals at a shared corner.
constexpr double kCosSmoothingAngle = 0.5;  // cos 60 degrees

struct Normal {
    double x, y, z;
};

Normal areaNormal(Vec3 a, Vec3 b, Vec3 c) {
    const double ux = double{b.x} - a.x, uy = double{b.y} - a.y, uz = double{b.z} - a.z;
    const double vx = double{c.x} - a.x, vy = double{c.y} - a.y, vz = double{c.z} - a.z;
    return {uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx};
}

// n over its length; the triangles kept all have an area, so n is never zero.
Normal unitOf(Normal n) {
    const double l = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    return {n.x / l, n.y / l, n.z / l};
}

// n over its length, or zero for zero.
Normal unitOrZero(Normal n) {
    const double l = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    return l > 0 ? Normal{n.x / l, n.y / l, n.z / l} : Normal{0, 0, 0};
}

// Whether the bytes open an STL file, ASCII ("solid") or binary (an 80-byte header, a
// triangle count, then exactly 50 bytes a triangle), as assimp tells them.
bool isStl(const char* head, std::size_t got, std::uint64_t size) {
    std::size_t at = 0;
    while (at < got &&
           (head[at] == ' ' || head[at] == '\t' || head[at] == '\r' || head[at] == '\n'))
        ++at;
    if (got - at >= 5 && std::strncmp(head + at, "solid", 5) == 0) return true;
    std::uint32_t triangles = 0;
    if (got < 84) return false;
    std::memcpy(&triangles, head + 80, sizeof triangles);
    return size == 84 + 50 * std::uint64_t{triangles};
}

// What stands at the path, before assimp is let at it: a regular file with bytes in it.
// *stl says whether it is an STL file.
bool isReadableModelFile(const char* path, std::string* whyNot, bool* stl) {
    struct stat info {};
    const int fd = openRegularFile(path, &info, whyNot);
    if (fd < 0) return false;
    char head[84];
    const ssize_t got = read(fd, head, sizeof head);
    *stl = got > 0 &&
           isStl(head, static_cast<std::size_t>(got), static_cast<std::uint64_t>(info.st_size));
    close(fd);
    return true;
}

// Whether the character may stand next to a path that a message names: where a path
// quoted or set apart by spaces or punctuation begins or ends.
bool bordersPath(char c) {
    return c == '"' || c == '\'' || c == ' ' || c == ':' || c == ',' || c == '(' || c == ')' ||
           c == '\n';
}

// assimp's own message, made one line and shorn of the path, which the user already sees.
// Only the path as a whole word is replaced, and the search goes on after each replacement,
// so that a path that is a part of a word, or of "the file" itself, is left alone.
std::string importerMessage(const char* message, const std::string& path) {
    std::string text = message;
    const std::string replacement = "the file";
    for (std::size_t at = path.empty() ? std::string::npos : text.find(path);
         at != std::string::npos; at = text.find(path, at)) {
        const std::size_t end = at + path.size();
        const bool word = (at == 0 || bordersPath(text[at - 1])) &&
                          (end == text.size() || bordersPath(text[end]) || text[end] == '.');
        if (!word) {
            at = end;
            continue;
        }
        // A quoted path takes its quotes with it.
        std::size_t from = at, to = end;
        if (from > 0 && to < text.size() && (text[from - 1] == '"' || text[from - 1] == '\'') &&
            text[to] == text[from - 1]) {
            --from;
            ++to;
        }
        text.replace(from, to - from, replacement);
        at = from + replacement.size();
    }
    for (char& c : text) {
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '.')) text.pop_back();
    if (text.find("No suitable reader found") != std::string::npos) {
        return "it is not in a model format the importer reads";
    }
    // What the removal of points and lines leaves when there was nothing else.
    if (text.find("No meshes remaining") != std::string::npos) return "it has no triangles";
    return "the importer cannot read it: " + text;
}

bool finite(const aiVector3D& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

Vec3 vec(const aiVector3D& v) { return {v.x, v.y, v.z}; }

// Whether assimp made the material up for a file without one, named "DefaultMaterial" or
// unnamed: such a material counts as none.
bool isUnnamed(const aiMaterial& material) {
    aiString name;
    return material.Get(AI_MATKEY_NAME, name) != AI_SUCCESS || name.length == 0 ||
           std::strcmp(name.C_Str(), AI_DEFAULT_MATERIAL_NAME) == 0;
}

// A mesh's colour where it has no vertex colours: its material's diffuse colour, else the
// walls' gray. assimp's made-up material is white or 0.6 gray by format.
Vec3 materialColour(const aiScene& scene, const aiMesh& mesh) {
    if (mesh.mMaterialIndex >= scene.mNumMaterials) return kPlainGray;
    const aiMaterial& material = *scene.mMaterials[mesh.mMaterialIndex];
    aiColor4D diffuse;
    if (material.Get(AI_MATKEY_COLOR_DIFFUSE, diffuse) != AI_SUCCESS) return kPlainGray;
    const bool plain = diffuse.r == diffuse.g && diffuse.g == diffuse.b &&
                       (diffuse.r == 1.0f || diffuse.r == 0.6f);
    if (isUnnamed(material) && plain) return kPlainGray;
    return {diffuse.r, diffuse.g, diffuse.b};
}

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

struct Output {
    Array<ModelVertex> vertices;
    Array<std::uint32_t> indices;
};

// The triangles of a mesh, as file indices, without those that have no area; and, when
// asked, each kept triangle's area-weighted normal (its edges' cross product, in double
// precision: the same as triangleHasArea's, which is not zero for them).
Array<std::uint32_t> keptTriangles(const aiMesh& mesh, Array<Normal>* weighted = nullptr) {
    Array<std::uint32_t> tri;
    tri.reserve(3 * static_cast<std::size_t>(mesh.mNumFaces));
    if (weighted != nullptr) weighted->reserve(mesh.mNumFaces);
    for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
        const aiFace& face = mesh.mFaces[f];
        if (face.mNumIndices != 3) continue;
        const unsigned* i = face.mIndices;
        if (i[0] >= mesh.mNumVertices || i[1] >= mesh.mNumVertices || i[2] >= mesh.mNumVertices)
            continue;
        const Normal n = areaNormal(vec(mesh.mVertices[i[0]]), vec(mesh.mVertices[i[1]]),
                                    vec(mesh.mVertices[i[2]]));
        if (n.x == 0 && n.y == 0 && n.z == 0) continue;
        tri.insert(tri.end(), i, i + 3);
        if (weighted != nullptr) weighted->push_back(n);
    }
    return tri;
}

Vec3 colourOf(const aiMesh& mesh, std::uint32_t v, Vec3 meshColour) {
    const aiColor4D* colours = mesh.mColors[0];
    return colours != nullptr ? Vec3{colours[v].r, colours[v].g, colours[v].b} : meshColour;
}

double dotOf(Normal a, Normal b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Normal crossOf(Normal a, Normal b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Normal wide(const Vec3& v) { return {v.x, v.y, v.z}; }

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

// A model vertex from the file's vertex v: its position, colour, the given normal and its
// first texture coordinates. Its tangent is the file's where the file has them (glTF
// TANGENT, which assimp gives with their bitangents), else left for makeTangents (w = 0).
ModelVertex vertexOf(const aiMesh& mesh, std::uint32_t v, Vec3 meshColour, Vec3 normal) {
    ModelVertex out = {vec(mesh.mVertices[v]), colourOf(mesh, v, meshColour), normal, {0, 0},
                       {0, 0, 0, 0}};
    if (const aiVector3D* uv = mesh.mTextureCoords[0]; uv != nullptr) {
        out.uv[0] = uv[v].x;
        out.uv[1] = uv[v].y;
    }
    if (mesh.mNormals != nullptr && mesh.mTangents != nullptr && mesh.mBitangents != nullptr) {
        setTangent(wide(normal), wide(vec(mesh.mTangents[v])), wide(vec(mesh.mBitangents[v])),
                   out.tangent);
    }
    return out;
}

// Whether two vertices are the same bit for bit, as meshoptimizer compares them (so -0 and
// +0 differ, as they do in its join): all five attributes, so a seam in the UVs stays one.
bool sameBits(const ModelVertex& a, const ModelVertex& b) {
    std::uint32_t x[15], y[15];
    static_assert(sizeof x == sizeof(ModelVertex), "fifteen floats, no padding");
    std::memcpy(x, &a, sizeof x);
    std::memcpy(y, &b, sizeof y);
    return std::equal(x, x + 15, y);
}

// Every kept triangle's three corners of a mesh that brings its own normals, one vertex a
// corner, for meshoptimizer to join.
void appendCorners(const aiMesh& mesh, Vec3 meshColour, Array<ModelVertex>* corners) {
    const Array<std::uint32_t> tri = keptTriangles(mesh);
    const std::size_t first = corners->size();
    corners->resize(first + tri.size());
    ModelVertex* out = corners->data() + first;
    for (std::size_t c = 0; c < tri.size(); ++c) {
        const std::uint32_t v = tri[c];
        out[c] = vertexOf(mesh, v, meshColour, vec(mesh.mNormals[v]));
    }
}

// A mesh without normals: normals made and its corners joined, in one pass over its
// positions. meshoptimizer first gives every distinct position (bit for bit) one id, so
// that triangles meet wherever the file puts the same point, shared or repeated. Then, at
// each position, each corner gets the sum of the area-weighted normals of the triangles
// there that bend from its own by at most the smoothing angle, made unit: a cube's faces
// stay flat even when its corners are shared, and a sphere comes out smooth. Corners at the
// position with the same colour, normal and texture coordinates, bit for bit, become one
// vertex.
void appendSmoothed(const aiMesh& mesh, Vec3 meshColour, Output* out) {
    Array<Normal> weighted;
    const Array<std::uint32_t> tri = keptTriangles(mesh, &weighted);
    const std::size_t cornerCount = tri.size();
    Array<std::uint32_t> positionOf(mesh.mNumVertices);
    const std::size_t positions =
        meshopt_generateVertexRemap(positionOf.data(), tri.data(), cornerCount, mesh.mVertices,
                                    mesh.mNumVertices, sizeof(aiVector3D));
    // Each position's corners, listed together: start[p] .. start[p + 1] in cornersAt.
    std::vector<std::uint32_t> start(positions + 1, 0);
    for (std::size_t c = 0; c < cornerCount; ++c) ++start[positionOf[tri[c]] + 1];
    for (std::size_t p = 0; p < positions; ++p) start[p + 1] += start[p];
    Array<std::uint32_t> cornersAt(cornerCount);
    {
        std::vector<std::uint32_t> next(start.begin(), start.end() - 1);
        for (std::size_t c = 0; c < cornerCount; ++c) {
            cornersAt[next[positionOf[tri[c]]]++] = static_cast<std::uint32_t>(c);
        }
    }

    const std::size_t base = out->indices.size();
    out->indices.resize(base + cornerCount);
    std::uint32_t* indices = out->indices.data() + base;
    out->vertices.reserve(out->vertices.size() + positions);
    // One position at a time, its triangles' normals side by side, so that comparing each
    // with each stays in the cache. Every corner sums in the same order, so corners whose
    // sums take the same triangles get the same bits.
    std::vector<Normal> around, aroundUnit;
    for (std::size_t p = 0; p < positions; ++p) {
        const std::uint32_t* at = cornersAt.data() + start[p];
        const std::size_t k = start[p + 1] - start[p];
        around.resize(k);
        aroundUnit.resize(k);
        for (std::size_t i = 0; i < k; ++i) {
            around[i] = weighted[at[i] / 3];
            aroundUnit[i] = unitOf(around[i]);
        }
        const std::size_t firstHere = out->vertices.size();
        for (std::size_t i = 0; i < k; ++i) {
            const Normal own = aroundUnit[i];
            Normal sum = {0, 0, 0};
            for (std::size_t j = 0; j < k; ++j) {
                const Normal& u = aroundUnit[j];
                if (own.x * u.x + own.y * u.y + own.z * u.z >= kCosSmoothingAngle) {
                    sum = {sum.x + around[j].x, sum.y + around[j].y, sum.z + around[j].z};
                }
            }
            const Normal n = unitOf(sum);
            const std::uint32_t v = tri[at[i]];
            const ModelVertex corner = vertexOf(
                mesh, v, meshColour,
                {static_cast<float>(n.x), static_cast<float>(n.y), static_cast<float>(n.z)});
            std::size_t same = firstHere;
            while (same < out->vertices.size() && !sameBits(out->vertices[same], corner)) ++same;
            if (same == out->vertices.size()) out->vertices.push_back(corner);
            indices[at[i]] = static_cast<std::uint32_t>(same);
        }
    }
}

// The meshes' triangles, indexed as the file shares them: for files that bring their own
// normals and share their vertices, so that there is nothing to make and nothing to join.
void appendIndexed(const aiMesh& mesh, Vec3 meshColour, Output* out) {
    const std::size_t base = out->vertices.size();
    out->vertices.resize(base + mesh.mNumVertices);
    ModelVertex* v = out->vertices.data() + base;
    for (unsigned i = 0; i < mesh.mNumVertices; ++i) {
        v[i] = vertexOf(mesh, i, meshColour, vec(mesh.mNormals[i]));
    }
    const Array<std::uint32_t> tri = keptTriangles(mesh);
    const std::size_t first = out->indices.size();
    out->indices.resize(first + tri.size());
    for (std::size_t c = 0; c < tri.size(); ++c) {
        out->indices[first + c] = static_cast<std::uint32_t>(base + tri[c]);
    }
}

bool sharesVertices(const aiMesh& mesh) {
    return mesh.mNormals != nullptr &&
           std::size_t{mesh.mNumVertices} < 3 * std::size_t{mesh.mNumFaces};
}

// The tangents the file did not give (w still 0), made from the texture coordinates: each
// triangle's direction of increasing u, and of increasing v, weighted by its area and
// summed at each of its vertices that needs one (a vertex stands for the corners joined
// into it, which share their normal: the normals' rule), then orthogonalised against the
// vertex's normal. Where that leaves nothing (no texture coordinates, or none that vary),
// any unit vector orthogonal to the normal, with w = 1.
void makeTangents(Output* out, bool anyTextureCoordinates) {
    ModelVertex* v = out->vertices.data();
    const std::size_t n = out->vertices.size();
    std::vector<Normal> sums;  // per vertex: the u direction's sum, then the v direction's
    if (anyTextureCoordinates) {
        sums.assign(2 * n, Normal{0, 0, 0});
        const std::uint32_t* i = out->indices.data();
        for (std::size_t t = 0; t + 2 < out->indices.size(); t += 3) {
            const ModelVertex &a = v[i[t]], &b = v[i[t + 1]], &c = v[i[t + 2]];
            if (a.tangent[3] != 0 && b.tangent[3] != 0 && c.tangent[3] != 0) continue;
            const Normal e1 = {double{b.position.x} - a.position.x,
                               double{b.position.y} - a.position.y,
                               double{b.position.z} - a.position.z};
            const Normal e2 = {double{c.position.x} - a.position.x,
                               double{c.position.y} - a.position.y,
                               double{c.position.z} - a.position.z};
            const double du1 = double{b.uv[0]} - a.uv[0], dv1 = double{b.uv[1]} - a.uv[1];
            const double du2 = double{c.uv[0]} - a.uv[0], dv2 = double{c.uv[1]} - a.uv[1];
            const double r = du1 * dv2 - du2 * dv1;
            if (r == 0 || !std::isfinite(r)) continue;
            const double sign = r > 0 ? 1 : -1;
            const Normal towardsU = unitOrZero({(e1.x * dv2 - e2.x * dv1) * sign,
                                                (e1.y * dv2 - e2.y * dv1) * sign,
                                                (e1.z * dv2 - e2.z * dv1) * sign});
            const Normal towardsV = unitOrZero({(e2.x * du1 - e1.x * du2) * sign,
                                                (e2.y * du1 - e1.y * du2) * sign,
                                                (e2.z * du1 - e1.z * du2) * sign});
            const Normal areaVector = crossOf(e1, e2);
            const double area = std::sqrt(dotOf(areaVector, areaVector));
            for (int k = 0; k < 3; ++k) {
                const std::uint32_t at = i[t + k];
                if (v[at].tangent[3] != 0) continue;
                Normal& u = sums[2 * std::size_t{at}];
                Normal& w = sums[2 * std::size_t{at} + 1];
                u = {u.x + towardsU.x * area, u.y + towardsU.y * area, u.z + towardsU.z * area};
                w = {w.x + towardsV.x * area, w.y + towardsV.y * area, w.z + towardsV.z * area};
            }
        }
    }
    for (std::size_t at = 0; at < n; ++at) {
        ModelVertex& vertex = v[at];
        if (vertex.tangent[3] != 0) continue;
        const Normal normal = wide(vertex.normal);
        if (!sums.empty() && setTangent(normal, sums[2 * at], sums[2 * at + 1], vertex.tangent))
            continue;
        // The axis furthest from the normal, orthogonalised: x unless the normal is near it.
        const Normal axis = std::fabs(normal.x) < 0.9 ? Normal{1, 0, 0} : Normal{0, 1, 0};
        setTangent(normal, axis, crossOf(normal, axis), vertex.tangent);
    }
}

// Why the scene cannot be drawn, before anything is built: a value that is not finite, no
// triangle at all, or every vertex of every triangle at one point. Empty when it can.
std::string emptyReason(const aiScene& scene) {
    bool anyTriangle = false, spread = false, badCoordinate = false, badColour = false,
         badTextureCoordinate = false;
    aiVector3D point;
    for (unsigned m = 0; m < scene.mNumMeshes; ++m) {
        const aiMesh& mesh = *scene.mMeshes[m];
        const aiColor4D* colours = mesh.mColors[0];
        const aiVector3D* uv = mesh.mTextureCoords[0];
        for (unsigned v = 0; v < mesh.mNumVertices; ++v) {
            badCoordinate = badCoordinate || !finite(mesh.mVertices[v]) ||
                            (mesh.mNormals != nullptr && !finite(mesh.mNormals[v]));
            badColour = badColour || (colours != nullptr && !(std::isfinite(colours[v].r) &&
                                                              std::isfinite(colours[v].g) &&
                                                              std::isfinite(colours[v].b)));
            badTextureCoordinate =
                badTextureCoordinate ||
                (uv != nullptr && !(std::isfinite(uv[v].x) && std::isfinite(uv[v].y)));
        }
        for (unsigned f = 0; f < mesh.mNumFaces && !spread; ++f) {
            const aiFace& face = mesh.mFaces[f];
            if (face.mNumIndices != 3) continue;
            for (int k = 0; k < 3; ++k) {
                if (face.mIndices[k] >= mesh.mNumVertices) continue;
                const aiVector3D& p = mesh.mVertices[face.mIndices[k]];
                if (!anyTriangle) point = p;
                anyTriangle = true;
                spread = spread || !(p == point);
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

// Where assimp puts each slot's texture, the first that the material has counting: OBJ's
// map_Kd, map_Ks, norm and map_Ke; glTF's base colour, normal, metallic-roughness, emissive
// and occlusion textures. OBJ's map_Bump counts only where assimp reads it as a normal map.
const aiTextureType kSlotTypes[kTextureSlotCount][3] = {
    {aiTextureType_DIFFUSE, aiTextureType_BASE_COLOR, aiTextureType_NONE},
    {aiTextureType_SPECULAR, aiTextureType_NONE, aiTextureType_NONE},
    {aiTextureType_NORMALS, aiTextureType_NONE, aiTextureType_NONE},
    {aiTextureType_UNKNOWN, aiTextureType_DIFFUSE_ROUGHNESS, aiTextureType_NONE},
    {aiTextureType_EMISSIVE, aiTextureType_NONE, aiTextureType_NONE},
    {aiTextureType_AMBIENT_OCCLUSION, aiTextureType_LIGHTMAP, aiTextureType_NONE},
};

// OpenGL's wrap value for assimp's mapping mode, where the file gives one.
std::uint32_t wrapOf(const aiMaterial& material, const char* key, aiTextureType type) {
    int mode = -1;
    if (material.Get(key, type, 0, mode) != AI_SUCCESS) return 0;
    switch (mode) {
    case aiTextureMapMode_Wrap: return 0x2901;    // GL_REPEAT
    case aiTextureMapMode_Clamp:
    case aiTextureMapMode_Decal: return 0x812F;   // GL_CLAMP_TO_EDGE
    case aiTextureMapMode_Mirror: return 0x8370;  // GL_MIRRORED_REPEAT
    default: return 0;
    }
}

// A glTF sampler's filter, which assimp keeps as OpenGL's own value.
std::uint32_t filterOf(const aiMaterial& material, const char* key, aiTextureType type) {
    int filter = 0;
    if (material.Get(key, type, 0, filter) != AI_SUCCESS) return 0;
    const bool known = filter == 0x2600 || filter == 0x2601 || (filter >= 0x2700 && filter <= 0x2703);
    return known ? static_cast<std::uint32_t>(filter) : 0;
}

// The model's textures, each once, as the materials name them; and the embedded images'
// bytes, copied so that the scene can go before the textures are decoded.
struct Textures {
    std::vector<std::string> names;  // "*N" for the scene's embedded image N
    std::vector<std::vector<unsigned char>> embedded;  // the image's bytes, or raw texels
    std::vector<unsigned> rawWidth, rawHeight;         // the raw texels' sides; 0: bytes
};

std::int32_t textureIndex(const aiScene& scene, const char* name, Textures* textures) {
    std::string key = name;
    const aiTexture* image = scene.GetEmbeddedTexture(name);
    if (image != nullptr) {
        for (unsigned t = 0; t < scene.mNumTextures; ++t)
            if (scene.mTextures[t] == image) key = "*" + std::to_string(t);
    }
    for (std::size_t t = 0; t < textures->names.size(); ++t)
        if (textures->names[t] == key) return static_cast<std::int32_t>(t);
    textures->names.push_back(key);
    std::vector<unsigned char> bytes;
    unsigned width = 0, height = 0;
    if (image != nullptr && image->pcData != nullptr) {
        // mHeight 0: a compressed file of mWidth bytes; else mWidth x mHeight texels.
        const std::size_t size = image->mHeight == 0
                                     ? std::size_t{image->mWidth}
                                     : std::size_t{4} * image->mWidth * image->mHeight;
        const auto* from = reinterpret_cast<const unsigned char*>(image->pcData);
        bytes.assign(from, from + size);
        if (image->mHeight != 0) {
            width = image->mWidth;
            height = image->mHeight;
        }
    }
    textures->embedded.push_back(std::move(bytes));
    textures->rawWidth.push_back(width);
    textures->rawHeight.push_back(height);
    return static_cast<std::int32_t>(textures->names.size() - 1);
}

// A material as the viewer takes it: its factors where the file gives them, else metallic
// 0, roughness 1 and black, and each slot's texture with its sampling modes. assimp's
// made-up glTF material (unnamed, without textures, glTF's own default factors) counts as
// none.
ModelMaterial materialOf(const aiScene& scene, unsigned index, Textures* textures) {
    ModelMaterial out;
    if (index >= scene.mNumMaterials) return out;
    const aiMaterial& material = *scene.mMaterials[index];
    bool anyTexture = false;
    for (int slot = 0; slot < kTextureSlotCount; ++slot) {
        for (const aiTextureType type : kSlotTypes[slot]) {
            aiString path;
            if (type == aiTextureType_NONE || material.GetTextureCount(type) == 0 ||
                material.GetTexture(type, 0, &path) != AI_SUCCESS || path.length == 0)
                continue;
            MaterialSlot& s = out.slots[slot];
            s.texture = textureIndex(scene, path.C_Str(), textures);
            s.modes.wrapS = wrapOf(material, _AI_MATKEY_MAPPINGMODE_U_BASE, type);
            s.modes.wrapT = wrapOf(material, _AI_MATKEY_MAPPINGMODE_V_BASE, type);
            s.modes.minFilter = filterOf(material, _AI_MATKEY_GLTF_MAPPINGFILTER_MIN_BASE, type);
            s.modes.magFilter = filterOf(material, _AI_MATKEY_GLTF_MAPPINGFILTER_MAG_BASE, type);
            anyTexture = true;
            break;
        }
    }
    float metallic = 0, roughness = 1;
    aiColor4D emissive(0, 0, 0, 1);
    const bool hasMetallic = material.Get(AI_MATKEY_METALLIC_FACTOR, metallic) == AI_SUCCESS;
    const bool hasRoughness = material.Get(AI_MATKEY_ROUGHNESS_FACTOR, roughness) == AI_SUCCESS;
    material.Get(AI_MATKEY_COLOR_EMISSIVE, emissive);
    const bool gltfDefaults = metallic == 1 && roughness == 1 && emissive.r == 0 &&
                              emissive.g == 0 && emissive.b == 0;
    if (isUnnamed(material) && !anyTexture && gltfDefaults) return out;
    const auto kept = [](float value, float otherwise) {
        return std::isfinite(value) ? value : otherwise;
    };
    if (hasMetallic) out.metallic = kept(metallic, 0);
    if (hasRoughness) out.roughness = kept(roughness, 1);
    out.emissive[0] = kept(emissive.r, 0);
    out.emissive[1] = kept(emissive.g, 0);
    out.emissive[2] = kept(emissive.b, 0);
    return out;
}

// The meshes in the order of their materials, so that each material's triangles come out
// as one range.
std::vector<unsigned> meshesByMaterial(const aiScene& scene) {
    std::vector<unsigned> order(scene.mNumMeshes);
    for (unsigned m = 0; m < scene.mNumMeshes; ++m) order[m] = m;
    std::stable_sort(order.begin(), order.end(), [&](unsigned a, unsigned b) {
        return scene.mMeshes[a]->mMaterialIndex < scene.mMeshes[b]->mMaterialIndex;
    });
    return order;
}

// One material's share of the index array while it is built: where its triangles landed
// (those of meshes without normals first, then those of meshes with them, once joined).
struct Span {
    unsigned material;
    std::size_t first[2], count[2];
};

// Each span's material, for the spans with triangles (those of the others would never be
// drawn, and their textures never decoded).
std::vector<ModelMaterial> describeMaterials(const std::vector<Span>& spans,
                                             const aiScene& scene, Textures* textures) {
    std::vector<ModelMaterial> materials(spans.size());
    for (std::size_t s = 0; s < spans.size(); ++s) {
        if (spans[s].count[0] + spans[s].count[1] > 0)
            materials[s] = materialOf(scene, spans[s].material, textures);
    }
    return materials;
}

// The index array in material order, each material one range, and the materials with their
// ranges, those without triangles left out. The array is copied only when some material's
// triangles lie in two places.
void tileRanges(const std::vector<Span>& spans, std::vector<ModelMaterial>* materials,
                Output* out) {
    bool inOrder = true;
    std::size_t next = 0;
    for (const Span& s : spans) {
        for (int k = 0; k < 2; ++k) {
            if (s.count[k] == 0) continue;
            inOrder = inOrder && s.first[k] == next;
            next = s.first[k] + s.count[k];
        }
    }
    if (!inOrder) {
        Array<std::uint32_t> ordered;
        ordered.reserve(out->indices.size());
        for (const Span& s : spans) {
            for (int k = 0; k < 2; ++k) {
                const auto from = out->indices.begin() + static_cast<std::ptrdiff_t>(s.first[k]);
                ordered.insert(ordered.end(), from, from + static_cast<std::ptrdiff_t>(s.count[k]));
            }
        }
        out->indices.swap(ordered);
    }
    std::vector<ModelMaterial> ranged;
    std::size_t first = 0;
    for (std::size_t s = 0; s < spans.size(); ++s) {
        const std::size_t count = spans[s].count[0] + spans[s].count[1];
        if (count == 0) continue;
        ranged.push_back((*materials)[s]);
        ranged.back().firstIndex = static_cast<std::uint32_t>(first);
        ranged.back().indexCount = static_cast<std::uint32_t>(count);
        first += count;
    }
    materials->swap(ranged);
}

// The textures' names as the NAME frame carries them.
std::string nameFrame(const std::vector<std::string>& names) {
    std::string bytes;
    for (const std::string& name : names) {
        const auto length = static_cast<std::uint32_t>(std::min(name.size(), kMaxNameBytes));
        bytes.append(reinterpret_cast<const char*>(&length), sizeof length);
        bytes.append(name, 0, length);
    }
    return bytes;
}

int import(const std::string& path, ImportTimes* times) {
    std::string whyNot;
    bool stl = false;
    if (!isReadableModelFile(path.c_str(), &whyNot, &stl)) return failWith(whyNot);
    if (!gltfRangesHold(path, &whyNot)) return failWith(whyNot);

    Assimp::Importer importer;
    importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE,
                                aiPrimitiveType_POINT | aiPrimitiveType_LINE);
    // STL gives each triangle one normal, its facet's, which would make every model
    // faceted: they are dropped, and normals made as for a file without any.
    const unsigned steps = aiProcess_Triangulate | aiProcess_PreTransformVertices |
                           aiProcess_SortByPType | (stl ? unsigned{aiProcess_DropNormals} : 0u);
    const aiScene* scene = importer.ReadFile(path, steps);
    if (scene == nullptr) return failWith(importerMessage(importer.GetErrorString(), path));
    times->parsed = monotonicNanoseconds();

    whyNot = emptyReason(*scene);
    if (!whyNot.empty()) return failWith(whyNot);

    bool indexed = true, anyTextureCoordinates = false;
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
        indexed = indexed && sharesVertices(*scene->mMeshes[m]);
        anyTextureCoordinates = anyTextureCoordinates || scene->mMeshes[m]->mTextureCoords[0];
    }
    // Each material's meshes one after the other; its triangles' spans in the index array.
    std::vector<Span> spans;
    for (const unsigned m : meshesByMaterial(*scene)) {
        const unsigned material = scene->mMeshes[m]->mMaterialIndex;
        if (spans.empty() || spans.back().material != material)
            spans.push_back({material, {0, 0}, {0, 0}});
    }
    Output out;
    Textures textures;
    std::vector<ModelMaterial> materials;
    std::size_t group = 0;
    const auto spanOf = [&](const aiMesh& mesh) -> Span& {
        while (spans[group].material != mesh.mMaterialIndex) ++group;
        return spans[group];
    };
    if (indexed) {
        for (const unsigned m : meshesByMaterial(*scene)) {
            const aiMesh& mesh = *scene->mMeshes[m];
            Span& span = spanOf(mesh);
            if (span.count[0] == 0) span.first[0] = out.indices.size();
            const std::size_t before = out.indices.size();
            appendIndexed(mesh, materialColour(*scene, mesh), &out);
            span.count[0] += out.indices.size() - before;
        }
        times->normalsMade = monotonicNanoseconds();
        makeTangents(&out, anyTextureCoordinates);
        materials = describeMaterials(spans, *scene, &textures);
        tileRanges(spans, &materials, &out);
        times->joined = monotonicNanoseconds();
    } else {
        // Meshes without normals get them, their corners joined on the way; the corners of
        // those with normals of their own but unshared vertices are joined afterwards, all
        // at once, after the scene has gone.
        Array<ModelVertex> corners;
        std::vector<std::size_t> cornerSpans;  // the first corner of each span's meshes
        for (const unsigned m : meshesByMaterial(*scene)) {
            const aiMesh& mesh = *scene->mMeshes[m];
            Span& span = spanOf(mesh);
            if (mesh.mNormals == nullptr) {
                if (span.count[0] == 0) span.first[0] = out.indices.size();
                const std::size_t before = out.indices.size();
                appendSmoothed(mesh, materialColour(*scene, mesh), &out);
                span.count[0] += out.indices.size() - before;
            } else {
                if (span.count[1] == 0) span.first[1] = corners.size();
                const std::size_t before = corners.size();
                appendCorners(mesh, materialColour(*scene, mesh), &corners);
                span.count[1] += corners.size() - before;
            }
        }
        // The materials and the embedded images' bytes are all that is left to take from
        // the scene.
        materials = describeMaterials(spans, *scene, &textures);
        importer.FreeScene();
        times->normalsMade = monotonicNanoseconds();
        if (!corners.empty()) {
            // Identical corners (all five attributes, bit for bit) become one vertex; the
            // remap table, shifted past the vertices so far, is the index array.
            const std::size_t base = out.vertices.size(), firstIndex = out.indices.size();
            out.indices.resize(firstIndex + corners.size());
            std::uint32_t* remap = out.indices.data() + firstIndex;
            const std::size_t unique = meshopt_generateVertexRemap(
                remap, nullptr, corners.size(), corners.data(), corners.size(),
                sizeof(ModelVertex));
            out.vertices.resize(base + unique);
            meshopt_remapVertexBuffer(out.vertices.data() + base, corners.data(), corners.size(),
                                      sizeof(ModelVertex), remap);
            for (std::size_t i = 0; i < corners.size(); ++i)
                remap[i] += static_cast<std::uint32_t>(base);
            for (Span& span : spans) span.first[1] += firstIndex;
        }
        makeTangents(&out, anyTextureCoordinates);
        tileRanges(spans, &materials, &out);
        times->joined = monotonicNanoseconds();
    }
    // There were triangles, not all at one point (emptyReason), but none was kept.
    if (out.indices.empty()) return failWith("none of its triangles has any area");

    // What is left to refuse (emptyReason said the rest) the viewer's checks refuse, in the
    // same words: they are not run twice.
    times->sending = monotonicNanoseconds();

    const MeshFrame counts = {out.vertices.size(), out.indices.size(),  materials.size(),
                              textures.names.size(), times->started,     times->parsed,
                              times->normalsMade,    times->joined,      times->sending};
    const std::string names = nameFrame(textures.names);
    bool sent = writeFrame(kOut, kMeshTag, &counts, sizeof counts) &&
                writeFrameByReference(kOut, kVertexTag, out.vertices.data(),
                                      out.vertices.size() * sizeof(ModelVertex)) &&
                writeFrameByReference(kOut, kIndexTag, out.indices.data(),
                                      out.indices.size() * sizeof(std::uint32_t)) &&
                writeFrame(kOut, kMaterialTag, materials.data(),
                           materials.size() * sizeof(ModelMaterial)) &&
                writeFrame(kOut, kNameTag, names.data(), names.size());
    // Then each texture, decoded only now: the model is with the viewer already, and an
    // image that cannot be decoded (or one that crashes the decoder) costs it only that
    // texture. Together they may take what the viewer allows the importer's arrays.
    std::uint64_t budget = childMemoryLimit() > 0 ? childMemoryLimit() : std::uint64_t{1} << 46;
    for (std::size_t t = 0; sent && t < textures.names.size(); ++t) {
        ImageSource source;
        const std::string file = texturePath(path, textures.names[t]);
        if (isEmbeddedTexture(textures.names[t]) && textures.embedded[t].empty()) {
            const std::string none = "the model holds no such image";
            sent = writeFrame(kOut, kNoImageTag, none.data(), none.size());
            continue;
        }
        if (isEmbeddedTexture(textures.names[t])) {
            source.bytes = textures.embedded[t].data();
            source.size = textures.embedded[t].size();
            if (textures.rawWidth[t] > 0) {
                source.texels = textures.embedded[t].data();
                source.width = textures.rawWidth[t];
                source.height = textures.rawHeight[t];
            }
        } else {
            source.path = file.c_str();
        }
        sent = sendImage(source, true, &budget) != Sent::nothing;
    }
    // The end of the stream at once, so that the viewer checks the arrays while this
    // process ends; and nothing freed one by one on the way out (assimp's importer, the
    // arrays), which the exit does in one go.
    close(kOut);
    _exit(sent ? 0 : 1);
}

}  // namespace

bool isImporterCall(int argc, char** argv) {
    return argc >= 2 && std::strcmp(argv[1], kImporterArgument) == 0;
}

int runImporter(int argc, char** argv) {
    ImportTimes times;
    times.started = monotonicNanoseconds();
    const char* file = nullptr;
    if (const int status = enterChildMode(argc, argv, &file); status != 0) return status;
    return import(file, &times);
}

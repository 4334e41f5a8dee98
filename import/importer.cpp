// Import mode: limits first, then assimp's parse, normals where the file has none, joined
// vertices, and the frames on standard output.
#include "import/importer.hpp"

#include "import/child_process.hpp"
#include "import/frames.hpp"
#include "import/gltf_check.hpp"
#include "import/model_mesh.hpp"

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

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kOut = STDOUT_FILENO;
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

std::uint64_t addressSpaceLimit = 0;

int fail(const std::string& reason) {
    writeFrame(kOut, kFailTag, reason.data(), std::min(reason.size(), kMaxReasonBytes));
    return 1;
}

// Called by operator new when memory runs out, in assimp, meshoptimizer or here: the limit
// was reached (or the machine is full). Nothing more can be allocated, so the reason is
// written from static storage and the process ends.
void outOfMemory() {
    static char reason[96];
    int length = 0;
    if (addressSpaceLimit > 0) {
        length =
            std::snprintf(reason, sizeof reason, "the importer ran out of memory (limit %llu MiB)",
                          static_cast<unsigned long long>(addressSpaceLimit >> 20));
    } else {
        length = std::snprintf(reason, sizeof reason, "the importer ran out of memory");
    }
    writeFrame(kOut, kFailTag, reason, static_cast<std::size_t>(std::max(length, 0)));
    _exit(1);
}

// The limits the child sets on itself before it opens the file (import/child_process.hpp),
// and the reason written when memory runs out.
void applyLimits(std::uint64_t addressSpaceBytes, std::uint64_t cpuSeconds) {
    addressSpaceLimit = limitThisProcess(addressSpaceBytes, cpuSeconds);
    std::set_new_handler(outOfMemory);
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
    // O_NONBLOCK: a FIFO opens without waiting for a writer.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *whyNot = std::strerror(errno);
        return false;
    }
    struct stat info {};
    const bool known = fstat(fd, &info) == 0;
    char head[84];
    const ssize_t got = known && S_ISREG(info.st_mode) ? read(fd, head, sizeof head) : 0;
    *stl = got > 0 &&
           isStl(head, static_cast<std::size_t>(got), static_cast<std::uint64_t>(info.st_size));
    close(fd);
    if (!known) {
        *whyNot = std::strerror(errno);
    } else if (S_ISDIR(info.st_mode)) {
        *whyNot = "it is a directory";
    } else if (!S_ISREG(info.st_mode)) {
        *whyNot = "it is not a regular file";
    } else if (info.st_size == 0) {
        *whyNot = "it is empty";
    } else {
        return true;
    }
    return false;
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

// A mesh's colour where it has no vertex colours: its material's diffuse colour, else the
// walls' gray. assimp makes a material up for files without one, named "DefaultMaterial" or
// unnamed, white or 0.6 gray by format; such a material counts as none.
Vec3 materialColour(const aiScene& scene, const aiMesh& mesh) {
    if (mesh.mMaterialIndex >= scene.mNumMaterials) return kPlainGray;
    const aiMaterial& material = *scene.mMaterials[mesh.mMaterialIndex];
    aiColor4D diffuse;
    if (material.Get(AI_MATKEY_COLOR_DIFFUSE, diffuse) != AI_SUCCESS) return kPlainGray;
    aiString name;
    const bool named = material.Get(AI_MATKEY_NAME, name) == AI_SUCCESS && name.length > 0 &&
                       std::strcmp(name.C_Str(), AI_DEFAULT_MATERIAL_NAME) != 0;
    const bool plain = diffuse.r == diffuse.g && diffuse.g == diffuse.b &&
                       (diffuse.r == 1.0f || diffuse.r == 0.6f);
    if (!named && plain) return kPlainGray;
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
    Array<Vertex> vertices;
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

// Whether two vertices are the same bit for bit, as meshoptimizer compares them (so -0 and
// +0 differ, as they do in its join).
bool sameBits(const Vertex& a, const Vertex& b) {
    std::uint32_t x[9], y[9];
    static_assert(sizeof x == sizeof(Vertex), "nine floats, no padding");
    std::memcpy(x, &a, sizeof x);
    std::memcpy(y, &b, sizeof y);
    return std::equal(x, x + 9, y);
}

// Every kept triangle's three corners of a mesh that brings its own normals, one vertex a
// corner, for meshoptimizer to join.
void appendCorners(const aiMesh& mesh, Vec3 meshColour, Array<Vertex>* corners) {
    const Array<std::uint32_t> tri = keptTriangles(mesh);
    const std::size_t first = corners->size();
    corners->resize(first + tri.size());
    Vertex* out = corners->data() + first;
    for (std::size_t c = 0; c < tri.size(); ++c) {
        const std::uint32_t v = tri[c];
        out[c] = {vec(mesh.mVertices[v]), colourOf(mesh, v, meshColour), vec(mesh.mNormals[v])};
    }
}

// A mesh without normals: normals made and its corners joined, in one pass over its
// positions. meshoptimizer first gives every distinct position (bit for bit) one id, so
// that triangles meet wherever the file puts the same point, shared or repeated. Then, at
// each position, each corner gets the sum of the area-weighted normals of the triangles
// there that bend from its own by at most the smoothing angle, made unit: a cube's faces
// stay flat even when its corners are shared, and a sphere comes out smooth. Corners at the
// position with the same colour and normal, bit for bit, become one vertex.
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
            const Vertex corner = {
                vec(mesh.mVertices[v]),
                colourOf(mesh, v, meshColour),
                {static_cast<float>(n.x), static_cast<float>(n.y), static_cast<float>(n.z)}};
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
    Vertex* v = out->vertices.data() + base;
    for (unsigned i = 0; i < mesh.mNumVertices; ++i) {
        v[i] = {vec(mesh.mVertices[i]), colourOf(mesh, i, meshColour), vec(mesh.mNormals[i])};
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

// Why the scene cannot be drawn, before anything is built: a value that is not finite, no
// triangle at all, or every vertex of every triangle at one point. Empty when it can.
std::string emptyReason(const aiScene& scene) {
    bool anyTriangle = false, spread = false, badCoordinate = false, badColour = false;
    aiVector3D point;
    for (unsigned m = 0; m < scene.mNumMeshes; ++m) {
        const aiMesh& mesh = *scene.mMeshes[m];
        const aiColor4D* colours = mesh.mColors[0];
        for (unsigned v = 0; v < mesh.mNumVertices; ++v) {
            badCoordinate = badCoordinate || !finite(mesh.mVertices[v]) ||
                            (mesh.mNormals != nullptr && !finite(mesh.mNormals[v]));
            badColour = badColour || (colours != nullptr && !(std::isfinite(colours[v].r) &&
                                                              std::isfinite(colours[v].g) &&
                                                              std::isfinite(colours[v].b)));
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
    if (!anyTriangle) return "it has no triangles";
    if (!spread) return "all its vertices are at one point";
    return {};
}

int import(const std::string& path, ImportTimes* times) {
    std::string whyNot;
    bool stl = false;
    if (!isReadableModelFile(path.c_str(), &whyNot, &stl)) return fail(whyNot);
    if (!gltfRangesHold(path, &whyNot)) return fail(whyNot);

    Assimp::Importer importer;
    importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE,
                                aiPrimitiveType_POINT | aiPrimitiveType_LINE);
    // STL gives each triangle one normal, its facet's, which would make every model
    // faceted: they are dropped, and normals made as for a file without any.
    const unsigned steps = aiProcess_Triangulate | aiProcess_PreTransformVertices |
                           aiProcess_SortByPType | (stl ? unsigned{aiProcess_DropNormals} : 0u);
    const aiScene* scene = importer.ReadFile(path, steps);
    if (scene == nullptr) return fail(importerMessage(importer.GetErrorString(), path));
    times->parsed = monotonicNanoseconds();

    whyNot = emptyReason(*scene);
    if (!whyNot.empty()) return fail(whyNot);

    bool indexed = true;
    for (unsigned m = 0; m < scene->mNumMeshes; ++m)
        indexed = indexed && sharesVertices(*scene->mMeshes[m]);
    Output out;
    if (indexed) {
        for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
            const aiMesh& mesh = *scene->mMeshes[m];
            appendIndexed(mesh, materialColour(*scene, mesh), &out);
        }
        times->normalsMade = times->joined = monotonicNanoseconds();
    } else {
        // Meshes without normals get them, their corners joined on the way; the corners of
        // those with normals of their own but unshared vertices are joined afterwards.
        Array<Vertex> corners;
        for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
            const aiMesh& mesh = *scene->mMeshes[m];
            if (mesh.mNormals == nullptr) {
                appendSmoothed(mesh, materialColour(*scene, mesh), &out);
            } else {
                appendCorners(mesh, materialColour(*scene, mesh), &corners);
            }
        }
        importer.FreeScene();
        times->normalsMade = monotonicNanoseconds();
        if (!corners.empty()) {
            // Identical corners (position, colour and normal, bit for bit) become one
            // vertex; the remap table, shifted past the vertices so far, is the index array.
            const std::size_t base = out.vertices.size(), firstIndex = out.indices.size();
            out.indices.resize(firstIndex + corners.size());
            std::uint32_t* remap = out.indices.data() + firstIndex;
            const std::size_t unique = meshopt_generateVertexRemap(
                remap, nullptr, corners.size(), corners.data(), corners.size(), sizeof(Vertex));
            out.vertices.resize(base + unique);
            meshopt_remapVertexBuffer(out.vertices.data() + base, corners.data(), corners.size(),
                                      sizeof(Vertex), remap);
            for (std::size_t i = 0; i < corners.size(); ++i)
                remap[i] += static_cast<std::uint32_t>(base);
        }
        times->joined = monotonicNanoseconds();
    }
    // There were triangles, not all at one point (emptyReason), but none was kept.
    if (out.indices.empty()) return fail("none of its triangles has any area");

    // What is left to refuse (emptyReason said the rest) the viewer's checks refuse, in the
    // same words: they are not run twice.
    times->sending = monotonicNanoseconds();

    const MeshFrame counts = {out.vertices.size(), out.indices.size(), times->started,
                              times->parsed,       times->normalsMade, times->joined,
                              times->sending};
    const bool sent = writeFrame(kOut, kMeshTag, &counts, sizeof counts) &&
                      writeFrameByReference(kOut, kVertexTag, out.vertices.data(),
                                            out.vertices.size() * sizeof(Vertex)) &&
                      writeFrameByReference(kOut, kIndexTag, out.indices.data(),
                                            out.indices.size() * sizeof(std::uint32_t));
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
    std::uint64_t addressSpace = 0, cpuSeconds = 0;
    if (argc != 5 || !parseCount(argv[2], &addressSpace) || !parseCount(argv[3], &cpuSeconds)) {
        return 2;
    }
    if (!followParent()) return 1;
    applyLimits(addressSpace, cpuSeconds);
    return import(argv[4], &times);
}

// A model's triangles, materials and textures as the viewer draws them, and the checks they
// pass before OpenGL sees them.
#pragma once

#include "math/linalg.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The colour of a model's vertices where the file gives none: the walls' gray.
constexpr Vec3 kPlainGray = {0.6f, 0.6f, 0.6f};

// One vertex of a model as its vertex buffer holds it: 60 bytes, no gaps. The first three
// attributes have the walls' layout, so that a shader written for the walls draws any model.
// Attribute locations: 0 position, 1 colour, 2 normal, 3 uv, 4 tangent.
struct ModelVertex {
    Vec3 position;  // object coordinates
    Vec3 colour;    // linear RGB
    Vec3 normal;    // unit length
    // The file's first texture coordinates, with v counting up from the image's bottom row
    // (OpenGL's convention, whatever the format's); (0, 0) where the file has none.
    float uv[2];
    // xyz: a unit vector along increasing u, orthogonal to the normal; w = +1 or -1, so that
    // cross(normal, xyz) * w points along increasing v.
    float tangent[4];
};
static_assert(sizeof(ModelVertex) == 60 && offsetof(ModelVertex, colour) == 12 &&
                  offsetof(ModelVertex, normal) == 24 && offsetof(ModelVertex, uv) == 36 &&
                  offsetof(ModelVertex, tangent) == 44,
              "the vertex layout must match the attribute offsets");

// The textures a material may bring, in the order of the sampler uniforms that take them and
// of the texture units they are bound to.
enum TextureSlot : int {
    kDiffuseSlot,    // diff_map: diffuse or base colour
    kSpecularSlot,   // spec_map: specular colour
    kNormalSlot,     // norm_map: tangent-space normals
    kRoughnessSlot,  // rough_map: metallic-roughness (G roughness, B metallic)
    kEmissiveSlot,   // emit_map: emitted colour
    kOcclusionSlot,  // occl_map: ambient occlusion (R)
    kTextureSlotCount
};

// How a material samples one of its textures: OpenGL's wrap and filter values (GL_REPEAT,
// GL_NEAREST, ...) as a glTF sampler gives them, 0 where the file gives none (then the
// viewer's own: repeat, trilinear).
struct SamplerModes {
    std::uint32_t wrapS = 0, wrapT = 0, minFilter = 0, magFilter = 0;
    bool operator==(const SamplerModes& o) const {
        return wrapS == o.wrapS && wrapT == o.wrapT && minFilter == o.minFilter &&
               magFilter == o.magFilter;
    }
};

// One texture slot of a material: which of the model's textures it takes, and how.
struct MaterialSlot {
    std::int32_t texture = -1;  // index into ModelMesh::textures; -1 for none
    SamplerModes modes;
};

// One material: its range of the index array, drawn with one call, its factors and its
// textures. 148 bytes, no gaps: the importer sends it as it stands.
struct ModelMaterial {
    std::uint32_t firstIndex = 0;
    std::uint32_t indexCount = 0;  // three per triangle
    // The file's metallic and roughness factors and emitted colour, else 0, 1 and black.
    float metallic = 0;
    float roughness = 1;
    float emissive[3] = {0, 0, 0};
    MaterialSlot slots[kTextureSlotCount];
};
static_assert(sizeof(ModelMaterial) == 148, "the material record has no padding");

// The sides an image may have, in pixels: 1 to this.
constexpr std::uint32_t kMaxImageSide = 16384;

// Decoded pixels as the importer sends them.
struct DecodedImage {
    std::uint32_t width = 0, height = 0;
    std::uint32_t channels = 0;         // 1 gray, 2 gray and alpha, 3 RGB, 4 RGBA
    std::uint32_t bytesPerChannel = 0;  // 1 and 2: unsigned 8 and 16 bits; 4: float (HDR)
    // Rows from the image's bottom row up (v = 0 first), without padding; null when none.
    std::unique_ptr<std::uint8_t[]> pixels;
    // CLOCK_MONOTONIC nanoseconds: the decode's start and end in the importer, and when the
    // viewer had the last byte. Only the benchmark reads them.
    std::int64_t started = 0, decoded = 0, received = 0;

    std::uint64_t byteCount() const {
        return std::uint64_t{width} * height * channels * bytesPerChannel;
    }
};

// One texture a model's materials name: its image, or why there is none.
struct ModelTexture {
    // As the model names it: a path relative to the model's file (texturePath), or "*N" for
    // the model's own embedded image number N (isEmbeddedTexture). Control characters are
    // replaced, as the name is shown to the user.
    std::string name;
    DecodedImage image;  // no pixels when it could not be loaded
    std::string whyNot;  // then why not, in the user's words
};

// Whether the name is that of an image embedded in the model (assimp's "*N").
bool isEmbeddedTexture(const std::string& name);

// The file a model names a texture by: the name itself when absolute, else relative to the
// model file's directory.
std::string texturePath(const std::string& modelFile, const std::string& name);

// When each step of one import happened, in nanoseconds of CLOCK_MONOTONIC (one clock for
// the whole machine, so the importer's stamps and the viewer's compare). Zero where a step
// did not run. Only the benchmark reads them.
struct ImportTimes {
    std::int64_t spawned = 0;      // viewer: just before posix_spawn
    std::int64_t started = 0;      // importer: entering its import mode, after exec and linking
    std::int64_t parsed = 0;       // importer: assimp's parse, triangulation and flattening done
    std::int64_t normalsMade = 0;  // importer: normals generated where the file had none
    std::int64_t joined = 0;       // importer: identical vertices joined, tangents made
    std::int64_t sending = 0;      // importer: its own checks done, about to write
    std::int64_t received = 0;     // viewer: the arrays' last byte read
    std::int64_t reaped = 0;       // viewer: the stream's end seen and the exit status collected
    std::int64_t checked = 0;      // viewer: checkMesh done
    long importerPeakKiB = 0;      // the importer's peak resident memory (wait4's ru_maxrss)
};

// Where the reader of the importer's output puts a mesh's vertex and index arrays as their
// counts arrive. The viewer's model gives storage that OpenGL has mapped for it
// (scene/model.cpp), so that the arrays go from the pipe straight to where they are drawn
// from; without one, the mesh's own heap arrays hold them.
class MeshStorage {
public:
    virtual ~MeshStorage() = default;
    // Room for `count` vertices, or indices, asked for once each, vertices first; null when
    // there is none. The caller writes every byte of it and reads it back.
    virtual ModelVertex* vertexRoom(std::size_t count) = 0;
    virtual std::uint32_t* indexRoom(std::size_t count) = 0;
};

// Triangles as 32-bit indices into the vertices, in ranges of one material each. The arrays
// are allocated once at their final size and filled in place; nothing else holds a copy.
struct ModelMesh {
    ModelVertex* vertices = nullptr;  // in the storage the reader was given, or ownVertices
    std::size_t vertexCount = 0;
    std::uint32_t* indices = nullptr;            // likewise
    std::size_t indexCount = 0;                  // three per triangle
    std::unique_ptr<ModelVertex[]> ownVertices;  // the heap's, when no storage was given
    std::unique_ptr<std::uint32_t[]> ownIndices;
    // Their ranges tile the index array in order, from its start to its end.
    std::unique_ptr<ModelMaterial[]> materials;
    std::size_t materialCount = 0;
    std::vector<ModelTexture> textures;
    // The box round the vertices the triangles use, object coordinates; set by checkMesh.
    Vec3 boundsMin = {0, 0, 0};
    Vec3 boundsMax = {0, 0, 0};
    ImportTimes times;
    // The files the import opened besides the model's own, as the importer
    // named them (import/frames.hpp's READ); kept when the import fails after naming them.
    std::vector<std::string> readFiles;
};

// The fit: a model is drawn centred on the centre of the box round its triangles' vertices
// and scaled uniformly so that the sphere round that box (its radius half the box's
// diagonal) has this radius, in the walls' units. From the start camera every model is then
// wholly in view, whatever its shape, and a long thin one keeps a length of nearly 100, the
// walls'.
constexpr double kFitRadius = 50;

// The fit of the box from low to high, in double precision: its centre, and the scale that
// gives the sphere round it the radius kFitRadius (infinite for a box of one point).
struct ModelFit {
    Vec3 centre;
    double scale;
};
ModelFit fitOf(Vec3 low, Vec3 high);

// Whether the triangle has an area: its edges' cross product, in double precision, is not
// zero. The importer drops triangles without one and the viewer's check asks for at least one
// with one, by this one test.
bool triangleHasArea(Vec3 a, Vec3 b, Vec3 c);

// The checks every mesh passes before it is drawn, in this order: the index count is a
// whole number of triangles and every index names a vertex (else *malformed is set), every
// value is finite, there is a triangle, the triangles' vertices are not all at one point,
// one triangle has an area, and the fit's scale keeps the model's normal matrix well within
// the floats (the importer sends its arrays fitted already, so that its scale is near 1). Sets *low
// and *high to the box round the vertices the triangles use. On failure writes the reason, in the
// user's words, to whyNot and returns false; *malformed says whether the importer's output, not the
// model, was wrong. Texture coordinates are the file's: one that is not finite is the
// model's fault. Tangents are the importer's: one that is not a unit vector with w = +1 or
// -1 is its fault.
bool checkArrays(const ModelVertex* vertices, std::size_t vertexCount, const std::uint32_t* indices,
                 std::size_t indexCount, Vec3* low, Vec3* high, std::string* whyNot,
                 bool* malformed);

// checkArrays on the mesh's own arrays, into its bounds; then the materials, which are the
// importer's alone: their ranges tile the index array, their factors are finite, and each
// slot names one of the textures or none, with sampling modes OpenGL knows.
bool checkMesh(ModelMesh* mesh, std::string* whyNot, bool* malformed);

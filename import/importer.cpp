// Import mode: limits first, then the parse (the importer's own reader for PLY and STL,
// assimp for the rest), the fit, normals where the file has none, joined vertices, tangents,
// the materials, and the frames on standard output; then each texture, decoded one after
// the other.
#include "import/importer.hpp"

#include "import/assimp_reader.hpp"
#include "import/child.hpp"
#include "import/frames.hpp"
#include "import/gltf_check.hpp"
#include "import/image_decoder.hpp"
#include "import/model_build.hpp"
#include "import/model_mesh.hpp"
#include "import/scan_reader.hpp"

#include <assimp/GltfMaterial.h>
#include <assimp/material.h>
#include <assimp/scene.h>

#include <malloc.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kOut = kChildOutput;

// An array of at least this many bytes goes on the lanes, where there are any: below it, the
// threads cost more than one pipe does.
constexpr std::size_t kSplitFromBytes = std::size_t{1} << 20;

// An array's frame: split over the lanes when it is large and there are lanes, else whole
// on the stream; by reference either way.
bool writeArray(const char (&tag)[4], const char (&splitTag)[4],
                const std::vector<FramePart>& parts) {
    std::size_t bytes = 0;
    for (const FramePart& part : parts) bytes += part.size;
    const Lanes lanes = childLanes();
    if (lanes.count > 0 && bytes >= kSplitFromBytes) {
        return writeSplitFrame(kOut, splitTag, parts, lanes);
    }
    return writeFrameByReference(kOut, tag, parts);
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

// What stands at the path, before any parser is let at it: a regular file with bytes in
// it. *stl says whether it is an STL file.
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
    case aiTextureMapMode_Wrap: return 0x2901;  // GL_REPEAT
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
    const bool known =
        filter == 0x2600 || filter == 0x2601 || (filter >= 0x2700 && filter <= 0x2703);
    return known ? static_cast<std::uint32_t>(filter) : 0;
}

// The model's textures, each once, as the materials name them; and the embedded images'
// bytes, copied so that the scene can go before the textures are decoded.
struct Textures {
    bool uris = false;  // the files are named by URIs (glTF): their escapes are decoded
    std::vector<std::string> names;                    // "*N" for the scene's embedded image N
    std::vector<std::vector<unsigned char>> embedded;  // the image's bytes, or raw texels
    std::vector<unsigned> rawWidth, rawHeight;         // the raw texels' sides; 0: bytes
};

std::int32_t textureIndex(const aiScene& scene, const char* name, Textures* textures) {
    std::string key = textures->uris ? percentDecoded(name) : name;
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
    const bool gltfDefaults =
        metallic == 1 && roughness == 1 && emissive.r == 0 && emissive.g == 0 && emissive.b == 0;
    if (isUnnamedMaterial(material) && !anyTexture && gltfDefaults) return out;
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

// One material's share of the index array: where its meshes' triangles landed, in the part
// of meshes whose vertices were made or kept (0) and in that of the joined corners (1).
struct Span {
    unsigned material;
    std::size_t first[2], count[2];
};

// The spans of the meshes' materials, in the meshes' order (each material's meshes one
// after the other).
std::vector<Span> spansOf(const std::vector<SourceMesh>& meshes, const ModelArrays& arrays) {
    std::vector<Span> spans;
    for (std::size_t m = 0; m < meshes.size(); ++m) {
        if (spans.empty() || spans.back().material != meshes[m].material)
            spans.push_back({meshes[m].material, {0, 0}, {0, 0}});
        Span& span = spans.back();
        const MeshIndices& place = arrays.meshes[m];
        if (span.count[place.part] == 0) span.first[place.part] = place.first;
        span.count[place.part] += place.count;
    }
    return spans;
}

// Each span's material, for the spans with triangles (those of the others would never be
// drawn, and their textures never decoded); without a scene (the importer's own reader), the
// file's default material.
std::vector<ModelMaterial> describeMaterials(const std::vector<Span>& spans, const aiScene* scene,
                                             Textures* textures) {
    std::vector<ModelMaterial> materials(spans.size());
    for (std::size_t s = 0; s < spans.size(); ++s) {
        if (scene != nullptr && spans[s].count[0] + spans[s].count[1] > 0)
            materials[s] = materialOf(*scene, spans[s].material, textures);
    }
    return materials;
}

// The index array in material order, each material one range, and the materials with their
// ranges, those without triangles left out. The array is copied only when some material's
// triangles lie in two places.
void tileRanges(const std::vector<Span>& spans, std::vector<ModelMaterial>* materials,
                ModelArrays* out) {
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

// Names (the textures', the files read) as the NAME and READ frames carry them.
std::string nameFrame(const std::vector<std::string>& names) {
    std::string bytes;
    for (const std::string& name : names) {
        const auto length = static_cast<std::uint32_t>(std::min(name.size(), kMaxNameBytes));
        bytes.append(reinterpret_cast<const char*>(&length), sizeof length);
        bytes.append(name, 0, length);
    }
    return bytes;
}

// The file's meshes from the importer's own reader when it takes the file, else from
// assimp. False, with the reason sent, when neither reads it. *gltf: whether it is a glTF.
bool parse(const std::string& path, bool stl, ScanModel* scan, AssimpModel* assimp,
           std::vector<SourceMesh>** meshes, bool* gltf) {
    std::string whyNot;
    switch (readScanFile(path, scan, &whyNot)) {
    case ScanRead::read: *meshes = &scan->meshes; return true;
    case ScanRead::refused: failWith(whyNot); return false;
    case ScanRead::declined: break;
    }
    if (!gltfRangesHold(path, &whyNot, gltf)) {
        failWith(whyNot);
        return false;
    }
    // The files the parse opened besides the model go first, whether it then failed or not,
    // so that the viewer sees a save of any of them: the one that mends it too.
    std::vector<std::string> readFiles;
    const bool read = readWithAssimp(path, stl, assimp, &whyNot, &readFiles);
    if (!readFiles.empty()) {
        const std::string frame = nameFrame(readFiles);
        if (!writeFrame(kOut, kReadTag, frame.data(), frame.size())) return false;
    }
    if (!read) {
        failWith(whyNot);
        return false;
    }
    *meshes = &assimp->meshes;
    return true;
}

int import(const std::string& path, ImportTimes* times) {
    std::string whyNot;
    bool stl = false;
    if (!isReadableModelFile(path.c_str(), &whyNot, &stl)) return failWith(whyNot);
    // The threads of the normals share the allocator's arenas: under the address-space
    // limit, a reserve of 64 MiB a thread would go before the arrays.
    mallopt(M_ARENA_MAX, 1);

    ScanModel scan;
    AssimpModel assimp;
    std::vector<SourceMesh>* meshes = nullptr;
    Textures textures;
    if (!parse(path, stl, &scan, &assimp, &meshes, &textures.uris)) return 1;
    times->parsed = monotonicNanoseconds();

    whyNot = emptyReason(*meshes);
    if (!whyNot.empty()) return failWith(whyNot);
    fitPositions(meshes);

    ModelArrays out;
    std::vector<ModelMaterial> materials;
    // The materials and the embedded images' bytes are all that is taken from the scene
    // besides the meshes: described first, so that the scene can go before the last join.
    std::vector<Span> spans;
    const auto release = [&]() {
        spans = spansOf(*meshes, out);
        materials = describeMaterials(spans, assimp.scene, &textures);
        scan = ScanModel();
        assimp.release();
    };
    buildArrays(*meshes, &out, release);
    times->normalsMade = monotonicNanoseconds();
    tileRanges(spans, &materials, &out);
    times->joined = monotonicNanoseconds();
    // There were triangles, not all at one point (emptyReason), but none was kept.
    if (out.indices.empty()) return failWith("none of its triangles has any area");

    // What is left to refuse (emptyReason said the rest) the viewer's checks refuse, in the
    // same words: they are not run twice.
    times->sending = monotonicNanoseconds();

    std::vector<FramePart> vertices;
    for (const Array<ModelVertex>& block : out.blocks) {
        vertices.push_back({block.data(), block.size() * sizeof(ModelVertex)});
    }
    const MeshFrame counts = {out.vertexCount,       out.indices.size(), materials.size(),
                              textures.names.size(), times->started,     times->parsed,
                              times->normalsMade,    times->joined,      times->sending};
    const std::string names = nameFrame(textures.names);
    const std::vector<FramePart> indices = {
        {out.indices.data(), out.indices.size() * sizeof(std::uint32_t)}};
    bool sent = writeFrame(kOut, kMeshTag, &counts, sizeof counts) &&
                writeArray(kVertexTag, kSplitVertexTag, vertices) &&
                writeArray(kIndexTag, kSplitIndexTag, indices);
    closeChildLanes();  // they carry nothing more
    sent = sent &&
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

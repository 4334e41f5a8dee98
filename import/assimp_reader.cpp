// assimp's read of a model file, its meshes as views of the scene's arrays.
#include "import/assimp_reader.hpp"

#include "import/frames.hpp"

#include <assimp/DefaultIOSystem.h>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <assimp/Importer.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace {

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

// A mesh's colour where it has no vertex colours: its material's diffuse colour, else the
// walls' gray (assimp's made-up material, unnamed, counts as none).
Vec3 materialColour(const aiScene& scene, const aiMesh& mesh) {
    if (mesh.mMaterialIndex >= scene.mNumMaterials) return kPlainGray;
    const aiMaterial& material = *scene.mMaterials[mesh.mMaterialIndex];
    aiColor4D diffuse;
    if (material.Get(AI_MATKEY_COLOR_DIFFUSE, diffuse) != AI_SUCCESS) return kPlainGray;
    if (isUnnamedMaterial(material) && isMadeUpColour(diffuse.r, diffuse.g, diffuse.b)) {
        return kPlainGray;
    }
    return {diffuse.r, diffuse.g, diffuse.b};
}

static_assert(sizeof(aiVector3D) == 3 * sizeof(float) && sizeof(aiColor4D) == 4 * sizeof(float),
              "assimp's vectors are floats, no padding");

FloatView viewOf(const aiVector3D* v) { return {v != nullptr ? &v->x : nullptr, 3}; }

// Whether the directory a path names its file in is there ("." for a bare name).
bool directoryExists(const char* path) {
    const char* slash = std::strrchr(path, '/');
    const std::string directory =
        slash == nullptr ? "." : std::string(path, std::max<std::size_t>(slash - path, 1));
    struct stat status;
    return stat(directory.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// assimp's own file system, which opens regular files only and notes each file besides the
// model's that the parse opens for reading: a material library, a buffer. A later save of any of
// them changes the model, and so does the creation of one that is missing, such as a buffer an
// exporter writes after the model. A name in a directory that is not there is not noted: for a
// missing material library assimp also tries the name joined to the model's directory twice.
class NotingFileSystem : public Assimp::DefaultIOSystem {
public:
    NotingFileSystem(std::string model, std::vector<std::string>* noted)
        : model_(std::move(model)), noted_(noted) {}
    // assimp's own test of a file opens it, which a FIFO would hold up until the import's
    // timeout: anything there that is no regular file exists, unopened, and Open refuses it.
    bool Exists(const char* file) const override {
        return irregular(file) || DefaultIOSystem::Exists(file);
    }
    Assimp::IOStream* Open(const char* file, const char* mode) override {
        // Only a regular file: a FIFO would hold the import up until its timeout, a device
        // read without end.
        if (irregular(file)) {
            note(file);
            return nullptr;
        }
        Assimp::IOStream* stream = DefaultIOSystem::Open(file, mode);
        const bool missing = stream == nullptr && errno == ENOENT;
        // A glTF names its buffers by URIs, which assimp takes as they are: a name with
        // escapes that is not there is looked for unescaped.
        if (missing && file != nullptr && std::strchr(file, '%') != nullptr) {
            const std::string unescaped = percentDecoded(file);
            if (!irregular(unescaped.c_str())) {
                stream = DefaultIOSystem::Open(unescaped.c_str(), mode);
                if (stream != nullptr) {
                    note(unescaped.c_str());
                    return stream;
                }
            }
        }
        if (file != nullptr && mode != nullptr && mode[0] == 'r' &&
            (stream != nullptr || (missing && directoryExists(file))))
            note(file);
        return stream;
    }

private:
    static bool irregular(const char* file) {
        struct stat status;
        return file != nullptr && stat(file, &status) == 0 && !S_ISREG(status.st_mode);
    }
    void note(const char* file) const {
        if (*file == '\0' || model_ == file || noted_->size() >= kMaxReadFiles) return;
        if (std::find(noted_->begin(), noted_->end(), file) == noted_->end())
            noted_->emplace_back(file);
    }
    std::string model_;
    std::vector<std::string>* noted_;
};

}  // namespace

std::string percentDecoded(const std::string& uri) {
    const auto hex = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < uri.size(); ++i) {
        const int high = i + 2 < uri.size() && uri[i] == '%' ? hex(uri[i + 1]) : -1;
        const int low = high >= 0 ? hex(uri[i + 2]) : -1;
        // "%00" would end the path: it stays as it is.
        if (low < 0 || high + low == 0) {
            out += uri[i];
            continue;
        }
        out += static_cast<char>(16 * high + low);
        i += 2;
    }
    return out;
}

bool isUnnamedMaterial(const aiMaterial& material) {
    aiString name;
    return material.Get(AI_MATKEY_NAME, name) != AI_SUCCESS || name.length == 0 ||
           std::strcmp(name.C_Str(), AI_DEFAULT_MATERIAL_NAME) == 0;
}

AssimpModel::AssimpModel() = default;
AssimpModel::~AssimpModel() { release(); }

void AssimpModel::release() {
    meshes.clear();
    triangles.clear();
    delete scene;
    scene = nullptr;
}

bool readWithAssimp(const std::string& path, bool stl, AssimpModel* model, std::string* whyNot,
                    std::vector<std::string>* readFiles) {
    Assimp::Importer importer;
    // The importer's to delete.
    if (readFiles != nullptr) importer.SetIOHandler(new NotingFileSystem(path, readFiles));
    importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE,
                                aiPrimitiveType_POINT | aiPrimitiveType_LINE);
    // STL gives each triangle one normal, its facet's, which would make every model
    // faceted: they are dropped, and normals made as for a file without any.
    const unsigned steps = aiProcess_Triangulate | aiProcess_PreTransformVertices |
                           aiProcess_SortByPType | (stl ? unsigned{aiProcess_DropNormals} : 0u);
    if (importer.ReadFile(path, steps) == nullptr) {
        *whyNot = importerMessage(importer.GetErrorString(), path);
        return false;
    }
    // The scene is the model's from here on, its positions written by the fit.
    aiScene* scene = importer.GetOrphanedScene();
    model->scene = scene;
    // Each material's meshes one after the other, so that its triangles come out as one
    // range.
    std::vector<unsigned> order(scene->mNumMeshes);
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) order[m] = m;
    std::stable_sort(order.begin(), order.end(), [&](unsigned a, unsigned b) {
        return scene->mMeshes[a]->mMaterialIndex < scene->mMeshes[b]->mMaterialIndex;
    });
    model->triangles.resize(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        aiMesh& m = *scene->mMeshes[order[i]];
        Array<std::uint32_t>& tri = model->triangles[i];
        tri.reserve(3 * std::size_t{m.mNumFaces});
        for (unsigned f = 0; f < m.mNumFaces; ++f) {
            if (m.mFaces[f].mNumIndices == 3)
                tri.insert(tri.end(), m.mFaces[f].mIndices, m.mFaces[f].mIndices + 3);
        }
        SourceMesh mesh;
        mesh.vertexCount = m.mNumVertices;
        mesh.positions = m.mNumVertices > 0 ? &m.mVertices[0].x : nullptr;
        mesh.normals = viewOf(m.mNormals);
        mesh.colours = {m.mColors[0] != nullptr ? &m.mColors[0][0].r : nullptr, 4};
        mesh.uvs = viewOf(m.mTextureCoords[0]);
        mesh.tangents = viewOf(m.mTangents);
        mesh.bitangents = viewOf(m.mBitangents);
        mesh.triangles = tri.data();
        mesh.triangleCount = tri.size() / 3;
        mesh.colour = materialColour(*scene, m);
        mesh.material = m.mMaterialIndex;
        model->meshes.push_back(mesh);
    }
    return true;
}

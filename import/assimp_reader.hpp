// assimp's parse of a model file as the importer takes it: triangulated, flattened, points
// and lines dropped, each mesh a source mesh; the reader for every format but the PLY and
// STL files that scan_reader.hpp takes.
#pragma once

#include "import/model_build.hpp"
#include "import/source_mesh.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct aiMaterial;
struct aiScene;

struct AssimpModel {
    AssimpModel();
    ~AssimpModel();
    AssimpModel(const AssimpModel&) = delete;
    AssimpModel& operator=(const AssimpModel&) = delete;

    aiScene* scene = nullptr;  // the model's own: its materials and textures
    // The meshes in the order of their materials, pointing into the scene's arrays, and
    // their triangles (the scene's faces of three indices).
    std::vector<SourceMesh> meshes;
    std::vector<Array<std::uint32_t>> triangles;

    // Frees the scene; the meshes are gone with it.
    void release();
};

// Reads the file with assimp. An STL file's facet normals are dropped, so that normals are
// made as for a file without any. False with assimp's reason in the user's words. Either
// way *readFiles, when given, gets the files the parse opened besides the model's own (an
// OBJ's material library, a glTF's buffers), as assimp named them, at most kMaxReadFiles.
bool readWithAssimp(const std::string& path, bool stl, AssimpModel* model, std::string* whyNot,
                    std::vector<std::string>* readFiles = nullptr);

// A URI's percent escapes ("%20") as the bytes they stand for: glTF names its buffers and
// images by URIs, so that a file "wood grain.png" is "wood%20grain.png" there. A "%" not
// followed by two hexadecimal digits, or by "00", stays as it is.
std::string percentDecoded(const std::string& uri);

// Whether assimp made the material up for a file without one, named "DefaultMaterial" or
// unnamed: such a material counts as none.
bool isUnnamedMaterial(const aiMaterial& material);

// A model from a file, drawn in place of the walls: its buffers, its fit to the walls'
// size and its draw.
#pragma once

#include "import/import.hpp"
#include "import/model_mesh.hpp"
#include "scene/textures.hpp"

#include <epoxy/gl.h>

#include <string>
#include <vector>

// One material's share of the index buffer, drawn with one call, and what it binds.
struct ModelRange {
    GLsizei indexCount = 0;
    GLintptr firstByte = 0;  // in the index buffer
    MaterialBinding material;
};

// The model on the GPU: one vertex buffer and one 32-bit index buffer, both immutable
// storage, and a vertex array that feeds them to locations 0 to 4 (ModelVertex; the first
// three in the walls' layout). The fit (fitOf, import/model_mesh.hpp) puts the centre of the
// box round the drawn triangles' vertices at the origin and scales it uniformly so that the
// sphere round the box has radius 50.
struct ModelBuffers {
    GLuint vertexBuffer = 0;
    GLuint indexBuffer = 0;
    GLuint vertexArray = 0;
    GLsizei indexCount = 0;
    Vec3 centre = {0, 0, 0};  // object coordinates
    float scale = 1;
    std::vector<ModelRange> ranges;  // one a material, tiling the index buffer
};

// The current model; all zero when there is none.
const ModelBuffers& currentModel();
bool hasModel();

// A mesh's two buffers, made before its arrays arrive: immutable storage mapped for writing
// and reading (the checks read the arrays back), into which the reader of the importer's
// output writes them straight from the pipe, so that the viewer never holds the arrays
// twice. Made, unmapped and deleted on the context's thread; written from any. Buffers not
// taken by setModel are deleted with it.
class MappedModelStorage final : public MeshStorage {
public:
    MappedModelStorage() = default;
    ~MappedModelStorage() override;
    MappedModelStorage(const MappedModelStorage&) = delete;
    MappedModelStorage& operator=(const MappedModelStorage&) = delete;

    ModelVertex* vertexRoom(std::size_t count) override {
        return static_cast<ModelVertex*>(room(0, count * sizeof(ModelVertex)));
    }
    std::uint32_t* indexRoom(std::size_t count) override {
        return static_cast<std::uint32_t*>(room(1, count * sizeof(std::uint32_t)));
    }
    // The buffer for the vertices (0) or the indices (1), mapped at `bytes`; null, with
    // nothing made, when OpenGL cannot.
    void* room(int which, std::size_t bytes);

private:
    friend bool setModel(const ModelMesh& mesh, std::string* whyNot, const std::string& file,
                         MappedModelStorage* storage);
    GLuint buffers_[2] = {0, 0};
};

// Makes a mesh that passed checkMesh the model, deleting the one before, its textures with
// it (scene/textures.hpp's useModelTextures, which names `file` in what it says, and finds
// the textures' files from it). The arrays are uploaded, after which they may be freed, or,
// read into `storage`, its buffers are unmapped and taken. Needs the context. False, with
// the reason in *whyNot when given, when OpenGL cannot store it; the model before stays.
bool setModel(const ModelMesh& mesh, std::string* whyNot = nullptr, const std::string& file = "",
              MappedModelStorage* storage = nullptr);

// Imports the file (import/import.hpp) into mapped storage and, when that succeeds, makes it
// the model. Otherwise the current model, or the walls, stay, and whyNot says why in the
// user's words.
bool loadModel(const std::string& file, const ImportLimits& limits, std::string* whyNot);

// A save of the model's file, imported in the background while the frame loop goes on: the
// current model stays until the new one has arrived and been checked, then takes its place
// between two frames. Starts the importer on the file, ending (killed and reaped) an import
// still under way, and reads its output on a thread of its own, into buffers the frame
// loop's thread maps for it. `done` runs on the frame loop's thread once it is over, with
// an empty reason when the new model is the one drawn, else why not (the last good model
// stays), and the files the import read besides the model's (ModelMesh::readFiles). False,
// with the reason, when the importer cannot start.
using ModelReloaded = void (*)(const std::string& whyNot,
                               const std::vector<std::string>& readFiles);
bool startModelReload(const std::string& file, const ImportLimits& limits, ModelReloaded done,
                      std::string* whyNot);

// The frame loop's call between frames: makes the buffers the import asks for, and finishes
// it once it is done. True when it finished one.
bool serviceModelReload();

// Whether an import of a save is under way.
bool modelReloadRunning();

// Ends an import under way, its child killed and reaped, without a word: at exit.
void cancelModelReload();

// Deletes the model's buffers and textures; the walls are drawn again.
void clearModel();

// The frame's draw of the model: the walls' material, then through modelStack (push, the
// fit, pop), so "model" and "norm_mat" are sent as for the walls; in between, for each
// material its textures and factors (useMaterial) and one glDrawElements of its range.
void drawModel();

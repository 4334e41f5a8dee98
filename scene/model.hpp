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

// Uploads a mesh that passed checkMesh and makes it the model, deleting the one before, its
// textures with it (scene/textures.hpp's useModelTextures, which names `file` in what it
// says, and finds the textures' files from it). The mesh's arrays and images may be freed
// afterwards: OpenGL keeps its own copy. Needs the context. False, with the reason in
// *whyNot when given, when OpenGL cannot store it; the model before stays.
bool setModel(const ModelMesh& mesh, std::string* whyNot = nullptr, const std::string& file = "");

// Imports the file (import/import.hpp) and, when that succeeds, makes it the model.
// Otherwise the current model, or the walls, stay, and whyNot says why in the user's words.
bool loadModel(const std::string& file, const ImportLimits& limits, std::string* whyNot);

// Deletes the model's buffers and textures; the walls are drawn again.
void clearModel();

// The frame's draw of the model: the walls' material, then through modelStack (push, the
// fit, pop), so "model" and "norm_mat" are sent as for the walls; in between, for each
// material its textures and factors (useMaterial) and one glDrawElements of its range.
void drawModel();

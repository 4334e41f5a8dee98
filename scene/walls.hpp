// The wall's box geometry in an immutable vertex buffer, and the frame's drawing of two walls.
#pragma once

#include "math/linalg.hpp"
#include "shading/shader_interface.hpp"

#include <epoxy/gl.h>

#include <cstddef>

// One interleaved vertex as the buffer holds it: 36 bytes, no gaps. Attribute locations:
// 0 position, 1 colour, 2 normal.
struct Vertex {
    Vec3 position;  // object coordinates
    Vec3 colour;    // linear RGB
    Vec3 normal;    // unit length, pointing out of the box
};
static_assert(sizeof(Vertex) == 36 && offsetof(Vertex, colour) == 12 &&
                  offsetof(Vertex, normal) == 24,
              "the vertex layout must match the attribute offsets");

// A box 100 long (x), 12 high (y) and 2 thick (z) with its corner at the object origin and
// no bottom face: five quads of four vertices, each counter-clockwise seen from outside and
// drawn as one triangle fan.
constexpr int kWallVertexCount = 20;
extern Vertex wallVertices[kWallVertexCount];

// The walls' vertex buffer and vertex array, generated at start-up and never deleted.
extern GLuint vertexBuffer;
extern GLuint vertexArray;

// Quads drawn per wall; 5 once the geometry is built.
extern int quadCount;

// Fills wallVertices, stores them in vertexBuffer and describes them in vertexArray. Once,
// with both names generated and the context current.
void buildWallGeometry();

// Sends the material (materialValues): the walls', or --set's in their place. A model from
// a file is drawn with it too.
void sendWallMaterial();

// Sends the material and binds the walls' textures (scene/textures.hpp), then draws the box
// twice: at z = 7.5 to 9.5, and mirrored across z = 0; or, once a model is set
// (scene/model.hpp), the model in their place. The model
// transform stack must hold its identity entry, and holds only that again afterwards.
void drawScene();

// Wall geometry, its vertex buffer and vertex array, and the two-wall draw of every frame.
#include "scene/walls.hpp"

#include "scene/matrix_stack.hpp"
#include "scene/model.hpp"
#include "scene/textures.hpp"
#include "shading/shader_interface.hpp"

GLuint vertexBuffer = 0;
GLuint vertexArray = 0;
Vertex wallVertices[kWallVertexCount];
int quadCount = 0;

namespace {

constexpr Vec3 negated(Vec3 v) { return {-v.x, -v.y, -v.z}; }

struct Quad {
    Vec3 normal;
    Vec3 corners[4];
};

// The box's five faces. The normals of the z = 0 and x = 0 faces are negations, so their
// zero components are negative zeros.
constexpr Quad kBoxQuads[5] = {
    {{0, 0, 1}, {{0, 0, 2}, {100, 0, 2}, {100, 12, 2}, {0, 12, 2}}},           // z = 2
    {{1, 0, 0}, {{100, 0, 2}, {100, 0, 0}, {100, 12, 0}, {100, 12, 2}}},       // x = 100
    {negated({0, 0, 1}), {{100, 0, 0}, {0, 0, 0}, {0, 12, 0}, {100, 12, 0}}},  // z = 0
    {negated({1, 0, 0}), {{0, 0, 0}, {0, 0, 2}, {0, 12, 2}, {0, 12, 0}}},      // x = 0
    {{0, 1, 0}, {{0, 12, 2}, {100, 12, 2}, {100, 12, 0}, {0, 12, 0}}},         // y = 12
};

void drawWall() {
    for (int q = 0; q < quadCount; ++q) {
        glDrawArrays(GL_TRIANGLE_FAN, 4 * q, 4);
    }
}

}  // namespace

void buildWallGeometry() {
    for (int q = 0; q < 5; ++q) {
        for (int v = 0; v < 4; ++v) {
            wallVertices[4 * q + v] = {kBoxQuads[q].corners[v], wallGray, kBoxQuads[q].normal};
        }
    }
    // Binding creates the buffer object behind the generated name.
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    glNamedBufferStorage(vertexBuffer, sizeof wallVertices, wallVertices, 0);
    for (GLuint i = 0; i < 3; ++i) {
        glBindVertexArray(vertexArray);
        // The vertex array captures the buffer bound to GL_ARRAY_BUFFER.
        // OpenGL takes the attribute's byte offset into the bound buffer as a pointer.
        // NOLINTNEXTLINE(performance-no-int-to-ptr)
        const void* offset = reinterpret_cast<const void*>(sizeof(Vec3) * i);
        glVertexAttribPointer(i, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), offset);
        glEnableVertexAttribArray(i);
    }
    quadCount = 5;
}

void sendWallMaterial() {
    glUniform3fv(uniforms.matAmb, 1, materialValues.ambient);
    glUniform3fv(uniforms.matDiff, 1, materialValues.diffuse);
    glUniform3fv(uniforms.matSpec, 1, materialValues.specular);
    glUniform1f(uniforms.matShiny, materialValues.shininess);
}

void drawScene() {
    if (hasModel()) {
        drawModel();
        return;
    }
    glBindVertexArray(vertexArray);
    sendWallMaterial();
    // Stand-ins for the samplers, and --texture's images; the walls feed no uv or tangent
    // (attributes 3 and 4), so a shader that reads them gets OpenGL's current values.
    useMaterial(wallMaterial());

    modelStack.push(modelStack.top());
    modelStack.translateTop(-50.0f, 0.0f, 7.5f);
    drawWall();
    modelStack.pop();

    // The mirror image across z = 0: the scaling acts first, then the shift.
    modelStack.push(modelStack.top());
    modelStack.translateTop(-50.0f, 0.0f, -7.5f);
    modelStack.scaleTop(1.0f, 1.0f, -1.0f);
    drawWall();
    modelStack.pop();
}

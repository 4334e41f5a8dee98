// The model's buffers and vertex array, its fit transform, and its draw of every frame.
#include "scene/model.hpp"

#include "scene/matrix_stack.hpp"
#include "scene/walls.hpp"

#include <algorithm>
#include <cstddef>
#include <string>

static_assert(kPlainGray.x == wallGray.x && kPlainGray.y == wallGray.y &&
                  kPlainGray.z == wallGray.z,
              "a model without colours has the walls' gray");

namespace {

ModelBuffers model;

}  // namespace

const ModelBuffers& currentModel() { return model; }

bool hasModel() { return model.indexCount > 0; }

bool setModel(const ModelMesh& mesh, std::string* whyNot, const std::string& file) {
    while (glGetError() != GL_NO_ERROR) {
        // earlier errors are not this upload's
    }
    ModelBuffers next;
    glCreateBuffers(1, &next.vertexBuffer);
    glNamedBufferStorage(next.vertexBuffer,
                         static_cast<GLsizeiptr>(mesh.vertexCount * sizeof(ModelVertex)),
                         mesh.vertices.get(), 0);
    glCreateBuffers(1, &next.indexBuffer);
    glNamedBufferStorage(next.indexBuffer,
                         static_cast<GLsizeiptr>(mesh.indexCount * sizeof(std::uint32_t)),
                         mesh.indices.get(), 0);
    glCreateVertexArrays(1, &next.vertexArray);
    glVertexArrayVertexBuffer(next.vertexArray, 0, next.vertexBuffer, 0, sizeof(ModelVertex));
    glVertexArrayElementBuffer(next.vertexArray, next.indexBuffer);
    // Position, colour, normal, uv, tangent: their components and byte offsets.
    const GLint sizes[5] = {3, 3, 3, 2, 4};
    const GLuint offsets[5] = {offsetof(ModelVertex, position), offsetof(ModelVertex, colour),
                               offsetof(ModelVertex, normal), offsetof(ModelVertex, uv),
                               offsetof(ModelVertex, tangent)};
    for (GLuint i = 0; i < 5; ++i) {
        glEnableVertexArrayAttrib(next.vertexArray, i);
        glVertexArrayAttribFormat(next.vertexArray, i, sizes[i], GL_FLOAT, GL_FALSE, offsets[i]);
        glVertexArrayAttribBinding(next.vertexArray, i, 0);
    }
    next.indexCount = static_cast<GLsizei>(mesh.indexCount);
    // The driver may lack the memory for the buffers (GL_OUT_OF_MEMORY): the model drawn so
    // far stays.
    if (const GLenum error = glGetError(); error != GL_NO_ERROR) {
        glDeleteVertexArrays(1, &next.vertexArray);
        glDeleteBuffers(1, &next.vertexBuffer);
        glDeleteBuffers(1, &next.indexBuffer);
        if (whyNot != nullptr) {
            *whyNot = error == GL_OUT_OF_MEMORY
                          ? "OpenGL has no memory for it"
                          : "OpenGL cannot store it (error " + std::to_string(error) + ")";
        }
        return false;
    }

    const ModelFit fit = fitOf(mesh.boundsMin, mesh.boundsMax);
    next.centre = fit.centre;
    next.scale = static_cast<float>(fit.scale);

    clearModel();
    const std::vector<MaterialBinding> bindings = useModelTextures(mesh, file);
    for (std::size_t m = 0; m < mesh.materialCount; ++m) {
        const ModelMaterial& material = mesh.materials[m];
        next.ranges.push_back({static_cast<GLsizei>(material.indexCount),
                               static_cast<GLintptr>(material.firstIndex * sizeof(std::uint32_t)),
                               bindings[m]});
    }
    model = next;
    return true;
}

bool loadModel(const std::string& file, const ImportLimits& limits, std::string* whyNot) {
    ModelMesh mesh;
    return importModel(file, limits, &mesh, whyNot) && setModel(mesh, whyNot, file);
}

void clearModel() {
    if (model.vertexArray != 0) glDeleteVertexArrays(1, &model.vertexArray);
    if (model.vertexBuffer != 0) glDeleteBuffers(1, &model.vertexBuffer);
    if (model.indexBuffer != 0) glDeleteBuffers(1, &model.indexBuffer);
    if (model.vertexArray != 0) dropModelTextures();
    model = ModelBuffers();
}

void drawModel() {
    glBindVertexArray(model.vertexArray);
    sendWallMaterial();
    // The scaling acts after the shift that centres the box.
    modelStack.push(modelStack.top());
    modelStack.scaleTop(model.scale, model.scale, model.scale);
    modelStack.translateTop(-model.centre.x, -model.centre.y, -model.centre.z);
    for (const ModelRange& range : model.ranges) {
        useMaterial(range.material);
        // OpenGL takes the range's byte offset into the index buffer as a pointer.
        // NOLINTNEXTLINE(performance-no-int-to-ptr)
        const void* first = reinterpret_cast<const void*>(range.firstByte);
        glDrawElements(GL_TRIANGLES, range.indexCount, GL_UNSIGNED_INT, first);
    }
    modelStack.pop();
}

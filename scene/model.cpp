// The model's buffers and vertex array, its fit transform, its draw of every frame, and the
// import of a save in the background.
#include "scene/model.hpp"

#include "import/background_import.hpp"
#include "scene/matrix_stack.hpp"
#include "scene/walls.hpp"
#include "shading/file_watch.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

static_assert(kPlainGray.x == wallGray.x && kPlainGray.y == wallGray.y &&
                  kPlainGray.z == wallGray.z,
              "a model without colours has the walls' gray");

namespace {

ModelBuffers model;

// A draw of more triangles goes in pieces of this many, each flushed: llvmpipe holds every
// triangle of a scene in its bins until the scene is rasterised, and a flush ends the scene,
// so its bins never hold more than a piece (a 1,000,000-triangle frame peaks 64 MiB lower,
// and takes no longer; the picture is the same, as the triangles keep their order).
constexpr GLsizei kIndicesPerPiece = 3 * 16384;

// The reason OpenGL gives for an error while storing a model.
std::string storeError(GLenum error) {
    return error == GL_OUT_OF_MEMORY
               ? "OpenGL has no memory for it"
               : "OpenGL cannot store it (error " + std::to_string(error) + ")";
}

void clearErrors() {
    while (glGetError() != GL_NO_ERROR) {
        // earlier errors are not this model's
    }
}

}  // namespace

const ModelBuffers& currentModel() { return model; }

bool hasModel() { return model.indexCount > 0; }

MappedModelStorage::~MappedModelStorage() {
    for (const GLuint buffer : buffers_) {
        if (buffer != 0) glDeleteBuffers(1, &buffer);  // unmapped with it
    }
}

void* MappedModelStorage::room(int which, std::size_t bytes) {
    clearErrors();
    GLuint buffer = 0;
    glCreateBuffers(1, &buffer);
    const GLbitfield access = GL_MAP_READ_BIT | GL_MAP_WRITE_BIT;
    glNamedBufferStorage(buffer, static_cast<GLsizeiptr>(bytes), nullptr, access);
    void* mapped = glMapNamedBufferRange(buffer, 0, static_cast<GLsizeiptr>(bytes), access);
    if (mapped == nullptr || glGetError() != GL_NO_ERROR) {
        glDeleteBuffers(1, &buffer);
        return nullptr;
    }
    buffers_[which] = buffer;
    return mapped;
}

bool setModel(const ModelMesh& mesh, std::string* whyNot, const std::string& file,
              MappedModelStorage* storage) {
    clearErrors();
    ModelBuffers next;
    if (storage != nullptr) {
        next.vertexBuffer = storage->buffers_[0];
        next.indexBuffer = storage->buffers_[1];
        // GL_FALSE: the driver lost the buffer's contents while it was mapped.
        const bool kept = glUnmapNamedBuffer(next.vertexBuffer) == GL_TRUE;
        if (glUnmapNamedBuffer(next.indexBuffer) != GL_TRUE || !kept) {
            if (whyNot != nullptr) *whyNot = "OpenGL lost its copy of it";
            return false;
        }
        storage->buffers_[0] = storage->buffers_[1] = 0;
    } else {
        glCreateBuffers(1, &next.vertexBuffer);
        glNamedBufferStorage(next.vertexBuffer,
                             static_cast<GLsizeiptr>(mesh.vertexCount * sizeof(ModelVertex)),
                             mesh.vertices, 0);
        glCreateBuffers(1, &next.indexBuffer);
        glNamedBufferStorage(next.indexBuffer,
                             static_cast<GLsizeiptr>(mesh.indexCount * sizeof(std::uint32_t)),
                             mesh.indices, 0);
    }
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
        if (whyNot != nullptr) *whyNot = storeError(error);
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
    ImporterChild child;
    if (!startImporter(file, limits, &child, whyNot)) return false;
    ModelMesh mesh;
    MappedModelStorage storage;
    return finishImporter(&child, &mesh, whyNot, &storage) &&
           setModel(mesh, whyNot, file, &storage);
}

namespace {

// The import thread's storage: each request for room is made by the frame loop's thread
// (serve), which owns the context, while the import thread waits for it.
class HandedStorage final : public MeshStorage {
public:
    ModelVertex* vertexRoom(std::size_t count) override {
        return static_cast<ModelVertex*>(ask(0, count * sizeof(ModelVertex)));
    }
    std::uint32_t* indexRoom(std::size_t count) override {
        return static_cast<std::uint32_t*>(ask(1, count * sizeof(std::uint32_t)));
    }

    // The frame loop's thread: makes the room asked for, if any.
    void serve(MappedModelStorage* target) {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!asked_ || answered_) return;
        room_ = target->room(which_, bytes_);
        answered_ = true;
        changed_.notify_all();
    }

    // No more room is made: a request waiting, or to come, gets none.
    void refuse() {
        const std::lock_guard<std::mutex> lock(mutex_);
        refused_ = true;
        changed_.notify_all();
    }

private:
    void* ask(int which, std::size_t bytes) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (refused_) return nullptr;
        which_ = which;
        bytes_ = bytes;
        asked_ = true;
        answered_ = false;
        room_ = nullptr;
        lock.unlock();
        wakeFrameLoop();
        lock.lock();
        changed_.wait(lock, [&] { return answered_ || refused_; });
        asked_ = false;
        return answered_ ? room_ : nullptr;
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    bool asked_ = false, answered_ = false, refused_ = false;
    int which_ = 0;
    std::size_t bytes_ = 0;
    void* room_ = nullptr;
};

// The import of a save under way, and what it came to.
struct Reload {
    std::string file;
    ModelReloaded done = nullptr;
    MappedModelStorage storage;  // the frame loop's, from which the new model's buffers come
    HandedStorage handed;        // the import thread's
    ModelMesh mesh;
    bool imported = false;
    std::string whyNot;
    BackgroundImport import;  // last, so that it ends first
};
std::unique_ptr<Reload> reload;

void endReload() {
    if (reload == nullptr) return;
    reload->handed.refuse();
    reload->import.cancel();
    reload.reset();
}

}  // namespace

bool startModelReload(const std::string& file, const ImportLimits& limits, ModelReloaded done,
                      std::string* whyNot) {
    endReload();
    ImporterChild child;
    if (!startImporter(file, limits, &child, whyNot)) return false;
    reload = std::make_unique<Reload>();
    reload->file = file;
    reload->done = done;
    Reload* r = reload.get();
    r->import.start(
        child,
        [r](ImporterChild* c) {
            r->imported = finishImporter(c, &r->mesh, &r->whyNot, &r->handed);
        },
        wakeFrameLoop);
    return true;
}

bool serviceModelReload() {
    if (reload == nullptr) return false;
    reload->handed.serve(&reload->storage);
    if (!reload->import.finished()) return false;
    reload->import.wait();
    std::string whyNot = reload->whyNot;
    if (reload->imported && setModel(reload->mesh, &whyNot, reload->file, &reload->storage)) {
        whyNot.clear();
    }
    const ModelReloaded done = reload->done;
    const std::vector<std::string> readFiles = std::move(reload->mesh.readFiles);
    reload.reset();
    if (done != nullptr) done(whyNot, readFiles);
    return true;
}

bool modelReloadRunning() { return reload != nullptr; }

void cancelModelReload() { endReload(); }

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
        for (GLintptr done = 0; done < range.indexCount; done += kIndicesPerPiece) {
            const auto count =
                static_cast<GLsizei>(std::min<GLintptr>(kIndicesPerPiece, range.indexCount - done));
            const GLintptr byte = range.firstByte + done * GLintptr{sizeof(GLuint)};
            // NOLINTNEXTLINE(performance-no-int-to-ptr)
            const void* first = reinterpret_cast<const void*>(byte);
            glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_INT, first);
            if (done + count < range.indexCount) glFlush();
        }
    }
    modelStack.pop();
}

// Models from files on a real context, imported by the built mirrowen as the child: the
// fitted picture against the camera predictor's ray cast, the same picture from every
// format, flat cube faces and a smooth sphere, colours, and the one buffer pair drawn once.
#include "import/import.hpp"
#include "scene/matrix_stack.hpp"
#include "scene/model.hpp"
#include "scene/walls.hpp"
#include "shading/shader_interface.hpp"
#include "support/files.hpp"
#include "support/gl_call_log.hpp"
#include "support/gl_context.hpp"
#include "support/model_files.hpp"
#include "support/predicted_walls.hpp"
#include "view/camera.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The test models, written once for the whole suite.
std::unique_ptr<ScratchDirectory> models;

class ModelTest : public SceneTest {
protected:
    static void SetUpTestSuite() {
        SceneTest::SetUpTestSuite();
        models = std::make_unique<ScratchDirectory>("mirrowen-models");
        writeTestModels(models->path());
        setImporterExecutable(MIRROWEN_BINARY);
    }
    static void TearDownTestSuite() {
        models.reset();
        SceneTest::TearDownTestSuite();
    }
    void TearDown() override { clearModel(); }

    static std::string model(const std::string& name) { return models->file(name); }

    // Imports and sets the model, and draws a frame of it.
    static bool show(const std::string& path) {
        std::string whyNot;
        const bool loaded = loadModel(path, ImportLimits(), &whyNot);
        EXPECT_TRUE(loaded) << path << ": " << whyNot;
        renderFrame();
        return loaded;
    }
};

// What a frame shows against the predictor's ray cast of the boxes, pixel by pixel where
// the pixel's corners and centre meet the same face (or none), away from every outline.
struct RayCastMatch {
    int mismatches = 0;
    std::string first;
    std::vector<int> pixelsPerFace;  // face ids as castRay numbers them
    std::vector<double> redPerFace;  // the mean red channel of each face's pixels
};

RayCastMatch matchRayCast(const Picture& frame, const WorldBox& box) {
    const int w = frame.width, h = frame.height;
    const std::vector<float> depth = readDepth(w, h);
    std::vector<int> cornerFace(static_cast<std::size_t>(w + 1) * (h + 1));
    for (int y = 0; y <= h; ++y) {
        for (int x = 0; x <= w; ++x) {
            cornerFace[static_cast<std::size_t>(y) * (w + 1) + x] =
                castRay(kStart, w, h, x, y, &box, 1).face;
        }
    }
    RayCastMatch match;
    match.pixelsPerFace.assign(6, 0);
    match.redPerFace.assign(6, 0.0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const PredictedHit centre = castRay(kStart, w, h, x + 0.5, y + 0.5, &box, 1);
            const std::size_t c = static_cast<std::size_t>(y) * (w + 1) + x;
            if (cornerFace[c] != centre.face || cornerFace[c + 1] != centre.face ||
                cornerFace[c + w + 1] != centre.face || cornerFace[c + w + 2] != centre.face) {
                continue;
            }
            const std::uint32_t rgb = frame.at(x, y);
            const float stored = depth[static_cast<std::size_t>(h - 1 - y) * w + x];
            bool right = false;
            if (centre.face == kNoFace) {
                right = isBackground(rgb) && stored == 1.0f;
            } else {
                ++match.pixelsPerFace[centre.face];
                match.redPerFace[centre.face] += redOf(rgb);
                right = !isBackground(rgb) && std::fabs(eyeDepthOf(stored) - centre.depth) < 0.5;
            }
            if (!right && match.mismatches++ == 0) {
                match.first = std::to_string(x) + ", " + std::to_string(y) + ": face " +
                              std::to_string(centre.face) + " predicted at depth " +
                              std::to_string(centre.depth) + ", found depth " +
                              std::to_string(eyeDepthOf(stored));
            }
        }
    }
    for (int f = 0; f < 6; ++f) {
        if (match.pixelsPerFace[f] > 0) match.redPerFace[f] /= match.pixelsPerFace[f];
    }
    return match;
}

// Pixels where the pictures differ by more than `tolerance` in some channel.
int differingPixels(const Picture& a, const Picture& b, int tolerance) {
    int count = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        const std::uint32_t p = a.pixels[i], q = b.pixels[i];
        if (std::abs(redOf(p) - redOf(q)) > tolerance ||
            std::abs(greenOf(p) - greenOf(q)) > tolerance ||
            std::abs(blueOf(p) - blueOf(q)) > tolerance) {
            ++count;
        }
    }
    return count;
}

// The model's vertices and indices as OpenGL holds them.
struct StoredMesh {
    std::vector<ModelVertex> vertices;
    std::vector<std::uint32_t> indices;
};

StoredMesh readBackModel() {
    const ModelBuffers& m = currentModel();
    GLint64 vertexBytes = 0, indexBytes = 0;
    glGetNamedBufferParameteri64v(m.vertexBuffer, GL_BUFFER_SIZE, &vertexBytes);
    glGetNamedBufferParameteri64v(m.indexBuffer, GL_BUFFER_SIZE, &indexBytes);
    StoredMesh stored;
    stored.vertices.resize(static_cast<std::size_t>(vertexBytes) / sizeof(ModelVertex));
    stored.indices.resize(static_cast<std::size_t>(indexBytes) / sizeof(std::uint32_t));
    glGetNamedBufferSubData(m.vertexBuffer, 0, vertexBytes, stored.vertices.data());
    glGetNamedBufferSubData(m.indexBuffer, 0, indexBytes, stored.indices.data());
    return stored;
}

// The model's buffers hold exactly the mesh's arrays.
void expectStoredAs(const ModelMesh& mesh) {
    const StoredMesh stored = readBackModel();
    ASSERT_EQ(stored.vertices.size(), mesh.vertexCount);
    ASSERT_EQ(stored.indices.size(), mesh.indexCount);
    EXPECT_EQ(
        std::memcmp(stored.vertices.data(), mesh.vertices, mesh.vertexCount * sizeof(ModelVertex)),
        0);
    EXPECT_EQ(std::memcmp(stored.indices.data(), mesh.indices, mesh.indexCount * 4), 0);
}

// The OpenGL names of a model's buffers and vertex array, kept past its replacement.
struct BufferNames {
    GLuint vertexBuffer, indexBuffer, vertexArray;
};
BufferNames namesOf(const ModelBuffers& m) {
    return {m.vertexBuffer, m.indexBuffer, m.vertexArray};
}

// The test cube, from (1, 2, 3) to (3, 4, 5), as the fit centres and scales it.
const WorldBox kFittedCube = fittedBox({{1, 2, 3}, {3, 4, 5}});

TEST_F(ModelTest, EveryFormatOfTheCubeShowsTheFittedBoxWhereTheRayCastPutsIt) {
    Picture first;
    for (const char* name : {"cube.obj", "cube-ascii.ply", "cube-binary.ply", "cube-ascii.stl",
                             "cube-binary.stl", "cube.gltf", "cube.off"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(show(model(name)));
        const Picture frame = readFrame(windowWidth, windowHeight);
        const RayCastMatch match = matchRayCast(frame, kFittedCube);
        EXPECT_EQ(match.mismatches, 0) << "pixels; the first at " << match.first;
        EXPECT_TRUE(borderIsBackground(frame)) << "the cube reaches the window's edge";

        // From the start camera three faces show, x high, y high and z high (castRay's faces
        // 1, 3 and 5), each lit differently by the light at (0, 200, 300).
        for (int face : {1, 3, 5}) EXPECT_GT(match.pixelsPerFace[face], 5000) << "face " << face;
        for (int face : {0, 2, 4}) EXPECT_EQ(match.pixelsPerFace[face], 0) << "face " << face;
        EXPECT_GT(std::fabs(match.redPerFace[1] - match.redPerFace[3]), 10);
        EXPECT_GT(std::fabs(match.redPerFace[3] - match.redPerFace[5]), 10);
        EXPECT_GT(std::fabs(match.redPerFace[5] - match.redPerFace[1]), 10);

        // Flat faces: the three corners of every triangle carry the triangle's own normal.
        const StoredMesh stored = readBackModel();
        ASSERT_EQ(stored.indices.size(), 36u);
        for (std::size_t t = 0; t < stored.indices.size(); t += 3) {
            const ModelVertex& a = stored.vertices[stored.indices[t]];
            const ModelVertex& b = stored.vertices[stored.indices[t + 1]];
            const ModelVertex& c = stored.vertices[stored.indices[t + 2]];
            const Vec3 facing = normalize(
                cross(subtract(b.position, a.position), subtract(c.position, a.position)));
            for (const ModelVertex* v : {&a, &b, &c}) EXPECT_GT(dot(v->normal, facing), 0.9999f);
        }
        if (first.pixels.empty()) {
            first = frame;
        } else {
            EXPECT_EQ(differingPixels(frame, first, 2), 0);
        }
    }
}

// Scaled uniformly to the sphere of radius 50 round the box: a 4 x 2 x 1 box stays 4 x 2 x 1
// in its proportions, and a long thin box, like the walls, keeps a length of nearly 100.
TEST_F(ModelTest, BoxesAreScaledUniformlySoThatTheSphereRoundThemHasRadius50) {
    struct Case {
        const char* name;
        WorldBox box;
        double length;  // of its longest side once fitted
    };
    const Case cases[] = {{"box.obj", {{-1, 0, 0}, {3, 2, 1}}, 87.29},
                          {"long-box.obj", {{-50, 0, 0}, {50, 2, 2}}, 99.96}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeObj(model(c.name),
                 boxMesh({static_cast<float>(c.box.low[0]), static_cast<float>(c.box.low[1]),
                          static_cast<float>(c.box.low[2])},
                         {static_cast<float>(c.box.high[0]), static_cast<float>(c.box.high[1]),
                          static_cast<float>(c.box.high[2])}));
        ASSERT_TRUE(show(model(c.name)));
        const WorldBox fitted = fittedBox(c.box);
        EXPECT_NEAR(fitted.high[0] - fitted.low[0], c.length, 0.01);
        const Picture frame = readFrame(windowWidth, windowHeight);
        const RayCastMatch match = matchRayCast(frame, fitted);
        EXPECT_EQ(match.mismatches, 0) << "pixels; the first at " << match.first;
        EXPECT_GT(match.pixelsPerFace[5], 1000);
        EXPECT_TRUE(borderIsBackground(frame));
    }
}

TEST_F(ModelTest, EveryFormatOfTheSphereGivesTheSameSmoothPicture) {
    Picture first;
    for (const char* name :
         {"sphere.obj", "sphere-ascii.ply", "sphere-binary.ply", "sphere-ascii.stl",
          "sphere-binary.stl", "sphere.gltf", "sphere.off"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(show(model(name)));
        const Picture frame = readFrame(windowWidth, windowHeight);

        // Wholly in view.
        EXPECT_TRUE(borderIsBackground(frame)) << "the sphere reaches the window's edge";
        // Smooth: each vertex's normal points away from the centre, the origin once fitted,
        // as the sphere's own normal does, not as the facets' do.
        const StoredMesh stored = readBackModel();
        float worst = 1;
        for (const ModelVertex& v : stored.vertices) {
            const Vec3 radial = normalize(v.position);
            worst = std::min(worst, dot(v.normal, radial));
        }
        EXPECT_GT(worst, 0.998f) << "a normal bends from the radius by more than 3.6 degrees";
        // One vertex per point of the sphere: 23 rings of 48 and the two poles.
        EXPECT_EQ(stored.vertices.size(), 1106u);

        // And in the picture no step between neighbouring pixels lit without the highlight,
        // where a faceted sphere's facets (7.5 degrees apart) would differ by many levels.
        // The outline, seen at a grazing angle, changes fast anyway: it is left out.
        int covered = 0, steps = 0;
        for (int y = 4; y + 4 < frame.height; ++y) {
            for (int x = 4; x + 4 < frame.width; ++x) {
                const std::uint32_t p = frame.at(x, y), left = frame.at(x - 1, y),
                                    up = frame.at(x, y - 1);
                if (isBackground(frame.at(x - 4, y)) || isBackground(frame.at(x + 3, y)) ||
                    isBackground(frame.at(x, y - 4)) || isBackground(frame.at(x, y + 3))) {
                    continue;
                }
                ++covered;
                if (redOf(p) > 150 || redOf(left) > 150 || redOf(up) > 150) continue;
                if (std::abs(redOf(p) - redOf(left)) > 6 || std::abs(redOf(p) - redOf(up)) > 6)
                    ++steps;
            }
        }
        EXPECT_GT(covered, 50000);
        EXPECT_EQ(steps, 0);
        if (first.pixels.empty()) {
            first = frame;
        } else {
            EXPECT_EQ(differingPixels(frame, first, 2), 0);
        }
    }
}

// The shipped shaders take the hue from the vertex colour: red vertices give red light
// (white only in the highlight), a green material green light.
TEST_F(ModelTest, VertexColoursAndMaterialColoursShow) {
    struct Case {
        const char* name;
        int channel;  // 0 red, 1 green, 2 blue
    };
    for (const Case& c : {Case{"cube-red-vertices.ply", 0}, Case{"cube-green-material.gltf", 1},
                          Case{"cube.obj", -1}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(show(model(c.name)));
        const Picture frame = readFrame(windowWidth, windowHeight);
        int covered = 0, ofTheColour = 0;
        for (const std::uint32_t rgb : frame.pixels) {
            if (isBackground(rgb)) continue;
            ++covered;
            const int channels[3] = {redOf(rgb), greenOf(rgb), blueOf(rgb)};
            bool matches = true;
            for (int k = 0; k < 3; ++k) {
                if (c.channel < 0) {
                    matches = matches && channels[k] == channels[0];
                } else if (k != c.channel) {
                    matches = matches && channels[k] == 0 && channels[c.channel] > 30;
                }
            }
            ofTheColour += matches ? 1 : 0;
        }
        EXPECT_GT(covered, 50000);
        EXPECT_GT(ofTheColour, covered * 9 / 10) << "of " << covered << " pixels";
        // The colour sits in the vertices, for any shader to use.
        const StoredMesh stored = readBackModel();
        const Vec3 expected = c.channel == 0   ? Vec3{1, 0, 0}
                              : c.channel == 1 ? Vec3{0, 0.8f, 0}
                                               : wallGray;
        for (const ModelVertex& v : stored.vertices) {
            EXPECT_EQ(v.colour.x, expected.x);
            EXPECT_EQ(v.colour.y, expected.y);
            EXPECT_EQ(v.colour.z, expected.z);
        }
    }
}

TEST_F(ModelTest, OneBufferPairInImmutableStorageDrawnByOneCallAFrame) {
    ModelMesh mesh;
    std::string whyNot;
    ASSERT_TRUE(importModel(model("sphere-binary.ply"), ImportLimits(), &mesh, &whyNot)) << whyNot;
    std::vector<std::string> uploadCalls;
    {
        GlCallLog log;
        setModel(mesh);
        uploadCalls = log.calls();
    }
    EXPECT_EQ(std::count(uploadCalls.begin(), uploadCalls.end(), "glCreateBuffers"), 2);
    EXPECT_EQ(std::count(uploadCalls.begin(), uploadCalls.end(), "glNamedBufferStorage"), 2);

    const ModelBuffers& m = currentModel();
    for (GLuint buffer : {m.vertexBuffer, m.indexBuffer}) {
        GLint immutable = GL_FALSE, flags = -1;
        glGetNamedBufferParameteriv(buffer, GL_BUFFER_IMMUTABLE_STORAGE, &immutable);
        glGetNamedBufferParameteriv(buffer, GL_BUFFER_STORAGE_FLAGS, &flags);
        EXPECT_EQ(immutable, GL_TRUE);
        EXPECT_EQ(flags, 0);
    }
    expectStoredAs(mesh);

    // The vertex array feeds the walls' three attributes, then uv and tangent, from the
    // buffer pair.
    GLint elements = 0;
    glGetVertexArrayiv(m.vertexArray, GL_ELEMENT_ARRAY_BUFFER_BINDING, &elements);
    EXPECT_EQ(static_cast<GLuint>(elements), m.indexBuffer);
    const GLint offsets[5] = {0, 12, 24, 36, 44}, sizes[5] = {3, 3, 3, 2, 4};
    for (GLuint i = 0; i < 5; ++i) {
        GLint enabled = 0, offset = -1, binding = -1, size = 0;
        glGetVertexArrayIndexediv(m.vertexArray, i, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
        glGetVertexArrayIndexediv(m.vertexArray, i, GL_VERTEX_ATTRIB_RELATIVE_OFFSET, &offset);
        glGetVertexArrayIndexediv(m.vertexArray, i, GL_VERTEX_ATTRIB_BINDING, &binding);
        glGetVertexArrayIndexediv(m.vertexArray, i, GL_VERTEX_ATTRIB_ARRAY_SIZE, &size);
        EXPECT_EQ(enabled, GL_TRUE);
        EXPECT_EQ(offset, offsets[i]);
        EXPECT_EQ(size, sizes[i]);
        EXPECT_EQ(binding, 0);
    }
    GLint stride = 0;
    glGetVertexArrayIndexediv(m.vertexArray, 0, GL_VERTEX_BINDING_STRIDE, &stride);
    EXPECT_EQ(stride, 60);

    for (int frame = 0; frame < 3; ++frame) {
        GlCallLog log;
        renderFrame();
        const std::vector<std::string>& calls = log.calls();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "glDrawElements"), 1);
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "glDrawArrays"), 0);
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "glNamedBufferStorage"), 0);
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // The material is the walls', and the stack is back at its identity entry.
    EXPECT_EQ(uniformValues(uniforms.matDiff, 3), (std::vector<float>{0.6f, 0.6f, 0.6f}));
    EXPECT_EQ(uniformValues(uniforms.matShiny, 1), std::vector<float>{20.0f});
    EXPECT_EQ(modelStack.size(), 1);
}

// The test cube with each face a grid of n x n quads, two triangles each, wound outward
// as boxMesh's faces are.
PolygonMesh gridCube(int n) {
    const PolygonMesh box = testCube();
    PolygonMesh mesh;
    for (const std::vector<std::uint32_t>& quad : box.faces) {
        const Point3 o = box.positions[quad[0]], a = box.positions[quad[1]],
                     b = box.positions[quad[3]];
        const auto base = static_cast<std::uint32_t>(mesh.positions.size());
        for (int j = 0; j <= n; ++j) {
            for (int i = 0; i <= n; ++i) {
                const float s = static_cast<float>(i) / static_cast<float>(n),
                            t = static_cast<float>(j) / static_cast<float>(n);
                mesh.positions.push_back({o.x + s * (a.x - o.x) + t * (b.x - o.x),
                                          o.y + s * (a.y - o.y) + t * (b.y - o.y),
                                          o.z + s * (a.z - o.z) + t * (b.z - o.z)});
            }
        }
        const auto at = [&](int i, int j) {
            return base + static_cast<std::uint32_t>(j * (n + 1) + i);
        };
        for (int j = 0; j < n; ++j) {
            for (int i = 0; i < n; ++i) {
                mesh.faces.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
                mesh.faces.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
            }
        }
    }
    return mesh;
}

// A draw of more triangles than llvmpipe is given at once goes in flushed pieces, which
// together draw every triangle once: a cube of 33,708 triangles (three pieces) shows the
// fitted box where the ray cast puts it, lit as the 12-triangle cube.
TEST_F(ModelTest, AModelDrawnInPiecesShowsEveryTriangle) {
    ASSERT_TRUE(show(model("cube.obj")));
    const Picture whole = readFrame(windowWidth, windowHeight);
    writePly(model("grid-cube.ply"), gridCube(53), true);
    ASSERT_TRUE(show(model("grid-cube.ply")));
    ASSERT_EQ(readBackModel().indices.size(), 3u * 33708);
    std::vector<std::string> calls;
    {
        GlCallLog log;
        renderFrame();
        calls = log.calls();
    }
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "glDrawElements"), 3);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "glFlush"), 2);
    const Picture frame = readFrame(windowWidth, windowHeight);
    const RayCastMatch match = matchRayCast(frame, kFittedCube);
    EXPECT_EQ(match.mismatches, 0) << "pixels; the first at " << match.first;
    // Away from the outlines (the grid's corners on the edges are other floats than the
    // cube's), the same pixels, lit the same.
    const RayCastMatch wholeMatch = matchRayCast(whole, kFittedCube);
    EXPECT_EQ(match.pixelsPerFace, wholeMatch.pixelsPerFace);
    for (int face : {1, 3, 5}) {
        EXPECT_NEAR(match.redPerFace[face], wholeMatch.redPerFace[face], 0.5) << "face " << face;
    }
}

// A new model replaces the last one and frees its buffers; a failed import keeps it.
TEST_F(ModelTest, ANewModelReplacesTheLastAndAFailedImportKeepsIt) {
    ASSERT_TRUE(show(model("cube.obj")));
    const BufferNames cube = namesOf(currentModel());
    const Picture cubePicture = readFrame(windowWidth, windowHeight);

    ASSERT_TRUE(show(model("sphere.obj")));
    EXPECT_EQ(glIsBuffer(cube.vertexBuffer), GL_FALSE);
    EXPECT_EQ(glIsBuffer(cube.indexBuffer), GL_FALSE);
    EXPECT_EQ(glIsVertexArray(cube.vertexArray), GL_FALSE);
    const BufferNames sphere = namesOf(currentModel());
    const Picture spherePicture = readFrame(windowWidth, windowHeight);
    EXPECT_GT(differingPixels(spherePicture, cubePicture, 2), 10000);

    std::string whyNot;
    EXPECT_FALSE(loadModel(model("garbage.ply"), ImportLimits(), &whyNot));
    EXPECT_FALSE(whyNot.empty());
    EXPECT_EQ(currentModel().vertexBuffer, sphere.vertexBuffer);
    renderFrame();
    EXPECT_EQ(differingPixels(readFrame(windowWidth, windowHeight), spherePicture, 0), 0);

    // Without a model the walls come back.
    clearModel();
    EXPECT_EQ(glIsBuffer(sphere.vertexBuffer), GL_FALSE);
    renderFrame();
    const Box walls = observedWalls(readFrame(windowWidth, windowHeight));
    EXPECT_PRED2(near, walls, predictedWalls(kStart, windowWidth, windowHeight));
}

// A closed box wound inward is turned before its normals are made: the picture of its
// outward twin, pixel for pixel.
TEST_F(ModelTest, AnInwardWoundBoxGivesThePictureOfItsOutwardTwin) {
    writePly(model("outward.ply"), triangulated(testCube()), true);
    writePly(model("inward.ply"), turned(triangulated(testCube())), true);
    ASSERT_TRUE(show(model("outward.ply")));
    const Picture outward = readFrame(windowWidth, windowHeight);
    EXPECT_EQ(matchRayCast(outward, kFittedCube).mismatches, 0);
    ASSERT_TRUE(show(model("inward.ply")));
    EXPECT_EQ(differingPixels(readFrame(windowWidth, windowHeight), outward, 0), 0);
}

// Fitted in double precision by the importer, a cube of side 1e-30 or of side 1e38 is lit as
// the unit-size one: the float normal matrix of their scale would underflow or overflow.
TEST_F(ModelTest, ModelsOfAnyFiniteSizeAreLitAsTheirUnitTwin) {
    writePly(model("unit.ply"), testCube(), true);
    ASSERT_TRUE(show(model("unit.ply")));
    const Picture unit = readFrame(windowWidth, windowHeight);
    for (const float side : {1e-30f, 1e38f}) {
        SCOPED_TRACE(side);
        writePly(model("scaled.ply"), scaled(testCube(), side / 2), true);  // its side is 2
        ASSERT_TRUE(show(model("scaled.ply")));
        EXPECT_EQ(differingPixels(readFrame(windowWidth, windowHeight), unit, 2), 0);
    }
}

// The importer's output goes from the pipe straight into the buffers the model is drawn
// from: storage mapped for the reader, unmapped once checked, holding what a read onto the
// heap holds.
TEST_F(ModelTest, AModelIsReadIntoTheBuffersItIsDrawnFrom) {
    ModelMesh heap;
    std::string whyNot;
    ASSERT_TRUE(importModel(model("sphere-binary.ply"), ImportLimits(), &heap, &whyNot)) << whyNot;
    ASSERT_TRUE(show(model("sphere-binary.ply")));
    const ModelBuffers& m = currentModel();
    for (GLuint buffer : {m.vertexBuffer, m.indexBuffer}) {
        GLint flags = 0, mapped = GL_TRUE;
        glGetNamedBufferParameteriv(buffer, GL_BUFFER_STORAGE_FLAGS, &flags);
        glGetNamedBufferParameteriv(buffer, GL_BUFFER_MAPPED, &mapped);
        EXPECT_EQ(flags, GL_MAP_READ_BIT | GL_MAP_WRITE_BIT);
        EXPECT_EQ(mapped, GL_FALSE);
    }
    expectStoredAs(heap);
}

std::vector<std::string> reloadsDone;
void noteReload(const std::string& whyNot, const std::vector<std::string>& /*readFiles*/) {
    reloadsDone.push_back(whyNot);
}

// A save's import runs beside the frames, which keep showing the last good model; a second
// save ends the first import (its importer killed and reaped, so that one importer runs),
// and the newest model is the one shown, once it has arrived. Cancelled, an import leaves
// no importer behind and says nothing.
TEST_F(ModelTest, ASaveIsImportedBesideTheFramesAndTheNewestWins) {
    ASSERT_TRUE(show(model("cube.obj")));
    const Picture cube = readFrame(windowWidth, windowHeight);
    ASSERT_TRUE(show(model("sphere.obj")));
    const Picture sphere = readFrame(windowWidth, windowHeight);
    ASSERT_TRUE(show(model("cube.obj")));

    // An importer that takes a second to start.
    const std::string slow = models->file("slow-importer");
    writeFileInPlace(slow,
                     std::string("#!/bin/sh\nsleep 1\nexec ") + MIRROWEN_BINARY + " \"$@\"\n");
    chmod(slow.c_str(), 0755);
    setImporterExecutable(slow);
    reloadsDone.clear();
    std::string whyNot;
    ASSERT_TRUE(startModelReload(model("box.obj"), ImportLimits(), noteReload, &whyNot)) << whyNot;
    const auto whileItRuns = [&](int frames) {
        for (int i = 0; i < frames; ++i) {
            EXPECT_FALSE(serviceModelReload());
            renderFrame();
            EXPECT_EQ(differingPixels(readFrame(windowWidth, windowHeight), cube, 0), 0);
        }
    };
    whileItRuns(5);
    const std::vector<int> first = importersOf(getpid());
    ASSERT_EQ(first.size(), 1u);

    ASSERT_TRUE(startModelReload(model("sphere.obj"), ImportLimits(), noteReload, &whyNot));
    EXPECT_NE(kill(first[0], 0), 0) << "the first importer is gone, reaped";
    EXPECT_EQ(importersOf(getpid()).size(), 1u);
    whileItRuns(2);
    for (int i = 0; i < 1000 && !serviceModelReload(); ++i) usleep(10000);
    EXPECT_EQ(reloadsDone, std::vector<std::string>{""});
    renderFrame();
    EXPECT_EQ(differingPixels(readFrame(windowWidth, windowHeight), sphere, 0), 0);
    EXPECT_TRUE(importersOf(getpid()).empty());

    ASSERT_TRUE(startModelReload(model("cube.obj"), ImportLimits(), noteReload, &whyNot));
    EXPECT_TRUE(modelReloadRunning());
    cancelModelReload();
    EXPECT_FALSE(modelReloadRunning());
    EXPECT_TRUE(importersOf(getpid()).empty());
    EXPECT_EQ(reloadsDone.size(), 1u);
    setImporterExecutable(MIRROWEN_BINARY);
}

}  // namespace

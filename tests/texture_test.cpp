// Textures on a real context, the models imported by the built mirrowen: a textured quad
// the right way round in every format, the stand-ins, the tangent frame read back, one
// buffer pair and one draw a material, the upload's storage and sampling, --texture over a
// material's own, the factors, a texture saved anew, and nothing spent without textures.
#include "app/options.hpp"
#include "import/import.hpp"
#include "report/messages.hpp"
#include "scene/matrix_stack.hpp"
#include "scene/model.hpp"
#include "scene/textures.hpp"
#include "shading/file_watch.hpp"
#include "shading/shader_interface.hpp"
#include "shading/uniform_settings.hpp"
#include "support/files.hpp"
#include "support/gl_call_log.hpp"
#include "support/gl_context.hpp"
#include "support/image_files.hpp"
#include "support/model_files.hpp"
#include "support/predicted_walls.hpp"
#include "view/camera.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Shows one of the six samplers unlit at the texture coordinates: `pick`, 0 to 5, in the
// order of their units.
const char* const kVertexShader = R"(#version 450 core
layout(location = 0) in vec3 position;
layout(location = 3) in vec2 uv;
uniform mat4 model, view, proj;
out vec2 texCoord;
void main() {
    texCoord = uv;
    gl_Position = proj * view * model * vec4(position, 1.0);
}
)";
const char* const kFragmentShader = R"(#version 450 core
uniform sampler2D diff_map, spec_map, norm_map, rough_map, emit_map, occl_map;
uniform int pick;
in vec2 texCoord;
out vec4 fragColour;
void main() {
    vec4 picked[6] = vec4[6](texture(diff_map, texCoord), texture(spec_map, texCoord),
                             texture(norm_map, texCoord), texture(rough_map, texCoord),
                             texture(emit_map, texCoord), texture(occl_map, texCoord));
    fragColour = picked[pick];
}
)";

// What the viewer said while one lives.
std::string said;
void keep(std::string_view lines) { said += lines; }

class TextureTest : public SceneTest {
protected:
    static void SetUpTestSuite() {
        SceneTest::SetUpTestSuite();
        setImporterExecutable(MIRROWEN_BINARY);
    }
    void SetUp() override {
        SceneTest::SetUp();
        ASSERT_TRUE(dir.made());
        writeFileInPlace(dir.file("show.vert"), kVertexShader);
        writeFileInPlace(dir.file("show.frag"), kFragmentShader);
        writeFileInPlace(dir.file("quadrants.png"), quadrantPng(64));
        said.clear();
        listenToMessages(keep);
    }
    void TearDown() override {
        listenToMessages(nullptr);
        clearModel();
        useUniformSettings({});
        startCommandLineTextures({}, ImportLimits());
        finishCommandLineTextures();
    }

    // The model, drawn through the sampler-showing program with the camera straight on its
    // face: from +z, so that x runs to the right and y up.
    void show(const std::string& path, int pick = 0) {
        useProgramBuiltFrom(dir.file("show.vert"), dir.file("show.frag"));
        ASSERT_NE(shaderProgram, 0u);
        glUniform1i(glGetUniformLocation(shaderProgram, "pick"), pick);
        said.clear();  // "pick" is never set, by the viewer
        camera.elevation = 0;
        camera.azimuth = 0;
        updateView();
        std::string whyNot;
        ASSERT_TRUE(loadModel(path, ImportLimits(), &whyNot)) << whyNot;
        renderFrame();
    }

    // The colour drawn where the fitted quad has the point (x, y) of the quad in the file,
    // from (-1, -1) to (1, 1): the fit makes its half-diagonal 50, its half side 50 / sqrt 2.
    static std::uint32_t colourAt(float x, float y) {
        const Picture frame = readFrame(windowWidth, windowHeight);
        const float halfSide = static_cast<float>(fittedBox({{-1, -1, 0}, {1, 1, 0}}).high[0]);
        const PixelPosition p =
            projectToPixel({x * halfSide, y * halfSide, 0}, windowWidth, windowHeight);
        return frame.at(p.x, p.y);
    }

    ScratchDirectory dir{"mirrowen-textures"};
};

// A 4 x 4 PNG of one colour, 0xRRGGBB.
std::string solidPng(std::uint32_t colour) {
    std::vector<std::uint8_t> rgb;
    for (int i = 0; i < 16; ++i) {
        rgb.insert(rgb.end(),
                   {static_cast<std::uint8_t>(colour >> 16), static_cast<std::uint8_t>(colour >> 8),
                    static_cast<std::uint8_t>(colour)});
    }
    return pngBytes(4, 4, 3, rgb);
}

// The model's vertices as its buffer holds them.
std::vector<ModelVertex> storedVertices() {
    GLint64 bytes = 0;
    glGetNamedBufferParameteri64v(currentModel().vertexBuffer, GL_BUFFER_SIZE, &bytes);
    std::vector<ModelVertex> vertices(static_cast<std::size_t>(bytes) / sizeof(ModelVertex));
    glGetNamedBufferSubData(currentModel().vertexBuffer, 0, bytes, vertices.data());
    return vertices;
}

// The texture bound to a unit, and a parameter of it.
GLuint boundTexture(GLuint unit) {
    GLint name = 0;
    glGetIntegeri_v(GL_TEXTURE_BINDING_2D, unit, &name);
    return static_cast<GLuint>(name);
}
GLint parameterOf(GLuint texture, GLenum parameter) {
    GLint value = 0;
    glGetTextureParameteriv(texture, parameter, &value);
    return value;
}

// The four-quadrant picture on a quad shows each quadrant where the image has it, whether
// OBJ's v counts up from the image's bottom or glTF's down from its top; a glTF's image
// file is found by its URI, escapes and all.
TEST_F(TextureTest, AQuadShowsItsImageTheRightWayRoundInEveryFormat) {
    TexturedQuad obj;
    obj.material = "map_Kd quadrants.png";
    writeQuadObj(dir.file("quad.obj"), obj);
    GltfQuad gltf;
    gltf.png = quadrantPng(64);
    writeQuadGltf(dir.file("quad.gltf"), gltf);  // a data: URI
    gltf.glb = true;
    writeQuadGltf(dir.file("quad.glb"), gltf);  // a buffer view
    gltf.glb = false;
    gltf.imageFile = "four quadrants.png";  // a file named by its URI
    gltf.imageUri = "four%20quadrants.png";
    writeQuadGltf(dir.file("quad-uri.gltf"), gltf);
    for (const char* name : {"quad.obj", "quad.gltf", "quad.glb", "quad-uri.gltf"}) {
        SCOPED_TRACE(name);
        show(dir.file(name));
        EXPECT_EQ(colourAt(-0.5f, 0.5f), kTopLeft);
        EXPECT_EQ(colourAt(0.5f, 0.5f), kTopRight);
        EXPECT_EQ(colourAt(-0.5f, -0.5f), kBottomLeft);
        EXPECT_EQ(colourAt(0.5f, -0.5f), kBottomRight);
        EXPECT_EQ(said, "");
    }
}

// A 2 x 2 image magnified over the quad blends smoothly between its texel centres: along
// the bottom row's centres, from red to green, red falls and green rises step by step. (An
// anisotropic filter that samples magnified textures, llvmpipe's, draws rings there.)
TEST_F(TextureTest, AMagnifiedImageBlendsSmoothlyBetweenItsTexelCentres) {
    // Rows from the top: blue, white; red, green.
    const std::vector<std::uint8_t> rgb = {0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 255, 0};
    writeFileInPlace(dir.file("four.png"), pngBytes(2, 2, 3, rgb));
    TexturedQuad quad;
    quad.material = "map_Kd four.png";
    writeQuadObj(dir.file("four.obj"), quad);
    show(dir.file("four.obj"));
    std::uint32_t last = colourAt(-0.5f, -0.5f);
    EXPECT_EQ(last, 0xFF0000u);
    for (int step = 1; step <= 64; ++step) {
        const std::uint32_t c = colourAt(-0.5f + static_cast<float>(step) / 64, -0.5f);
        EXPECT_LE(c >> 16, last >> 16) << "red rises at step " << step;
        EXPECT_GE((c >> 8) & 0xFF, (last >> 8) & 0xFF) << "green falls at step " << step;
        last = c;
    }
    EXPECT_EQ(last, 0x00FF00u);
}

// A model without textures reads each sampler's stand-in: white, the flat normal
// (0.5, 0.5, 1) exactly, and black for the emitted colour.
TEST_F(TextureTest, EachSamplerOfAnUntexturedModelReadsItsStandIn) {
    writeQuadObj(dir.file("plain.obj"), TexturedQuad());
    const std::uint32_t expected[6] = {0xFFFFFF, 0xFFFFFF, 0x8080FF, 0xFFFFFF, 0x000000, 0xFFFFFF};
    for (int pick = 0; pick < 6; ++pick) {
        SCOPED_TRACE(kSamplerNames[pick]);
        show(dir.file("plain.obj"), pick);
        const std::uint32_t c = colourAt(0, 0);
        // 0.5 in an 8-bit framebuffer rounds to 127 or 128.
        EXPECT_LE(std::abs(redOf(c) - redOf(expected[pick])), 1);
        EXPECT_LE(std::abs(greenOf(c) - greenOf(expected[pick])), 1);
        EXPECT_EQ(blueOf(c), blueOf(expected[pick]));
    }
    float flat[4] = {};
    glGetTextureImage(boundTexture(kNormalSlot), 0, GL_RGBA, GL_FLOAT, sizeof flat, flat);
    EXPECT_EQ(std::vector<float>(flat, flat + 4), (std::vector<float>{0.5f, 0.5f, 1, 1}));
}

// The tangent frame of a quad in the plane z = 0: along increasing u, with the handedness
// that makes cross(normal, tangent) * w point along increasing v; the file's own where it
// has one; any unit vector in the plane, w = 1, where it has no texture coordinates.
TEST_F(TextureTest, TheTangentFrameOfAKnownQuad) {
    struct Case {
        const char* what;
        std::string file;
        Vec3 tangent;
        float w;
    };
    TexturedQuad plain, mirroredU, flippedV, none;
    mirroredU.uv[0][0] = mirroredU.uv[3][0] = 1;
    mirroredU.uv[1][0] = mirroredU.uv[2][0] = 0;
    flippedV.uv[0][1] = flippedV.uv[1][1] = 1;
    flippedV.uv[2][1] = flippedV.uv[3][1] = 0;
    none.withUv = false;
    writeQuadObj(dir.file("plain.obj"), plain);
    writeQuadObj(dir.file("mirrored-u.obj"), mirroredU);
    writeQuadObj(dir.file("flipped-v.obj"), flippedV);
    writeQuadObj(dir.file("none.obj"), none);
    GltfQuad made, given;
    made.png = given.png = quadrantPng(4);
    given.tangents = true;
    const float along[4] = {0, 1, 0, -1};  // the file's, however unusual
    std::copy(along, along + 4, given.tangent);
    writeQuadGltf(dir.file("made.gltf"), made);
    writeQuadGltf(dir.file("given.gltf"), given);
    const Case cases[] = {
        {"OBJ, u right and v up", dir.file("plain.obj"), {1, 0, 0}, 1},
        {"OBJ, u mirrored", dir.file("mirrored-u.obj"), {-1, 0, 0}, -1},
        {"OBJ, v flipped", dir.file("flipped-v.obj"), {1, 0, 0}, -1},
        {"OBJ without texture coordinates", dir.file("none.obj"), {1, 0, 0}, 1},
        {"glTF without TANGENT", dir.file("made.gltf"), {1, 0, 0}, 1},
        {"glTF's own TANGENT", dir.file("given.gltf"), {0, 1, 0}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        show(c.file);
        const std::vector<ModelVertex> vertices = storedVertices();
        ASSERT_EQ(vertices.size(), 4u);
        for (const ModelVertex& v : vertices) {
            EXPECT_EQ(std::vector<float>(v.tangent, v.tangent + 4),
                      (std::vector<float>{c.tangent.x, c.tangent.y, c.tangent.z, c.w}));
            // The texture coordinates as the format means them: OBJ's and glTF's quads both
            // have the image's bottom-left corner at their bottom-left corner.
            if (c.file.find("plain") != std::string::npos ||
                c.file.find(".gltf") != std::string::npos) {
                EXPECT_EQ(v.uv[0], v.position.x > 0 ? 1.0f : 0.0f);
                EXPECT_EQ(v.uv[1], v.position.y > 0 ? 1.0f : 0.0f);
            }
        }
    }
}

// Two materials: one vertex buffer and one index buffer, one draw for each material's range
// with its own texture.
TEST_F(TextureTest, EachMaterialIsOneDrawFromTheOneBufferPair) {
    writeFileInPlace(dir.file("red.png"), solidPng(0xFF0000));
    writeFileInPlace(dir.file("green.png"), solidPng(0x00FF00));
    writeFileInPlace(dir.file("two.mtl"),
                     "newmtl red\nmap_Kd red.png\nnewmtl green\nmap_Kd green.png\n");
    writeFileInPlace(dir.file("two.obj"),
                     "mtllib two.mtl\nv -2 -1 0\nv 0 -1 0\nv 0 1 0\nv -2 1 0\nv 2 -1 0\nv 2 1 0\n"
                     "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvn 0 0 1\n"
                     "usemtl green\nf 2/1/1 5/2/1 6/3/1 3/4/1\n"
                     "usemtl red\nf 1/1/1 2/2/1 3/3/1 4/4/1\n");
    ModelMesh mesh;
    std::string whyNot;
    ASSERT_TRUE(importModel(dir.file("two.obj"), ImportLimits(), &mesh, &whyNot)) << whyNot;
    useProgramBuiltFrom(dir.file("show.vert"), dir.file("show.frag"));
    camera.elevation = 0;
    camera.azimuth = 0;
    updateView();
    std::vector<std::string> upload;
    {
        GlCallLog log;
        ASSERT_TRUE(setModel(mesh, &whyNot, dir.file("two.obj")));
        upload = log.calls();
    }
    EXPECT_EQ(std::count(upload.begin(), upload.end(), "glCreateBuffers"), 2);
    EXPECT_EQ(std::count(upload.begin(), upload.end(), "glCreateTextures"), 2);
    EXPECT_EQ(currentModel().ranges.size(), 2u);
    std::vector<std::string> frame;
    {
        GlCallLog log;
        renderFrame();
        frame = log.calls();
    }
    EXPECT_EQ(std::count(frame.begin(), frame.end(), "glDrawElements"), 2);
    EXPECT_EQ(colourAt(-0.5f, 0), 0xFF0000u);
    EXPECT_EQ(colourAt(0.5f, 0), 0x00FF00u);
}

// Storage and sampling: immutable, every mip level, trilinear with the most anisotropy the
// driver offers up to 16 (none on llvmpipe), repeated; 8-bit, 16-bit and HDR images each in their
// format; a glTF sampler's modes where it gives them.
TEST_F(TextureTest, ImagesAreStoredWithMipmapsAndSampledAsTheirSamplerSays) {
    struct Case {
        const char* file;
        GLint format;
    };
    const std::vector<std::uint8_t> rgb = pixelsOf(64, 64, 3, quadrantColour);
    writeFileInPlace(dir.file("quadrants-16.png"), pngBytes(64, 64, 3, rgb, true));
    writeHdr(dir.file("quadrants.hdr"), 64, 64, brighter(rgb, 3));
    for (const Case& c : {Case{"quadrants.png", GL_RGBA8}, Case{"quadrants-16.png", GL_RGBA16},
                          Case{"quadrants.hdr", GL_RGBA16F}}) {
        SCOPED_TRACE(c.file);
        // As --texture makes it.
        ASSERT_TRUE(startCommandLineTextures({{"glow", dir.file(c.file)}}, ImportLimits()));
        ASSERT_TRUE(finishCommandLineTextures());
        const GLuint texture = loadedTexture(0);
        ASSERT_NE(texture, 0u);
        GLint format = 0;
        glGetTextureLevelParameteriv(texture, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
        EXPECT_EQ(format, c.format);
        EXPECT_EQ(parameterOf(texture, GL_TEXTURE_IMMUTABLE_FORMAT), GL_TRUE);
        EXPECT_EQ(parameterOf(texture, GL_TEXTURE_IMMUTABLE_LEVELS), 7);  // 64 down to 1
        EXPECT_EQ(parameterOf(texture, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
        EXPECT_EQ(parameterOf(texture, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
        EXPECT_EQ(parameterOf(texture, GL_TEXTURE_WRAP_S), GL_REPEAT);
        EXPECT_EQ(parameterOf(texture, GL_TEXTURE_WRAP_T), GL_REPEAT);
        // llvmpipe's anisotropic filter draws rings on magnified textures: none there.
        GLfloat offered = 0, anisotropy = 0;
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY, &offered);
        glGetTextureParameterfv(texture, GL_TEXTURE_MAX_ANISOTROPY, &anisotropy);
        const bool llvmpipe = std::strncmp(reinterpret_cast<const char*>(glGetString(GL_RENDERER)),
                                           "llvmpipe", 8) == 0;
        EXPECT_EQ(anisotropy, llvmpipe ? 1.0f : std::min(offered, 16.0f));
        // What the texels hold, the HDR's 3.0 among them, the decoder's test and the
        // pictures of --texture show.
    }

    GltfQuad quad;
    quad.png = quadrantPng(64);
    quad.sampler = R"({"magFilter":9728,"minFilter":9984,"wrapS":33071,"wrapT":33648})";
    writeQuadGltf(dir.file("nearest.gltf"), quad);
    show(dir.file("nearest.gltf"));
    const GLuint texture = boundTexture(kDiffuseSlot);
    EXPECT_EQ(parameterOf(texture, GL_TEXTURE_MAG_FILTER), GL_NEAREST);
    EXPECT_EQ(parameterOf(texture, GL_TEXTURE_MIN_FILTER), GL_NEAREST_MIPMAP_NEAREST);
    EXPECT_EQ(parameterOf(texture, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(parameterOf(texture, GL_TEXTURE_WRAP_T), GL_MIRRORED_REPEAT);
}

// --texture's image takes the place of a material's own of its name; the factors come from
// the material, unless --set gives them, and a model without them has 0, 1 and black.
TEST_F(TextureTest, CommandLineTexturesAndSetFactorsWinOverTheMaterials) {
    GltfQuad quad;
    quad.png = quadrantPng(64);
    quad.pbr = R"(,"metallicFactor":0.25,"roughnessFactor":0.5)";
    quad.material = R"(,"emissiveFactor":[0.125,0.5,1])";
    writeQuadGltf(dir.file("quad.gltf"), quad);
    writeQuadObj(dir.file("plain.obj"), TexturedQuad());
    writeFileInPlace(dir.file("green.png"), solidPng(0x00FF00));
    const std::string factors =
        "#version 450 core\nuniform float mat_metal, mat_rough;\nuniform vec3 mat_emit;\n"
        "out vec4 fragColour;\n"
        "void main() { fragColour = vec4(mat_metal, mat_rough, mat_emit.z, 1); }\n";
    writeFileInPlace(dir.file("factors.frag"), factors);
    const auto factorsOf = [&](const std::string& model) {
        useProgramBuiltFrom(dir.file("show.vert"), dir.file("factors.frag"));
        std::string whyNot;
        EXPECT_TRUE(loadModel(model, ImportLimits(), &whyNot)) << whyNot;
        renderFrame();
        std::vector<float> v = uniformValues(uniforms.matMetal, 1);
        for (const float f : uniformValues(uniforms.matRough, 1)) v.push_back(f);
        for (const float f : uniformValues(uniforms.matEmit, 3)) v.push_back(f);
        return v;
    };
    EXPECT_EQ(factorsOf(dir.file("quad.gltf")), (std::vector<float>{0.25f, 0.5f, 0.125f, 0.5f, 1}));
    EXPECT_EQ(factorsOf(dir.file("plain.obj")), (std::vector<float>{0, 1, 0, 0, 0}));
    const char* args[] = {"mirrowen", "--set", "mat_rough=0.75", "--set", "mat_emit=1,1,0"};
    useUniformSettings(parseOptions(5, args).settings);
    EXPECT_EQ(factorsOf(dir.file("quad.gltf")), (std::vector<float>{0.25f, 0.75f, 1, 1, 0}));

    ASSERT_TRUE(startCommandLineTextures({{"diff_map", dir.file("green.png")}}, ImportLimits()));
    ASSERT_TRUE(finishCommandLineTextures());
    show(dir.file("quad.gltf"));
    for (const float x : {-0.5f, 0.5f}) {
        for (const float y : {-0.5f, 0.5f}) EXPECT_EQ(colourAt(x, y), 0x00FF00u);
    }
}

// A model's texture that cannot be loaded leaves the model standing: its slot shows the
// stand-in, and one line says which texture, why and where. Saved anew, it is decoded
// again and shows; a save that cannot be decoded keeps it and says so, once.
TEST_F(TextureTest, AMissingTextureShowsItsStandInUntilItIsSaved) {
    TexturedQuad quad;
    quad.material = "map_Kd later.png";
    writeQuadObj(dir.file("quad.obj"), quad);
    show(dir.file("quad.obj"));
    EXPECT_EQ(said, "mirrowen: warning: " + dir.file("quad.obj") +
                        ": texture 'later.png' cannot be loaded (No such file or directory); "
                        "diff_map shows its stand-in\n");
    EXPECT_EQ(colourAt(0.5f, 0.5f), 0xFFFFFFu);
    EXPECT_EQ(colourAt(-0.5f, -0.5f), 0xFFFFFFu);

    said.clear();
    writeFileInPlace(dir.file("later.png"), quadrantPng(64));
    EXPECT_TRUE(reloadChangedTextures());
    EXPECT_EQ(said, "mirrowen: " + dir.file("later.png") + ": texture reloaded\n");
    renderFrame();
    EXPECT_EQ(colourAt(-0.5f, -0.5f), kBottomLeft);

    said.clear();
    writeFileInPlace(dir.file("later.png"), "not an image");
    EXPECT_FALSE(reloadChangedTextures());
    EXPECT_FALSE(reloadChangedTextures());  // the same file again: nothing more is said
    EXPECT_EQ(said, "mirrowen: " + dir.file("later.png") +
                        ": cannot be loaded (it is not a PNG, JPEG, TGA, BMP or HDR image)\n");
    renderFrame();
    EXPECT_EQ(colourAt(-0.5f, -0.5f), kBottomLeft);
}

// The example pairs build without a word, draw a textured quad with its image's colours
// where the image has them, and draw the walls, which bring no uv or tangent, lit.
TEST_F(TextureTest, TheExamplesDrawTexturedModelsAndTheWalls) {
    TexturedQuad quad;
    quad.material = "map_Kd quadrants.png";
    writeQuadObj(dir.file("quad.obj"), quad);
    for (const char* example : {"textured", "normal-mapped", "pbr"}) {
        SCOPED_TRACE(example);
        const std::string from = std::string(SHADER_DIR "/examples/") + example;
        useProgramBuiltFrom(from + "/Mirrowen.vert", from + "/Mirrowen.frag");
        ASSERT_NE(shaderProgram, 0u);
        EXPECT_EQ(said, "");
        camera.elevation = 0;
        camera.azimuth = 0;
        updateView();
        std::string whyNot;
        ASSERT_TRUE(loadModel(dir.file("quad.obj"), ImportLimits(), &whyNot)) << whyNot;
        renderFrame();
        const std::uint32_t red = colourAt(-0.5f, -0.5f), blue = colourAt(-0.5f, 0.5f);
        // The highlight is white, so the image's colour leads only by a margin.
        EXPECT_GT(redOf(red), std::max(greenOf(red), blueOf(red)) + 40) << std::hex << red;
        EXPECT_GT(blueOf(blue), std::max(redOf(blue), greenOf(blue)) + 40) << std::hex << blue;

        clearModel();
        camera = kStartCamera;
        updateView();
        renderFrame();
        const Picture walls = readFrame(windowWidth, windowHeight);
        const PixelPosition front = projectToPixel({0, 6, 9.5f}, windowWidth, windowHeight);
        const std::uint32_t lit = walls.at(front.x, front.y);
        EXPECT_FALSE(isBackground(lit));
        EXPECT_GT(redOf(lit), 0x20) << std::hex << lit;
    }
}

// Without textures nothing is spent: start-up looks up only the uniforms it always did and
// makes no texture call, and a frame of an untextured model through the shipped shaders
// binds nothing.
TEST_F(TextureTest, WithoutTexturesStartUpAndFramesMakeNoCallMore) {
    std::vector<std::string> startUp;
    {
        GlCallLog log;
        ::testing::internal::CaptureStdout();
        initScene();
        ::testing::internal::GetCapturedStdout();
        startUp = log.calls();
    }
    EXPECT_EQ(std::count(startUp.begin(), startUp.end(), "glGetUniformLocation"), 15);
    for (const char* call : {"glCreateTextures", "glBindTextureUnit", "glUniform1i",
                             "glTextureStorage2D", "glPixelStorei", "glGetFloatv"}) {
        EXPECT_EQ(std::count(startUp.begin(), startUp.end(), call), 0) << call;
    }
    writeQuadObj(dir.file("plain.obj"), TexturedQuad());
    std::string whyNot;
    ASSERT_TRUE(loadModel(dir.file("plain.obj"), ImportLimits(), &whyNot)) << whyNot;
    GlCallLog log;
    renderFrame();
    const std::vector<std::string>& frame = log.calls();
    EXPECT_EQ(std::count(frame.begin(), frame.end(), "glDrawElements"), 1);
    EXPECT_EQ(std::count(frame.begin(), frame.end(), "glBindTextureUnit"), 0);
    EXPECT_EQ(std::count(frame.begin(), frame.end(), "glUniform1f"), 1);  // mat_shiny only
}

}  // namespace

// The viewer's start-up and frame on a real context: uniforms, wall buffer, vertex array.
#include "app/app.hpp"
#include "scene/matrix_stack.hpp"
#include "scene/walls.hpp"
#include "shading/shader_interface.hpp"
#include "shading/shader_program.hpp"
#include "support/files.hpp"
#include "support/floats.hpp"
#include "support/gl_context.hpp"
#include "view/camera.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Checks the viewer's OpenGL state by reading it back from the context: uniform values, the wall
// buffer's bytes, the vertex array's layout and pixels of a drawn frame. The expected values are
// written out by hand or taken from the program's globals, such as viewMatrix and modelStack. The
// last two tests put another shader program in place and then draw, so the table of uniform
// locations has to follow the current program.
struct NamedLocation {
    const char* name;
    // A reference, so the table shows the location as it is when a test looks. A copy would keep
    // the value from static initialisation, and would miss the change when a test builds another
    // program.
    const GLint& location;
};

// Every uniform the viewer sets, in look-up order.
const NamedLocation kAllUniforms[] = {
    {"model", uniforms.model},          {"view", uniforms.view},
    {"proj", uniforms.proj},            {"norm_mat", uniforms.normMat},
    {"light_amb", uniforms.lightAmb},   {"light_diff", uniforms.lightDiff},
    {"light_spec", uniforms.lightSpec}, {"light_pos", uniforms.lightPos},
    {"eye", uniforms.eye},              {"mat_amb", uniforms.matAmb},
    {"mat_diff", uniforms.matDiff},     {"mat_spec", uniforms.matSpec},
    {"mat_shiny", uniforms.matShiny},
};

// Comparing bits is stricter than ==: it tells 0.0 from -0.0, which the wall normals need, and
// accepts a NaN only with the same bits.
void expectSameBits(const float* actual, const float* expected, int count) {
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(bitsOf(actual[i]), bitsOf(expected[i])) << "index " << i;
    }
}

// Compares the floats with ==, without a tolerance, so the value read back must be exactly the
// literal given; 0.0 and -0.0 count as equal here.
void expectVec3(GLint location, float x, float y, float z) {
    EXPECT_EQ(uniformValues(location, 3), (std::vector<float>{x, y, z}));
}

TEST_F(SceneTest, StartUpSendsTheCameraProjectionAndLight) {
    for (const NamedLocation& u : kAllUniforms) {
        // This check alone would pass if the name were unknown to the program, as both sides would
        // be -1; the next line rules that out.
        EXPECT_EQ(u.location, glGetUniformLocation(shaderProgram, u.name)) << u.name;
        EXPECT_NE(u.location, -1) << u.name << " is not used by the viewer's shaders";
    }

    expectVec3(uniforms.lightAmb, 0.2f, 0.2f, 0.2f);
    expectVec3(uniforms.lightDiff, 0.6f, 0.6f, 0.6f);
    expectVec3(uniforms.lightSpec, 1.0f, 1.0f, 1.0f);
    expectVec3(uniforms.lightPos, 0.0f, 200.0f, 300.0f);

    // The start eye, (204.90, 77.65, 204.90), to the last bit.
    const std::vector<float> eye = uniformValues(uniforms.eye, 3);
    // The numbers fit a distance of 300 at 15 degrees above the ground: the height is 300 *
    // sin(15) = 77.65, and x and z are each 300 * cos(15) / sqrt(2) = 204.90.
    EXPECT_EQ(bitsOf(eye[0]), 0x434CE75Fu);
    EXPECT_EQ(bitsOf(eye[1]), 0x429B4A9Bu);
    EXPECT_EQ(bitsOf(eye[2]), 0x434CE75Fu);

    // The view looks from the eye at the origin: the origin lies straight ahead, 300 away.
    const Mat4 view = uniformMat4(uniforms.view);
    expectSameBits(view.m, viewMatrix.m, 16);
    // Elements 12 to 14 are the translation column, which is where the view puts the world's
    // origin. It is at z = -300 because the camera looks down its negative z axis. The tolerance
    // is wider there, since floats near 300 lie about 0.00003 apart.
    EXPECT_NEAR(view[12], 0.0f, 1e-4f);
    EXPECT_NEAR(view[13], 0.0f, 1e-4f);
    EXPECT_NEAR(view[14], -300.0f, 1e-3f);

    const Mat4 proj = uniformMat4(uniforms.proj);
    // A transposed upload would already fail here, before single elements are looked at.
    expectSameBits(proj.m, projectionMatrix.m, 16);
    EXPECT_EQ(bitsOf(proj[5]), bitsOf(3.7320509f));  // 1 / tan(15 degrees)
    EXPECT_EQ(bitsOf(proj[0]), bitsOf(2.8646407f));  // the above over 1024 / 786
}

// After a frame the model matrix, the normal matrix and the stack must be back where they started,
// or one frame's transforms would leak into the next.
TEST_F(SceneTest, AFrameSendsTheMaterialAndEndsOnTheIdentity) {
    renderFrame();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    const Mat4 model = uniformMat4(uniforms.model);
    const Mat4 id = identity();
    expectSameBits(model.m, id.m, 16);
    const Mat3 normal = uniformMat3(uniforms.normMat);
    for (int i = 0; i < 9; ++i) {
        // Indices 0, 4 and 8 are the diagonal of the 3 by 3 matrix.
        EXPECT_EQ(normal[i], i % 4 == 0 ? 1.0f : 0.0f) << "index " << i;
    }
    // One entry left means that pushes and pops balanced. It is an assertion because top() below
    // needs an entry to look at.
    ASSERT_EQ(modelStack.size(), 1);
    expectSameBits(modelStack.top().m, id.m, 16);

    expectVec3(uniforms.matAmb, 0.6f, 0.6f, 0.6f);
    expectVec3(uniforms.matDiff, 0.6f, 0.6f, 0.6f);
    expectVec3(uniforms.matSpec, 1.0f, 1.0f, 1.0f);
    EXPECT_EQ(uniformValues(uniforms.matShiny, 1), std::vector<float>{20.0f});
}

TEST_F(SceneTest, WallBufferHoldsTheBoxInImmutableStorage) {
    // The flags start at -1 because 0 is the expected answer: a query that failed and wrote
    // nothing must not pass.
    GLint size = 0, immutable = GL_FALSE, flags = -1;
    glGetNamedBufferParameteriv(vertexBuffer, GL_BUFFER_SIZE, &size);
    glGetNamedBufferParameteriv(vertexBuffer, GL_BUFFER_IMMUTABLE_STORAGE, &immutable);
    glGetNamedBufferParameteriv(vertexBuffer, GL_BUFFER_STORAGE_FLAGS, &flags);
    // 5 quads * 4 vertices * 36 bytes = 720. A buffer of another size ends the test here, since a
    // smaller one would make the read below fail and leave the array unset.
    ASSERT_EQ(size, 720);
    EXPECT_EQ(immutable, GL_TRUE);
    // No flags means that the program can neither map the buffer nor update it from its own
    // memory; reading it back is still allowed.
    EXPECT_EQ(flags, 0);
    EXPECT_EQ(quadCount, 5);

    Vertex stored[20];
    glGetNamedBufferSubData(vertexBuffer, 0, sizeof stored, stored);

    // The box, written out once more by hand: position, colour, normal. The z = 0 and x = 0
    // faces' normals are negated unit vectors, so their zeros are negative zeros.
    constexpr float g = 0.6f;
    const float expected[20][9] = {
        {0, 0, 2, g, g, g, 0, 0, 1},  // z = 2
        {100, 0, 2, g, g, g, 0, 0, 1},
        {100, 12, 2, g, g, g, 0, 0, 1},
        {0, 12, 2, g, g, g, 0, 0, 1},
        {100, 0, 2, g, g, g, 1, 0, 0},  // x = 100
        {100, 0, 0, g, g, g, 1, 0, 0},
        {100, 12, 0, g, g, g, 1, 0, 0},
        {100, 12, 2, g, g, g, 1, 0, 0},
        {100, 0, 0, g, g, g, -0.0f, -0.0f, -1},  // z = 0
        {0, 0, 0, g, g, g, -0.0f, -0.0f, -1},
        {0, 12, 0, g, g, g, -0.0f, -0.0f, -1},
        {100, 12, 0, g, g, g, -0.0f, -0.0f, -1},
        {0, 0, 0, g, g, g, -1, -0.0f, -0.0f},  // x = 0
        {0, 0, 2, g, g, g, -1, -0.0f, -0.0f},
        {0, 12, 2, g, g, g, -1, -0.0f, -0.0f},
        {0, 12, 0, g, g, g, -1, -0.0f, -0.0f},
        {0, 12, 2, g, g, g, 0, 1, 0},  // y = 12
        {100, 12, 2, g, g, g, 0, 1, 0},
        {100, 12, 0, g, g, g, 0, 1, 0},
        {0, 12, 0, g, g, g, 0, 1, 0},
    };
    static_assert(sizeof expected == sizeof stored, "one row per vertex, nine floats each");
    for (int v = 0; v < 20; ++v) {
        SCOPED_TRACE("vertex " + std::to_string(v));
        float actual[9];
        // Takes the vertex as nine floats in memory order, so the members of Vertex must stay
        // position, colour, normal, without padding.
        std::memcpy(actual, &stored[v], sizeof actual);
        expectSameBits(actual, expected[v], 9);
    }

    // Each quad is flat, counter-clockwise seen from outside (its edges' cross product is
    // its normal) and faces away from the box's centre.
    const Vec3 centre = {50, 6, 1};
    for (std::size_t q = 0; q < 5; ++q) {
        SCOPED_TRACE("quad " + std::to_string(q));
        const Vertex* quad = &stored[4 * q];
        const Vec3 n = quad[0].normal;
        for (int v = 0; v < 4; ++v) {
            EXPECT_EQ(quad[v].normal.x, n.x);
            EXPECT_EQ(quad[v].normal.y, n.y);
            EXPECT_EQ(quad[v].normal.z, n.z);
            // An exact zero is fair here: the normals lie along an axis and the corners are small
            // whole numbers, so nothing is rounded.
            EXPECT_EQ(dot(subtract(quad[v].position, quad[0].position), n), 0.0f);
            EXPECT_EQ(quad[v].colour.x, 0.6f);
        }
        // For the z = 2 face the edges are (100, 0, 0) and (100, 12, 0); their cross product (0,
        // 0, 1200) normalises to (0, 0, 1), the stored normal. Clockwise corners would give -1
        // below.
        const Vec3 turn = normalize(cross(subtract(quad[1].position, quad[0].position),
                                          subtract(quad[2].position, quad[0].position)));
        EXPECT_EQ(dot(turn, n), 1.0f);
        // For the same face the corner less the centre is (-50, -6, 1), whose product with the
        // normal is 1. A normal that points inwards gives a negative number.
        EXPECT_GT(dot(subtract(quad[0].position, centre), n), 0.0f);
    }
}

TEST_F(SceneTest, VertexArrayFeedsTheThreeAttributesFromTheBuffer) {
    // The attribute queries below answer for the vertex array bound at the moment, so it has to be
    // bound first.
    glBindVertexArray(vertexArray);
    for (GLuint i = 0; i < 3; ++i) {
        SCOPED_TRACE("attribute " + std::to_string(i));
        GLint enabled = 0, components = 0, type = 0, stride = 0, buffer = 0;
        glGetVertexAttribiv(i, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
        glGetVertexAttribiv(i, GL_VERTEX_ATTRIB_ARRAY_SIZE, &components);
        glGetVertexAttribiv(i, GL_VERTEX_ATTRIB_ARRAY_TYPE, &type);
        glGetVertexAttribiv(i, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &stride);
        glGetVertexAttribiv(i, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &buffer);
        void* offset = nullptr;
        glGetVertexAttribPointerv(i, GL_VERTEX_ATTRIB_ARRAY_POINTER, &offset);
        EXPECT_EQ(enabled, GL_TRUE);
        EXPECT_EQ(components, 3);
        EXPECT_EQ(type, GL_FLOAT);
        EXPECT_EQ(stride, 36);
        EXPECT_EQ(static_cast<GLuint>(buffer), vertexBuffer);
        // Position, colour and normal start at bytes 0, 12 and 24 of the 36-byte vertex.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(offset), 12u * i);
    }
}

// A fragment shader in GLSL ES with the default vertex shader, which takes its version
// (GLSL ES links stages of one version only): the walls are drawn through it.
TEST_F(SceneTest, AGlslEsFragmentShaderGoesWithTheDefaultVertexShader) {
    const ScratchDirectory dir("mirrowen-es");
    ASSERT_TRUE(dir.made());
    const std::string frag = dir.file("es.frag");
    writeFileInPlace(frag,
                     "#version 300 es\nprecision highp float;\nout vec4 c;\n"
                     "void main() { c = vec4(1.0, 0.0, 0.0, 1.0); }\n");
    ::testing::internal::CaptureStdout();
    // Builds the scene again with this shader pair. What it prints is captured and dropped to keep
    // it out of the test's output.
    initScene({defaultShaderFiles().vertex, frag});
    ::testing::internal::GetCapturedStdout();
    ASSERT_NE(shaderProgram, 0u);
    renderFrame();
    const Picture frame = readFrame(windowWidth, windowHeight);
    const PixelPosition front = projectToPixel({0, 6, 9.5f}, frame.width, frame.height);
    // The shader writes plain red whatever the light, so the wall's pixel can be compared exactly.
    EXPECT_EQ(frame.at(front.x, front.y), 0xFF0000u);
}

// A fragment shader with ambient and diffuse light only: the uniforms it lacks are -1,
// and the viewer's updates to them are harmless.
TEST_F(SceneTest, ShadersWithoutTheSpecularTermStillDrawTheWalls) {
    const std::string vert = std::string(SHADER_DIR) + "/Mirrowen.vert";
    const std::string frag = std::string(FIXTURE_DIR) + "/no_specular.frag";
    useProgramBuiltFrom(vert, frag);
    ASSERT_NE(shaderProgram, 0u);

    const std::string missing[] = {"light_spec", "eye", "mat_spec", "mat_shiny"};
    for (const NamedLocation& u : kAllUniforms) {
        // The table's name is compared with the strings by its characters, not by its address.
        const bool isMissing = std::find(std::begin(missing), std::end(missing), u.name) !=
                               std::end(missing);
        // Checked both ways: the four must be absent, and the other uniforms must still be found.
        EXPECT_EQ(u.location == -1, isMissing) << u.name;
    }

    // Each call returns and clears one error flag. Draining them first makes the check after the
    // frame speak for that frame alone, where OpenGL silently ignores updates to location -1.
    while (glGetError() != GL_NO_ERROR) {
    }
    renderFrame();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    const Picture frame = readFrame(windowWidth, windowHeight);
    const PixelPosition front = projectToPixel({0, 6, 9.5f}, frame.width, frame.height);
    EXPECT_TRUE(isGray(frame.at(front.x, front.y))) << std::hex << frame.at(front.x, front.y);
    // The colour depends on the light, so no exact value is expected: gray shows that the lighting
    // gave a neutral colour, and not background shows that a wall was drawn there.
    EXPECT_FALSE(isBackground(frame.at(front.x, front.y)));
}

}  // namespace

// The shader program builder against a real OpenGL context, with small fixture files.
#include "shading/shader_program.hpp"
#include "support/files.hpp"
#include "support/gl_context.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

const std::string kFixtures = FIXTURE_DIR;

std::string fixture(const char* name) { return kFixtures + "/" + name; }

// Shader objects that are still alive and not flagged for deletion. A deleted shader that is
// still attached to a program lives on with GL_DELETE_STATUS set until it is detached.
std::vector<GLuint> undeletedShaders() {
    std::vector<GLuint> live;
    for (GLuint name = 1; name < 4096; ++name) {
        if (glIsShader(name) == GL_TRUE) {
            GLint flagged = GL_FALSE;
            glGetShaderiv(name, GL_DELETE_STATUS, &flagged);
            if (flagged == GL_FALSE) {
                live.push_back(name);
            }
        }
    }
    return live;
}

using ShaderBuilderTest = GlContextTest;

TEST_F(ShaderBuilderTest, ValidPairLinksAndKeepsItsShaders) {
    const std::string vert = fixture("valid.vert"), frag = fixture("valid.frag");
    std::array<ShaderStage, 3> stages = stageList(vert, frag);
    const GLuint program = buildShaderProgram(stages.data());
    ASSERT_NE(program, 0u);

    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    EXPECT_EQ(linked, GL_TRUE);
    GLuint attached[4] = {};
    GLsizei count = 0;
    glGetAttachedShaders(program, 4, &count, attached);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(attached[0], stages[0].shader);
    EXPECT_EQ(attached[1], stages[1].shader);
    for (const ShaderStage& stage : {stages[0], stages[1]}) {
        GLint type = 0;
        glGetShaderiv(stage.shader, GL_SHADER_TYPE, &type);
        EXPECT_EQ(static_cast<GLenum>(type), stage.type);
    }
}

// Every failure returns 0 and leaves no shader of its own behind, whichever step failed.
TEST_F(ShaderBuilderTest, FailuresReturnZeroAndDeleteEveryShader) {
    struct Case {
        const char* name;
        std::string vert, frag;
    };
    const Case cases[] = {
        {"missing vertex file", fixture("absent.vert"), fixture("valid.frag")},
        {"missing fragment file", fixture("valid.vert"), fixture("absent.frag")},
        {"empty vertex file", fixture("empty.vert"), fixture("valid.frag")},
        {"directory as fragment file", fixture("valid.vert"), kFixtures},
        {"fragment compile error", fixture("valid.vert"), fixture("broken.frag")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<GLuint> before = undeletedShaders();
        std::array<ShaderStage, 3> stages = stageList(c.vert, c.frag);
        EXPECT_EQ(buildShaderProgram(stages.data()), 0u);
        EXPECT_EQ(stages[0].shader, 0u);
        EXPECT_EQ(stages[1].shader, 0u);
        EXPECT_EQ(undeletedShaders(), before);
    }
}

TEST_F(ShaderBuilderTest, WindowsLineEndsCompileAsTheyStand) {
    const std::string vert = fixture("crlf.vert"), frag = fixture("valid.frag");
    std::array<ShaderStage, 3> stages = stageList(vert, frag);
    EXPECT_NE(buildShaderProgram(stages.data()), 0u);
}

TEST_F(ShaderBuilderTest, NullListGivesZero) { EXPECT_EQ(buildShaderProgram(nullptr), 0u); }

TEST(ShaderSource, ReadsWholeFilesByteForByte) {
    for (const char* name : {"crlf.vert", "empty.vert", "valid.frag"}) {
        SCOPED_TRACE(name);
        const std::string path = fixture(name);
        const std::unique_ptr<char[]> source = readShaderSource(path.c_str());
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(std::string(source.get()), fileBytes(path));
    }
    EXPECT_NE(fileBytes(fixture("crlf.vert")).find("\r\n"), std::string::npos)
        << "the fixture has lost its Windows line ends";
}

TEST(ShaderSource, UnreadablePathsGiveNull) {
    for (const std::string& path : {fixture("absent.vert"), kFixtures}) {
        EXPECT_EQ(readShaderSource(path.c_str()), nullptr) << path;
    }
}

}  // namespace

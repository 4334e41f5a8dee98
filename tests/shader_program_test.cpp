// The shader program builder against a real OpenGL context, with small fixture files.
#include "shading/shader_program.hpp"
#include "support/files.hpp"
#include "support/gl_context.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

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

// The shaders attached to a program, in the order the driver gives them.
std::vector<GLuint> attachedShaders(GLuint program) {
    GLuint attached[8] = {};
    GLsizei count = 0;
    glGetAttachedShaders(program, 8, &count, attached);
    return std::vector<GLuint>(attached, attached + count);
}

// A FIFO in a directory of its own, removed again with it.
class Fifo {
public:
    Fifo() { EXPECT_TRUE(dir_.made() && mkfifo(path_.c_str(), 0644) == 0); }
    const std::string& path() const { return path_; }

private:
    ScratchDirectory dir_{"mirrowen-fifo"};
    std::string path_ = dir_.file("Mirrowen.frag");
};

using ShaderBuilderTest = GlContextTest;

TEST_F(ShaderBuilderTest, ValidPairLinksAndKeepsItsShaders) {
    const std::string vert = fixture("valid.vert"), frag = fixture("valid.frag");
    std::array<ShaderStage, 3> stages = stageList(vert, frag);
    const GLuint program = buildShaderProgram(stages.data());
    ASSERT_NE(program, 0u);

    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    EXPECT_EQ(linked, GL_TRUE);
    ASSERT_EQ(attachedShaders(program), (std::vector<GLuint>{stages[0].shader, stages[1].shader}));
    for (const ShaderStage& stage : {stages[0], stages[1]}) {
        GLint type = 0;
        glGetShaderiv(stage.shader, GL_SHADER_TYPE, &type);
        EXPECT_EQ(static_cast<GLenum>(type), stage.type);
    }
}

// Every failure returns 0, leaves no shader or program of its own behind, whichever step
// failed, and writes one block to stderr: a line naming the file and the reason, then the
// driver's log for a compile or link error.
TEST_F(ShaderBuilderTest, FailuresReturnZeroDeleteEverythingAndSayWhy) {
    const Fifo fifo;
    struct Case {
        const char* name;
        std::string vert, frag;
        std::string firstLine;
        bool logFollows;
    };
    const Case cases[] = {
        {"missing vertex file", fixture("absent.vert"), fixture("valid.frag"),
         "mirrowen: " + fixture("absent.vert") + ": cannot be read (No such file or directory)",
         false},
        {"missing fragment file", fixture("valid.vert"), fixture("absent.frag"),
         "mirrowen: " + fixture("absent.frag") + ": cannot be read (No such file or directory)",
         false},
        {"directory as fragment file", fixture("valid.vert"), kFixtures,
         "mirrowen: " + kFixtures + ": cannot be read (Is a directory)", false},
        {"FIFO as fragment file", fixture("valid.vert"), fifo.path(),
         "mirrowen: " + fifo.path() + ": cannot be read (not a regular file)", false},
        {"empty vertex file", fixture("empty.vert"), fixture("valid.frag"),
         "mirrowen: " + fixture("empty.vert") + ": does not compile", true},
        {"fragment compile error", fixture("valid.vert"), fixture("broken.frag"),
         "mirrowen: " + fixture("broken.frag") + ": does not compile", true},
        // The fragment shader reads inputs that this vertex shader never writes.
        {"link error", fixture("valid.vert"), fixture("no_specular.frag"),
         "mirrowen: the shaders do not link", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<GLuint> before = undeletedShaders();
        const int programsBefore = livePrograms();
        std::array<ShaderStage, 3> stages = stageList(c.vert, c.frag);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(buildShaderProgram(stages.data()), 0u);
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(stages[0].shader, 0u);
        EXPECT_EQ(stages[1].shader, 0u);
        EXPECT_EQ(undeletedShaders(), before);
        EXPECT_EQ(livePrograms(), programsBefore);

        ASSERT_EQ(said.substr(0, c.firstLine.size() + 1), c.firstLine + "\n");
        const std::string log = said.substr(c.firstLine.size() + 1);
        if (c.logFollows) {
            EXPECT_NE(log.find("error"), std::string::npos) << log;
            EXPECT_EQ(log.back(), '\n');
        } else {
            EXPECT_EQ(log, "");
        }
    }
}

// The descriptors this process has open. Counted until three looks 10 ms apart agree, so
// that a file the driver's shader cache has open for a moment on a thread of its own does
// not count.
long openDescriptors() {
    const auto count = [] {
        long n = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++n;
        return n;
    };
    long last = count();
    for (int agreeing = 1; agreeing < 3;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const long now = count();
        agreeing = now == last ? agreeing + 1 : 1;
        last = now;
    }
    return last;
}

// Every outcome closes what it opened, the failures above all: a viewer open for a day of
// edits must not run out of descriptors.
TEST_F(ShaderBuilderTest, LeavesNoFileOpenWhateverTheOutcome) {
    const Fifo fifo;
    const std::pair<std::string, std::string> pairs[] = {
        {fixture("valid.vert"), fixture("valid.frag")},
        {fixture("absent.vert"), fixture("valid.frag")},
        {fixture("valid.vert"), kFixtures},
        {fixture("valid.vert"), fifo.path()},
        {fixture("valid.vert"), fixture("broken.frag")},
    };
    const auto buildAll = [&](int rounds) {
        ::testing::internal::CaptureStderr();
        for (int round = 0; round < rounds; ++round) {
            for (const auto& [vert, frag] : pairs) {
                std::array<ShaderStage, 3> stages = stageList(vert, frag);
                const GLuint program = buildShaderProgram(stages.data());
                glDeleteShader(stages[0].shader);
                glDeleteShader(stages[1].shader);
                glDeleteProgram(program);
            }
        }
        ::testing::internal::GetCapturedStderr();
    };
    buildAll(1);  // whatever the driver opens once, on its first compile, stays open
    const long before = openDescriptors();
    buildAll(20);
    EXPECT_EQ(openDescriptors(), before);
}

// A build that succeeds with a driver log that says something prints it after a heading,
// for each stage and for the link; one with none says nothing. Each source is new to the
// driver's shader cache, which would give an empty log for a source it has seen.
TEST_F(ShaderBuilderTest, WarningsFollowAHeadingAndACleanBuildSaysNothing) {
    const ScratchDirectory dir("mirrowen-warnings");
    ASSERT_TRUE(dir.made());
    const std::string vert = dir.file("Mirrowen.vert"), frag = dir.file("Mirrowen.frag");
    const std::string shippedVert = fileBytes(SHADER_DIR "/Mirrowen.vert");
    const std::string shippedFrag = fileBytes(SHADER_DIR "/Mirrowen.frag");
    const auto fresh = [](const std::string& source) {
        const std::size_t line = source.find('\n') + 1;  // after #version
        return source.substr(0, line) + freshComment() + source.substr(line);
    };
    const auto withLine = [](const std::string& source, const std::string& more) {
        const std::size_t line = source.find('\n') + 1;
        return source.substr(0, line) + more + source.substr(line);
    };
    // The vertex shader gives a second attribute location 0, which links with a warning.
    const std::string aliasedVert = withLine(shippedVert, "layout(location = 0) in vec3 alias;\n");
    const std::string aliasedUse =
        aliasedVert.substr(0, aliasedVert.rfind('}')) + "    worldPosition += alias;\n}\n";
    struct Case {
        const char* name;
        std::string vert, frag;
        std::string heading;  // empty: nothing is said
    };
    const Case cases[] = {
        {"the shipped pair", shippedVert, shippedFrag, ""},
        {"a fragment shader that warns", shippedVert,
         withLine(shippedFrag, "#extension GL_NV_no_such_thing : warn\n"),
         "mirrowen: " + frag + ": compiles with warnings\n"},
        {"a vertex shader that warns",
         withLine(shippedVert, "#extension GL_NV_no_such_thing : warn\n"), shippedFrag,
         "mirrowen: " + vert + ": compiles with warnings\n"},
        {"a pair that links with a warning", aliasedUse, shippedFrag,
         "mirrowen: the shaders link with warnings\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFileInPlace(vert, fresh(c.vert));
        writeFileInPlace(frag, fresh(c.frag));
        std::array<ShaderStage, 3> stages = stageList(vert, frag);
        ::testing::internal::CaptureStderr();
        const GLuint program = buildShaderProgram(stages.data());
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(program, 0u);
        glDeleteProgram(program);
        glDeleteShader(stages[0].shader);
        glDeleteShader(stages[1].shader);
        if (c.heading.empty()) {
            EXPECT_EQ(said, "");
            continue;
        }
        ASSERT_EQ(said.substr(0, c.heading.size()), c.heading) << said;
        const std::string log = said.substr(c.heading.size());
        EXPECT_NE(log.find("warning: "), std::string::npos) << log;
        EXPECT_EQ(log.find("mirrowen: "), std::string::npos) << "said twice: " << said;
        EXPECT_EQ(log.back(), '\n');
    }
}

// A build made ahead says nothing and leaves nothing current. The next build of the same
// sources takes it as it stands: its shaders, and what it had to say, said only then. A
// build of other sources drops it, with its program and shaders and what it held back.
TEST_F(ShaderBuilderTest, ABuildMadeAheadIsTakenOnlyByTheSameSources) {
    const ScratchDirectory dir("mirrowen-ahead");
    ASSERT_TRUE(dir.made());
    const std::string vert = dir.file("valid.vert"), frag = dir.file("Mirrowen.frag");
    writeFileInPlace(vert, fileBytes(fixture("valid.vert")));
    const std::string valid = fileBytes(fixture("valid.frag"));
    const std::string broken = fileBytes(fixture("broken.frag"));
    const std::string failure = "mirrowen: " + frag + ": does not compile\n";
    struct Case {
        const char* name;
        std::string ahead, built;  // the fragment file's text for each build
    };
    const Case cases[] = {
        {"a program, taken", valid, valid},
        {"a failure, taken", broken, broken},
        {"a program, dropped for a failure", valid, broken},
        {"a failure, dropped for a program", broken, valid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<GLuint> shadersBefore = undeletedShaders();
        const int programsBefore = livePrograms();
        writeFileInPlace(frag, c.ahead);
        std::array<ShaderStage, 3> stages = stageList(vert, frag);
        ::testing::internal::CaptureStderr();
        buildShaderProgramAhead(stages.data(), 10.0);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "said ahead";
        const GLuint aheadShaders[2] = {stages[0].shader, stages[1].shader};
        GLint current = -1;
        glGetIntegerv(GL_CURRENT_PROGRAM, &current);
        EXPECT_EQ(current, 0);

        writeFileInPlace(frag, c.built);
        stages = stageList(vert, frag);
        ::testing::internal::CaptureStderr();
        const GLuint program = buildShaderProgram(stages.data());
        const std::string said = ::testing::internal::GetCapturedStderr();
        if (c.built == broken) {
            EXPECT_EQ(program, 0u);
            EXPECT_EQ(said.rfind(failure, 0), 0u) << said;
            EXPECT_EQ(said.find("mirrowen: ", 1), std::string::npos) << "said twice: " << said;
            EXPECT_EQ(undeletedShaders(), shadersBefore);
            EXPECT_EQ(livePrograms(), programsBefore);
            continue;
        }
        ASSERT_NE(program, 0u);
        EXPECT_EQ(said, "");
        EXPECT_EQ(livePrograms(), programsBefore + 1);
        ASSERT_EQ(attachedShaders(program),
                  (std::vector<GLuint>{stages[0].shader, stages[1].shader}));
        // Taken, the very shaders built ahead; dropped, none of them is left.
        if (c.ahead == c.built) {
            EXPECT_EQ(stages[0].shader, aheadShaders[0]);
            EXPECT_EQ(stages[1].shader, aheadShaders[1]);
        } else {
            EXPECT_EQ(undeletedShaders().size(), shadersBefore.size() + 2);
        }
        glDeleteShader(stages[0].shader);
        glDeleteShader(stages[1].shader);
        glDeleteProgram(program);
    }
}

// A build begun the usual way is its caller's to finish: a head start on other sources,
// while it is under way, leaves it alone.
TEST_F(ShaderBuilderTest, AHeadStartLeavesABuildUnderWayAlone) {
    const ScratchDirectory dir("mirrowen-ahead");
    ASSERT_TRUE(dir.made());
    const std::string vert = dir.file("valid.vert"), frag = dir.file("Mirrowen.frag");
    writeFileInPlace(vert, fileBytes(fixture("valid.vert")));
    writeFileInPlace(frag, fileBytes(fixture("valid.frag")));
    std::array<ShaderStage, 3> stages = stageList(vert, frag);
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(beginShaderProgramBuild(stages.data()));
    writeFileInPlace(frag, fileBytes(fixture("broken.frag")));
    std::array<ShaderStage, 3> aheadStages = stageList(vert, frag);
    buildShaderProgramAhead(aheadStages.data(), 10.0);
    const GLuint program = finishShaderProgramBuild(stages.data());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_NE(program, 0u) << "the build under way was dropped";
    glDeleteShader(stages[0].shader);
    glDeleteShader(stages[1].shader);
    glDeleteProgram(program);
}

TEST_F(ShaderBuilderTest, WindowsLineEndsCompileAsTheyStand) {
    const std::string vert = fixture("crlf.vert"), frag = fixture("valid.frag");
    std::array<ShaderStage, 3> stages = stageList(vert, frag);
    EXPECT_NE(buildShaderProgram(stages.data()), 0u);
}

TEST_F(ShaderBuilderTest, NullListGivesZero) { EXPECT_EQ(buildShaderProgram(nullptr), 0u); }

TEST(ShaderSource, ReadsWholeFilesByteForByte) {
    const ScratchDirectory dir("mirrowen-sources");
    ASSERT_TRUE(dir.made());
    // The largest source read: exactly 16 MiB.
    const std::string largest = dir.file("largest.frag");
    writeFileInPlace(largest, std::string(std::size_t{16} << 20, ' '));
    for (const std::string& path :
         {fixture("crlf.vert"), fixture("empty.vert"), fixture("valid.frag"), largest}) {
        SCOPED_TRACE(path);
        const std::optional<std::string> source = readShaderSource(path.c_str());
        ASSERT_TRUE(source.has_value());
        EXPECT_TRUE(*source == fileBytes(path));
    }
    EXPECT_NE(fileBytes(fixture("crlf.vert")).find("\r\n"), std::string::npos)
        << "the fixture has lost its Windows line ends";
}

TEST(ShaderSource, UnreadablePathsGiveNothingAndTheReason) {
    const Fifo fifo;  // must not wait for a writer
    const ScratchDirectory dir("mirrowen-sources");
    ASSERT_TRUE(dir.made());
    // One byte past the largest, and 2 GiB that take no disk (and must not be read).
    const std::string tooLarge = dir.file("too-large.frag"), huge = dir.file("huge.frag");
    writeFileInPlace(tooLarge, std::string((std::size_t{16} << 20) + 1, ' '));
    writeFileInPlace(huge, "");
    fs::resize_file(huge, std::uintmax_t{2} << 30);
    // A NUL byte would end the source there for the driver, and garbage after it would count
    // as a good build.
    const std::string nul = dir.file("nul.frag");
    const char withNul[] = "#version 450 core\n\nvoid main() {}\0garbage\n";
    writeFileInPlace(nul, std::string(withNul, sizeof withNul - 1));
    const std::pair<std::string, std::string> cases[] = {
        {fixture("absent.vert"), "No such file or directory"},
        {kFixtures, "Is a directory"},
        {fifo.path(), "not a regular file"},
        {tooLarge, "it is larger than 16 MiB"},
        {huge, "it is larger than 16 MiB"},
        {nul, "a NUL byte on line 3"},
    };
    for (const auto& [path, reason] : cases) {
        SCOPED_TRACE(path);
        std::string whyNot;
        EXPECT_FALSE(readShaderSource(path.c_str(), &whyNot).has_value());
        EXPECT_EQ(whyNot, reason);
    }
}

}  // namespace

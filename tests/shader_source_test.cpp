// Shader sources assembled from their #include files, and the driver's log lines they give
// written back in editors' form: from real builds (Mesa's logs), and from logs of other
// drivers' forms.
#include "shading/shader_source.hpp"
#include "support/files.hpp"
#include "support/gl_context.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string kVert = SHADER_DIR "/Mirrowen.vert";

// A fragment shader's frame around `body`, with a comment no build has seen (Mesa's shader
// cache gives an empty log for a source it knows).
std::string fragment(const std::string& declarations, const std::string& body) {
    return "#version 450 core\n" + freshComment() + "out vec4 fragColour;\n" + declarations +
           "void main() {\n" + body + "}\n";
}

class IncludedSource : public GlContextTest {
protected:
    // Builds the shipped vertex shader with dir_'s main.frag; what stderr got.
    std::string build() { return saidByBuild(kVert, dir_.file("main.frag")); }
    // The lines after the heading "mirrowen: FILE: does not compile".
    std::vector<std::string> errorLines(const std::string& said) {
        std::vector<std::string> lines;
        const std::string heading = "mirrowen: " + dir_.file("main.frag") + ": does not compile\n";
        EXPECT_EQ(said.rfind(heading, 0), 0u) << said;
        for (std::size_t at = heading.size(); at < said.size();) {
            const std::size_t end = said.find('\n', at);
            lines.push_back(said.substr(at, end - at));
            at = end + 1;
        }
        return lines;
    }

    ScratchDirectory dir_{"mirrowen-include"};
};

// Each error names the file it is in and that file's own line: the main file's after an
// include, and a file included two levels down, under a directory of its own.
TEST_F(IncludedSource, ErrorLinesNameTheFileAndItsOwnLine) {
    ASSERT_TRUE(dir_.made());
    ASSERT_TRUE(fs::create_directories(dir_.file("lib")));
    writeFileInPlace(dir_.file("lib/a.glsl"),
                     "// a\n#include \"b.glsl\"\nfloat a() { return b(); }\n");
    writeFileInPlace(dir_.file("lib/b.glsl"), "float b() {\n\treturn  undeclared;\n}\n");
    writeFileInPlace(
        dir_.file("main.frag"),
        fragment("#include \"lib/a.glsl\"\n", "  fragColour = vec4(a(), missing, 0, 1);\n"));
    const std::string b = dir_.file("lib/b.glsl"), main = dir_.file("main.frag");
    // Mesa's columns count a run of spaces and tabs as one; the file's own are written.
    const std::vector<std::string> expected = {
        b + ":2:10: error: `undeclared' undeclared",
        b + ":2:2: error: could not implicitly convert return value to float, in function `b'",
        main + ":6:26: error: `missing' undeclared",
    };
    const std::vector<std::string> lines = errorLines(build());
    for (const std::string& line : expected) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    }
}

// An include that cannot be read, or that closes a cycle, fails the stage with one line at
// the #include that failed; the cycle names its chain.
TEST_F(IncludedSource, AMissingIncludeAndACycleNameTheLineThatIncludesThem) {
    ASSERT_TRUE(dir_.made());
    const std::string main = dir_.file("main.frag"), a = dir_.file("a.glsl"),
                      b = dir_.file("b.glsl");
    writeFileInPlace(main, fragment("  #  include \"a.glsl\"  // the helpers\n", ""));
    writeFileInPlace(a, "/* #include \"not-this.glsl\" */\n#include \"b.glsl\"\n");
    struct Case {
        const char* name;
        std::string b;
        std::string line;
    };
    const Case cases[] = {
        {"missing", "float b;\n#include \"nowhere.glsl\"\n",
         b + ":2:10: error: " + dir_.file("nowhere.glsl") +
             ": cannot be read (No such file or directory)"},
        {"a cycle", "\n\n #include \"a.glsl\"\n",
         b + ":3:11: error: include cycle: " + main + " -> " + a + " -> " + b + " -> " + a},
        {"itself", "#include \"b.glsl\"\n",
         b + ":1:10: error: include cycle: " + main + " -> " + a + " -> " + b + " -> " + b},
        {"the main file", "#include \"main.frag\"\n",
         b + ":1:10: error: include cycle: " + main + " -> " + a + " -> " + b + " -> " + main},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFileInPlace(b, c.b);
        EXPECT_EQ(errorLines(build()), std::vector<std::string>{c.line});
    }
}

// The total counts every file: two includes of a 9 MiB file are past 16 MiB.
TEST_F(IncludedSource, TheSizeLimitCountsTheIncludedFiles) {
    ASSERT_TRUE(dir_.made());
    writeFileInPlace(dir_.file("big.glsl"), std::string(9 << 20, ' ') + "\n");
    writeFileInPlace(dir_.file("main.frag"),
                     fragment("#include \"big.glsl\"\n#include \"big.glsl\"\n", ""));
    EXPECT_EQ(build(), "mirrowen: " + dir_.file("main.frag") +
                           ": cannot be read (it is larger than 16 MiB with the files it "
                           "includes)\n");
}

// Text of the viewer's own after the #version line keeps the user's line numbers, and its
// own errors name no file of the user's; so does a source of GLSL below 3.30, whose #line
// counts from the next line.
TEST_F(IncludedSource, APreludeAfterTheVersionKeepsTheFilesLines) {
    ASSERT_TRUE(dir_.made());
    for (const char* version : {"450 core", "150"}) {
        SCOPED_TRACE(version);
        const std::string main = dir_.file("main.frag");
        writeFileInPlace(dir_.file("part.glsl"), "\nfloat part() { return nope; }\n");
        writeFileInPlace(
            main, std::string("#version ") + version + "\n" + freshComment() +
                      "#include \"part.glsl\"\nout vec4 c;\nvoid main() { c = vec4(gone); }\n");
        AssembledSource source;
        std::string unreadable, editorLine;
        ASSERT_TRUE(assembleShaderSource(main, &source, &unreadable, &editorLine)) << unreadable;
        const int prelude = addOwnText(&source, "", "float own() { return alsoNope; }\n", "");
        EXPECT_EQ(prelude, 2);
        const GLuint shader = glCreateShader(GL_FRAGMENT_SHADER);
        std::vector<const char*> texts;
        for (const std::string& s : source.strings) texts.push_back(s.c_str());
        glShaderSource(shader, static_cast<GLsizei>(texts.size()), texts.data(), nullptr);
        glCompileShader(shader);
        char log[4096] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        glDeleteShader(shader);
        std::vector<std::string> lines;
        for (const char* at = log; *at != '\0';) {
            const char* end = std::strchr(at, '\n');
            const std::string line(at, end != nullptr ? end - at : std::strlen(at));
            lines.push_back(editorFormLine(line, source));
            at = end != nullptr ? end + 1 : at + line.size();
        }
        const auto has = [&](const std::string& start) {
            return std::any_of(lines.begin(), lines.end(),
                               [&](const std::string& l) { return l.rfind(start, 0) == 0; });
        };
        EXPECT_TRUE(has(dir_.file("part.glsl") + ":2:23: error: `nope' undeclared")) << log;
        EXPECT_TRUE(has(main + ":5:24: error: `gone' undeclared")) << log;
        // The prelude's own error is the driver's line as it stands.
        EXPECT_FALSE(has(main + ":1:")) << log;
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
            return l.find("`alsoNope' undeclared") != std::string::npos && l[0] != '/';
        })) << log;
    }
}

// Other drivers' forms, and lines that name no file, which stay as they are.
TEST(EditorFormLine, ReadsEachDriversFormAndLeavesOtherLinesAlone) {
    AssembledSource source;
    source.files = {"shaders/main.frag", "shaders/lib/a.glsl", ""};
    source.texts = {"", "", ""};
    source.lineStride = 100;
    const struct {
        const char* log;
        const char* written;
    } cases[] = {
        {"0:47(2): error: `x' undeclared", "shaders/main.frag:47:2: error: `x' undeclared"},
        {"1:3(9): warning: unused", "shaders/lib/a.glsl:3:9: warning: unused"},
        // Mesa's number 0 for a line past the stride: the line names the file.
        {"0:103(1): error: `y' undeclared", "shaders/lib/a.glsl:3:1: error: `y' undeclared"},
        {"0:1(10): preprocessor error: #error stop", "shaders/main.frag:1:10: error: #error stop"},
        {"0(47) : error C1008: undefined variable \"x\"",
         "shaders/main.frag:47: error: C1008: undefined variable \"x\""},
        {"1(5) : warning C7050: \"v\" might be used",
         "shaders/lib/a.glsl:5: warning: C7050: \"v\" might be used"},
        {"ERROR: 0:12: 'x' : undeclared identifier",
         "shaders/main.frag:12: error: 'x' : undeclared identifier"},
        {"WARNING: 1:2: extension not supported",
         "shaders/lib/a.glsl:2: warning: extension not supported"},
        // The prelude's number, one past the files, a link's line, and text.
        {"2:201(3): error: in the prelude", "2:201(3): error: in the prelude"},
        {"7:1(1): error: no such source", "7:1(1): error: no such source"},
        {"error: linking with uncompiled shader", "error: linking with uncompiled shader"},
        {"0:5(3): note: not a kind", "0:5(3): note: not a kind"},
        {"12 errors generated.", "12 errors generated."},
    };
    for (const auto& c : cases) EXPECT_EQ(editorFormLine(c.log, source), c.written) << c.log;

    EditorPlace place;
    ASSERT_TRUE(readEditorLine("a:b/c.frag:12:3: error: `x' undeclared", &place));
    EXPECT_EQ(place.path, "a:b/c.frag");
    EXPECT_EQ(place.line, 12);
    EXPECT_EQ(place.column, 3);
    EXPECT_FALSE(place.warning);
    EXPECT_EQ(place.message, "`x' undeclared");
    ASSERT_TRUE(readEditorLine("x.frag:4: warning: w", &place));
    EXPECT_EQ(place.column, 0);
    EXPECT_TRUE(place.warning);
    EXPECT_FALSE(readEditorLine("mirrowen: x.frag: does not compile", &place));
}

// A range or a colour in the comment after a declaration, for each declarator.
TEST(UniformHints, ComeFromTheCommentAfterTheDeclaration) {
    const std::vector<UniformHint> hints =
        uniformHints({"uniform float rim; // 0..4\n"
                      "layout(location = 3) uniform vec3 tint;  //colour\n"
                      "uniform vec4 sky; // color \n"
                      "uniform float a, b[2] = float[2](0, 1); // -1.5 .. 2e1\n"
                      "uniform float plain; // a comment\n"
                      "uniform float backwards; // 4..0\n"
                      "float notUniform; // 0..1\n",
                      "uniform int steps; // 1..16\n"});
    std::string names;
    for (const UniformHint& h : hints) names += h.name + " ";
    ASSERT_EQ(hints.size(), 6u) << names;
    const struct {
        const char* name;
        bool ranged;
        float low, high;
        bool colour;
    } expected[] = {{"rim", true, 0, 4, false},    {"tint", false, 0, 0, true},
                    {"sky", false, 0, 0, true},    {"a", true, -1.5f, 20, false},
                    {"b", true, -1.5f, 20, false}, {"steps", true, 1, 16, false}};
    for (std::size_t i = 0; i < hints.size(); ++i) {
        EXPECT_EQ(hints[i].name, expected[i].name);
        EXPECT_EQ(hints[i].ranged, expected[i].ranged) << hints[i].name;
        EXPECT_EQ(hints[i].low, expected[i].low) << hints[i].name;
        EXPECT_EQ(hints[i].high, expected[i].high) << hints[i].name;
        EXPECT_EQ(hints[i].colour, expected[i].colour) << hints[i].name;
    }
}

}  // namespace

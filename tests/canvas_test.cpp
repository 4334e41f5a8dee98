// The canvas and shader-site sources on a real context: the scanner that tells them apart,
// the prelude's line numbers in the driver's log, the gradient over every pixel, the one
// draw and no camera uniform, the keys that steer nothing, and the site's uniforms.
#include "scene/canvas.hpp"
#include "shading/shader_interface.hpp"
#include "shading/shader_sites.hpp"
#include "shading/uniform_settings.hpp"
#include "support/files.hpp"
#include "support/floats.hpp"
#include "support/gl_call_log.hpp"
#include "support/gl_context.hpp"
#include "view/camera.hpp"
#include "view/clock.hpp"
#include "view/controls.hpp"
#include "view/redraw.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The classic form, as the sites show it to start from.
const std::string kSiteSource =
    "void mainImage( out vec4 fragColor, in vec2 fragCoord )\n"
    "{\n"
    "    vec2 uv = fragCoord / iResolution.xy;\n"
    "    fragColor = vec4(uv, 0.5 + 0.5 * cos(iTime), 1.0);\n"
    "}\n";

TEST(ShaderSiteSources, AreToldApartByTheirMainImageAndNoMain) {
    struct Case {
        const char* name;
        std::string source;
        bool site;
    };
    const Case cases[] = {
        {"the classic form", kSiteSource, true},
        {"no direction on the coordinates, other names",
         "void mainImage(out vec4 O, vec2 U) { O = vec4(U, 0, 1); }", true},
        {"precision and const qualifiers",
         "void mainImage(out highp vec4 c, const in mediump vec2 p) { c = vec4(p, 0, 1); }", true},
        {"a prototype, then the definition",
         "void mainImage(out vec4 c, in vec2 p);\nvoid mainImage(out vec4 c, in vec2 p) {}", true},
        {"main in comments and in a preprocessor line",
         "// void main() {}\n/* void main() { } */\n#define HIDE void main() \\\n  {}\n"
         "void mainImage(out vec4 c, in vec2 p) { c = vec4(0); }",
         true},
        {"main in a preprocessor line continued after a CRLF",
         "#define HIDE \\\r\n void main() {}\r\nvoid mainImage(out vec4 c, in vec2 p) {}\r\n",
         true},
        {"a main of its own", kSiteSource + "void main() {}\n", false},
        {"only a prototype of main", kSiteSource + "void main();\n", false},
        {"only a prototype of mainImage", "void mainImage(out vec4 c, in vec2 p);\n", false},
        {"mainImage only inside a comment",
         "/* void mainImage(out vec4 c, in vec2 p) {} */\nfloat f() { return 1.0; }", false},
        {"mainImage2", "void mainImage2(out vec4 c, in vec2 p) { c = vec4(0); }", false},
        {"inout colour", "void mainImage(inout vec4 c, in vec2 p) { c = vec4(0); }", false},
        {"the colour not an output", "void mainImage(vec4 c, in vec2 p) { }", false},
        {"other types", "void mainImage(out vec3 c, in vec2 p) { c = vec3(0); }", false},
        {"a third parameter", "void mainImage(out vec4 c, in vec2 p, float t) { }", false},
        {"mainImage inside a function body", "float f() { mainImage(c, p); return 1.0; }\n", false},
        {"an empty file", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isShaderSiteSource(c.source), c.site);
    }
    // A main file and the files it includes: mainImage in any of them, main in none.
    struct Texts {
        const char* name;
        std::vector<std::string> texts;
        bool site;
    };
    const Texts included[] = {
        {"mainImage in an included file", {"#include \"image.glsl\"\n", kSiteSource}, true},
        {"a main beside it in the main file", {"void main() {}\n", kSiteSource}, false},
        {"a main in an included file", {kSiteSource, "void main() {}\n"}, false},
        {"no mainImage in any", {"#include \"a.glsl\"\n", "float a() { return 1.0; }\n"}, false},
    };
    for (const Texts& c : included) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isShaderSiteSource(c.texts), c.site);
    }
}

// The viewer's start-up on the canvas, with a fragment shader of the test's own (and the
// canvas's vertex shader), and the walls again afterwards.
class CanvasTest : public SceneTest {
protected:
    void TearDown() override {
        useCanvas(false);
        useUniformSettings({});
        glfwSetWindowShouldClose(window, GLFW_FALSE);
    }

    // Starts the canvas with this fragment shader; returns what stderr got.
    std::string startCanvas(const std::string& fragment) {
        writeFileInPlace(frag_, fragment);
        useCanvas(true);
        ::testing::internal::CaptureStderr();
        ::testing::internal::CaptureStdout();
        initScene({canvasVertexShader(), frag_});
        ::testing::internal::GetCapturedStdout();
        return ::testing::internal::GetCapturedStderr();
    }

    ScratchDirectory dir_{"mirrowen-canvas"};
    const std::string frag_ = dir_.file("canvas.frag");
};

const std::string kGradient =
    "#version 450 core\nuniform vec2 resolution;\nout vec4 colour;\n"
    "void main() { colour = vec4(gl_FragCoord.xy / resolution, 0, 1); }\n";

// Every pixel of the window holds its own place in the window, within one level.
// So it does written in GLSL ES, as a shader site's source or with a main of its own: the
// canvas's vertex shader takes its version, since GLSL ES links one version only.
TEST_F(CanvasTest, TheGradientReachesEveryPixel) {
    const std::string es = "#version 310 es\nprecision highp float;\n";
    for (const std::string& source :
         {kGradient, es + kGradient.substr(kGradient.find('\n') + 1),
          es + "void mainImage(out vec4 c, in vec2 p) { c = vec4(p / iResolution.xy, 0, 1); }\n"}) {
        SCOPED_TRACE(source);
        ASSERT_EQ(startCanvas(source), "");
        ASSERT_NE(shaderProgram, 0u);
        renderFrame();
        const Picture frame = readFrame(windowWidth, windowHeight);
        int worst = 0;
        for (int y = 0; y < frame.height; ++y) {
            for (int x = 0; x < frame.width; ++x) {
                const std::uint32_t p = frame.at(x, y);
                const int row = frame.height - 1 - y;  // gl_FragCoord's, from the bottom
                const long red = std::lround((x + 0.5) / frame.width * 255);
                const long green = std::lround((row + 0.5) / frame.height * 255);
                worst = std::max(
                    {worst, static_cast<int>(std::labs(static_cast<long>(p >> 16) - red)),
                     static_cast<int>(std::labs(static_cast<long>((p >> 8) & 0xFF) - green)),
                     static_cast<int>(p & 0xFF)});
            }
        }
        EXPECT_LE(worst, 1);
    }
}

// A frame clears and makes one draw of three vertices, with the canvas's vertex array: no
// walls, no model, no transform. Connecting its program sends only the window's size.
TEST_F(CanvasTest, DrawsOneTriangleAndSendsNoUniformOfTheCamera) {
    ASSERT_EQ(startCanvas(kGradient), "");
    std::vector<std::string> connect, frame;
    {
        const GlCallLog log;
        connectShaderProgram();
        connect = log.calls();
    }
    for (const char* call : {"glUniformMatrix4fv", "glUniformMatrix3fv", "glUniform3fv"}) {
        EXPECT_EQ(std::count(connect.begin(), connect.end(), call), 0) << call;
    }
    EXPECT_EQ(std::count(connect.begin(), connect.end(), "glUniform2f"), 1);  // resolution
    {
        const GlCallLog log;
        renderFrame();
        frame = log.calls();
    }
    EXPECT_EQ(frame, (std::vector<std::string>{"glClear", "glBindVertexArray", "glDrawArrays"}));
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
}

// The keys, the drag and the wheel that steer the camera change nothing and ask for no
// frame; Escape and F12 still do what they do.
TEST_F(CanvasTest, TheCameraKeysSteerNothing) {
    ASSERT_EQ(startCanvas(kGradient), "");
    renderFrame();
    const Picture before = readFrame(windowWidth, windowHeight);
    takeFrameRequest();
    for (const int key : {GLFW_KEY_RIGHT, GLFW_KEY_LEFT, GLFW_KEY_UP, GLFW_KEY_DOWN, GLFW_KEY_MINUS,
                          GLFW_KEY_EQUAL, GLFW_KEY_HOME, GLFW_KEY_R, GLFW_KEY_KP_ADD}) {
        onKey(window, key, glfwGetKeyScancode(key), GLFW_PRESS, 0);
        onKey(window, key, glfwGetKeyScancode(key), GLFW_REPEAT, 0);
    }
    onScroll(window, 0, 1);
    onScroll(window, 0, -2.5);
    double x = 0, y = 0;
    onMouseButton(window, GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
    glfwGetCursorPos(window, &x, &y);
    onCursorMove(window, x + 40, y - 25);
    onMouseButton(window, GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0);
    expectSameCameraBits(camera, kStartCamera);
    EXPECT_FALSE(frameIsRequested());
    renderFrame();
    EXPECT_TRUE(readFrame(windowWidth, windowHeight).pixels == before.pixels);

    onKey(window, GLFW_KEY_F12, 0, GLFW_PRESS, 0);
    EXPECT_TRUE(takePictureRequest());
    onKey(window, GLFW_KEY_ESCAPE, 0, GLFW_PRESS, 0);
    EXPECT_TRUE(glfwWindowShouldClose(window));
}

// The first line of the driver's log, after the viewer's own, names line `number` of `path`
// in editors' form.
::testing::AssertionResult namesLine(const std::string& log, const std::string& path, int number) {
    const std::string wanted = path + ":" + std::to_string(number) + ":";
    const std::size_t at = log.find('\n');
    const std::string first = log.substr(at == std::string::npos ? 0 : at + 1);
    if (first.rfind(wanted, 0) == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "expected the log to start with " << wanted << ":\n"
                                         << log;
}

// An error in a site source names its line in the file, whatever version line it has (the
// driver numbers the line after #line differently before GLSL 3.30) or none; an error in
// the viewer's main after it names source string 1. So does an included file's in a source
// without a version line, which the prelude's #version makes GLSL 4.50, mainImage in it or
// not.
TEST_F(CanvasTest, ErrorsNameTheLinesOfTheFile) {
    struct Case {
        const char* name;
        std::string head;  // the file's first lines
        int headLines;
    };
    const Case cases[] = {
        {"no version line", "", 0},
        {"version 450 after a comment", "// mine\n#version 450 core\n", 2},
        {"version 150", "\n#version 150\n", 2},
        {"version 300 es", "#version 300 es\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string body = freshComment() +
                                 "void mainImage(out vec4 c, in vec2 p)\n"
                                 "{\n"
                                 "    c = vec4(p / iResolution.xy, 0, 1);\n"
                                 "    oops;\n"
                                 "}\n";
        std::string said = startCanvas(c.head + body);
        EXPECT_EQ(shaderProgram, 0u);
        EXPECT_TRUE(namesLine(said, frag_, c.headLines + 5));
        // The viewer's own lines: a macro of the file's breaks its main.
        said = startCanvas(c.head + freshComment() + "#define mirrowenColour 1.0\n" +
                           "void mainImage(out vec4 c, in vec2 p) { c = vec4(1); }\n");
        EXPECT_EQ(shaderProgram, 0u);
        EXPECT_NE(said.find("\n1:"), std::string::npos) << said;
    }
    const std::string part = dir_.file("part.glsl");
    writeFileInPlace(part, "\nfloat part() { return nope; }\n");
    std::string said = startCanvas(freshComment() + "#include \"part.glsl\"\n" +
                                   "void mainImage(out vec4 c, in vec2 p) { c = vec4(part()); }\n");
    EXPECT_EQ(shaderProgram, 0u);
    EXPECT_TRUE(namesLine(said, part, 2));
    // mainImage itself in the included file: still a site source, its iResolution declared
    // by the prelude, so that the first error is the file's own on line 5 (the driver, told
    // GLSL 1.10, would name line 4 for iResolution).
    const std::string image = dir_.file("image.glsl");
    writeFileInPlace(image, freshComment() +
                                "void mainImage(out vec4 c, in vec2 p) {\n"
                                "    c = vec4(p / iResolution.xy, 0, 1);\n"
                                "\n"
                                "    oops; }\n");
    said = startCanvas("#include \"image.glsl\"\n");
    EXPECT_TRUE(isShaderSiteFile(frag_));
    EXPECT_EQ(shaderProgram, 0u);
    EXPECT_TRUE(namesLine(said, image, 5));
    // A file whose include is missing is told by its own text, as its build says why.
    writeFileInPlace(frag_, "#include \"missing.glsl\"\n" + kSiteSource);
    EXPECT_TRUE(isShaderSiteFile(frag_));
}

// A site source gets each of the site's uniforms: the window's size, the clock, the mouse,
// the date, and black 1 x 1 channels; nothing is said to be never set. --set refuses them
// there, and a program with a main of its own has none of them.
TEST_F(CanvasTest, ASiteSourceGetsTheSitesUniforms) {
    const std::string source =
        freshComment() +
        "void mainImage(out vec4 fragColor, in vec2 fragCoord) {\n"
        "    vec4 sum = iMouse + iDate + vec4(iResolution, iTime + iTimeDelta + float(iFrame));\n"
        "    vec3 sides = iChannelResolution[0] + iChannelResolution[3];\n"
        "    vec4 channels = texture(iChannel0, vec2(0.5)) + texture(iChannel3, vec2(0.5));\n"
        "    fragColor = dot(sum, vec4(1)) + dot(sides, vec3(1)) < -1e9 ? vec4(1) : channels;\n"
        "}\n";
    useUniformSettings(settingsOf({"--set", "iTime=2"}));
    const std::string said = startCanvas(source);
    ASSERT_NE(shaderProgram, 0u) << said;
    EXPECT_EQ(said,
              "mirrowen: warning: --set 'iTime': uniform 'iTime' follows the clock (--time "
              "holds it); '2' is not sent\n");
    restartClock();
    renderFrame();
    renderFrame();
    const auto value = [](const char* name, int count) {
        return uniformValues(glGetUniformLocation(shaderProgram, name), count);
    };
    EXPECT_EQ(value("iResolution", 3), (std::vector<float>{1024, 786, 1}));
    GLint frame = -1;
    glGetUniformiv(shaderProgram, uniforms.iFrame, &frame);
    EXPECT_EQ(frame, 1);
    EXPECT_GT(value("iTime", 1)[0], 0.0f);
    EXPECT_EQ(value("iTimeDelta", 1)[0], value("iTime", 1)[0]);  // the first frame's was 0
    const std::vector<float> date = value("iDate", 4);
    EXPECT_GE(date[0], 2024);
    EXPECT_TRUE(date[1] >= 0 && date[1] <= 11 && date[2] >= 1 && date[2] <= 31) << date[1];
    EXPECT_TRUE(date[3] >= 0 && date[3] < 86401) << date[3];
    for (const char* element : {"iChannelResolution[0]", "iChannelResolution[3]"}) {
        EXPECT_EQ(value(element, 3), (std::vector<float>{1, 1, 1})) << element;
    }
    EXPECT_EQ(readFrame(windowWidth, windowHeight).at(10, 10), 0x000000u);

    // With a main of its own the same names are the shader's: said, and --set sets them.
    const auto plain = [] {
        return "#version 450 core\n" + freshComment() +
               "uniform float iTime;\nout vec4 c;\nvoid main() { c = vec4(iTime); }\n";
    };
    EXPECT_EQ(startCanvas(plain()), "");
    EXPECT_EQ(value("iTime", 1)[0], 2.0f);
    useUniformSettings({});
    EXPECT_EQ(startCanvas(plain()),
              "mirrowen: warning: uniform 'iTime' is never set; it stays 0\n");
    EXPECT_EQ(uniforms.iTime, -1);
}

}  // namespace

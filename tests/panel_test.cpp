// The panel on a real context: the pixel probe and its world position, the normals and
// wireframe views, a value edited through ImGui's input that the printed command line gives
// back bit for bit, and a hidden panel that makes no call.
#include "panel/failures.hpp"
#include "panel/imgui_backend.hpp"
#include "panel/panel.hpp"
#include "panel/scene_views.hpp"
#include "shading/shader_interface.hpp"
#include "support/files.hpp"
#include "support/gl_call_log.hpp"
#include "support/gl_context.hpp"
#include "support/png_file.hpp"
#include "view/camera.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const std::string kVert = SHADER_DIR "/Mirrowen.vert";

class PanelTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        ASSERT_TRUE(dir_.made());
    }
    void TearDown() override {
        stopPanel();
        useUniformSettings({});  // the panel's edits hold, as --set's do
    }

    // The shipped vertex shader with a fragment shader of `body`, built and connected.
    void useFragment(const std::string& declarations, const std::string& body) {
        frag_ = dir_.file("Mirrowen.frag");
        writeFileInPlace(frag_, "#version 450 core\n" + freshComment() + declarations +
                                    "out vec4 fragColour;\nvoid main() { fragColour = " + body +
                                    "; }\n");
        useProgramBuiltFrom(kVert, frag_);
        ASSERT_NE(shaderProgram, 0u);
    }
    void showPanel() {
        startPanel({"", frag_, "", {}, NAN, false, ""});
        togglePanel();
    }
    // One frame as the viewer draws it, and the scene alone as F12 reads it.
    static Picture frame() {
        panelFrameBegins();
        renderFrame();
        Picture scene = readFrame(windowWidth, windowHeight);
        drawPanel(window);
        return scene;
    }

    ScratchDirectory dir_{"mirrowen-panel"};
    std::string frag_;
};

// The probe reads what a known shader wrote, and the depth there gives back the point of the
// near wall's front face (z = 9.5) that the camera put at that pixel.
TEST_F(PanelTest, TheProbeReadsTheShadersColourAndThePointItsDepthGives) {
    useFragment("", "vec4(0.2, 0.4, 0.6, 1.0)");
    showPanel();
    const Vec3 point = {10.0f, 6.0f, 9.5f};
    const PixelPosition pixel = projectToPixel(point, windowWidth, windowHeight);
    setProbePointer(pixel.x + 0.5, pixel.y + 0.5);
    frame();
    const PixelProbe& probe = pixelProbe();
    ASSERT_TRUE(probe.valid);
    EXPECT_EQ(probe.x, pixel.x);
    EXPECT_EQ(probe.y, windowHeight - 1 - pixel.y);
    EXPECT_EQ(std::vector<int>(probe.rgba, probe.rgba + 4), (std::vector<int>{51, 102, 153, 255}));
    ASSERT_TRUE(probe.hit);
    // A pixel is about 0.2 units wide there, and the depth buffer's step about 0.05.
    EXPECT_NEAR(probe.world[2], 9.5, 0.1);
    EXPECT_NEAR(probe.world[0], point.x, 0.5);
    EXPECT_NEAR(probe.world[1], point.y, 0.5);

    setProbePointer(5, 5);  // the sky: nothing drawn
    frame();
    EXPECT_TRUE(pixelProbe().valid);
    EXPECT_FALSE(pixelProbe().hit);
    EXPECT_EQ(pixelProbe().depth, 1.0f);
}

// 0.5 + 0.5 * n: (0.5, 1, 0.5) on the top faces, whose normal is +y, and (0.5, 0.5, 1) on
// the near wall's front. The user's program, current again afterwards, keeps its uniforms.
TEST_F(PanelTest, TheNormalsViewShowsWorldNormalsAndLeavesTheProgramAlone) {
    useFragment("", "vec4(1.0, 0.0, 0.0, 1.0)");
    const Picture plain = frame();
    const Mat4 view = uniformMat4(uniforms.view), proj = uniformMat4(uniforms.proj);
    sceneViews().normals = true;
    const Picture normals = frame();
    const auto expectColour = [&](Vec3 point, std::uint32_t rgb) {
        const PixelPosition p = projectToPixel(point, windowWidth, windowHeight);
        const std::uint32_t c = normals.at(p.x, p.y);
        for (int shift : {16, 8, 0}) {
            EXPECT_NEAR(static_cast<int>((c >> shift) & 0xFF),
                        static_cast<int>((rgb >> shift) & 0xFF), 1)
                << std::hex << c << " at " << point.x << "," << point.y << "," << point.z;
        }
    };
    expectColour({-20.0f, 12.0f, 8.5f}, 0x80FF80);
    expectColour({10.0f, 6.0f, 9.5f}, 0x8080FF);
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(static_cast<GLuint>(current), shaderProgram);
    const Mat4 viewAfter = uniformMat4(uniforms.view), projAfter = uniformMat4(uniforms.proj);
    EXPECT_TRUE(std::equal(view.m, view.m + 16, viewAfter.m));
    EXPECT_TRUE(std::equal(proj.m, proj.m + 16, projAfter.m));

    // Lines only: most of the walls' faces show the background through them.
    sceneViews().normals = false;
    sceneViews().wireframe = true;
    const Picture lines = frame();
    const auto red = [](const Picture& p) {
        return std::count(p.pixels.begin(), p.pixels.end(), 0xFF0000u);
    };
    EXPECT_LT(red(lines) * 4, red(plain));
    EXPECT_GT(red(lines), 0);
    sceneViews().wireframe = false;
    EXPECT_TRUE(frame().pixels == plain.pixels);
}

// Hidden, the panel costs no call: a frame makes exactly the calls renderFrame makes, before
// the panel was ever shown and after Tab showed it and hid it again.
TEST_F(PanelTest, AHiddenPanelMakesNoCall) {
    useFragment("", "vec4(1.0)");
    std::vector<std::string> scene;
    {
        const GlCallLog log;
        renderFrame();
        scene = log.calls();
    }
    startPanel({"", frag_, "", {}, NAN, false, ""});
    for (const char* when : {"never shown", "shown and hidden"}) {
        SCOPED_TRACE(when);
        const GlCallLog log;
        panelFrameBegins();
        renderFrame();
        drawPanel(window);
        EXPECT_EQ(log.calls(), scene);
        togglePanel();
        frame();
        togglePanel();
    }
}

// The words of a POSIX shell's command line, single quotes read.
std::string withBinary(const std::string& line) {
    EXPECT_EQ(line.rfind("mirrowen ", 0), 0u) << line;
    return std::string(MIRROWEN_BINARY) + line.substr(8);
}

// A slider clicked through ImGui's input changes the picture; the command line the panel
// prints, run with --screenshot, gives the same picture bit for bit.
TEST_F(PanelTest, AnEditedValueShowsAndThePrintedCommandLineGivesThePictureBack) {
    useFragment("uniform float glow; // 0..1\nuniform vec3 tint; // colour\n",
                "vec4(glow, 0.5 * glow + tint.g, 1.0 - glow, 1.0)");
    showPanel();
    camera.azimuth += 7.3f;
    camera.elevation = 21.125f;
    updateView();
    // ImGui's tables settle their columns over the first frames.
    for (int i = 0; i < 3; ++i) frame();
    const Picture before = frame();
    float rect[4];
    ASSERT_TRUE(uniformEditorRect("glow", rect));
    const double x = rect[0] + 0.7 * (rect[2] - rect[0]), y = 0.5 * (rect[1] + rect[3]);
    queueImguiPointer(x, y);
    frame();
    queueImguiButton(0, true);
    frame();
    queueImguiButton(0, false);
    frame();
    const Picture after = frame();
    EXPECT_FALSE(after.pixels == before.pixels);
    ASSERT_EQ(uniformSettings().size(), 1u);
    EXPECT_EQ(uniformSettings()[0].name, "glow");
    EXPECT_GT(uniformSettings()[0].values[0], 0.6f);
    EXPECT_LT(uniformSettings()[0].values[0], 0.8f);

    const std::string line = reproducingCommandLine();
    EXPECT_NE(line.find(" --set glow="), std::string::npos) << line;
    const std::string out = dir_.file("again.png");
    const std::string run = withBinary(line) + " --screenshot " + out + " 2>/dev/null";
    ASSERT_EQ(std::system(run.c_str()), 0) << run;
    EXPECT_TRUE(readPng(out).pixels == after.pixels) << line;
}

// What the panel shows over the picture follows the messages: a failure's heading opens
// its block, the driver's log joins it, and the success of the same thing ends it.
TEST(PanelFailures, OpenOnAFailureAndEndOnItsSuccess) {
    clearFailures();
    setTextureFilesForFailures({"noise.png"});
    const struct {
        const char* said;
        std::vector<std::string> subjects;
        std::size_t shaderLines;  // the shaders' block's lines, when it stands
    } steps[] = {
        {"mirrowen: a.frag: does not compile\na.frag:3:1: error: x\n", {"shaders"}, 2},
        {"mirrowen: \u2026 and 4 more lines\n", {"shaders"}, 3},
        {"mirrowen: warning: uniform 'x' is never set; it stays 0\n", {"shaders"}, 3},
        {"a log line after another message joins nothing\n", {"shaders"}, 3},
        {"mirrowen: the shaders do not link\nerror: y\n", {"shaders"}, 2},
        {"mirrowen: bunny.ply: cannot be loaded (it has no triangles)\n",
         {"shaders", "bunny.ply"},
         2},
        {"mirrowen: noise.png: cannot be loaded (truncated)\n",
         {"shaders", "bunny.ply", "noise.png"},
         2},
        {"mirrowen: warning: crate.obj: texture 'w.png' cannot be loaded (gone); diff_map shows "
         "its stand-in\n",
         {"shaders", "bunny.ply", "noise.png"},
         2},
        {"mirrowen: shaders reloaded\n", {"bunny.ply", "noise.png"}, 0},
        {"mirrowen: model reloaded\n", {"noise.png"}, 0},
        {"mirrowen: noise.png: texture reloaded\n", {}, 0},
        {"mirrowen: b.vert: cannot be read (No such file or directory)\n", {"shaders"}, 1},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.said);
        noteMessages(step.said);
        std::vector<std::string> subjects;
        for (const Failure& f : failures()) {
            subjects.push_back(f.subject);
            if (f.subject == "shaders") {
                EXPECT_EQ(f.lines.size(), step.shaderLines);
            }
        }
        EXPECT_EQ(subjects, step.subjects);
    }
    ASSERT_EQ(failures().size(), 1u);
    EXPECT_EQ(failures()[0].lines[0].text,
              "mirrowen: b.vert: cannot be read (No such file or directory)");
    clearFailures();
    setTextureFilesForFailures({});
}

}  // namespace

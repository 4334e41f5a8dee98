// --set values and the warnings about uniforms, on a real context: what each program is
// sent, read back from it, what stays the viewer's own, and what each build says.
#include "shading/shader_interface.hpp"
#include "shading/uniform_settings.hpp"
#include "support/files.hpp"
#include "support/gl_context.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string kVert = fileBytes(SHADER_DIR "/Mirrowen.vert");

// The viewer's start-up, then programs of the test's own, connected as a reload connects
// them. The settings go back to none afterwards.
class UniformSettings : public SceneTest {
protected:
    void TearDown() override { useUniformSettings({}); }

    // Builds the shipped vertex shader with this fragment shader, makes the program current
    // and connects it; returns what the build and the connection wrote to stderr.
    std::string connect(const std::string& fragment) {
        writeFileInPlace(vert_, kVert);
        writeFileInPlace(frag_, fragment);
        ::testing::internal::CaptureStderr();
        useProgramBuiltFrom(vert_, frag_);
        return ::testing::internal::GetCapturedStderr();
    }

    static std::vector<float> valuesOf(const char* name, int count) {
        return uniformValues(glGetUniformLocation(shaderProgram, name), count);
    }

    ScratchDirectory dir_{"mirrowen-settings"};
    const std::string vert_ = dir_.file("Mirrowen.vert");
    const std::string frag_ = dir_.file("Mirrowen.frag");
};

// One uniform of each type --set takes, and some of the viewer's own, all of them used.
const std::string kEachTypeFrag =
    "#version 450 core\n"
    "uniform float f;\nuniform vec2 v2;\nuniform vec3 v3;\nuniform vec4 v4;\nuniform int i;\n"
    "uniform vec3 light_pos;\nuniform vec3 light_amb;\nuniform vec3 mat_amb;\n"
    "uniform float mat_shiny;\n"
    "out vec4 fragColour;\n"
    "void main() {\n"
    "    fragColour = vec4(f + v2.x + v3.x + v4.x + float(i) + light_pos.x + light_amb.x +\n"
    "                      mat_amb.x + mat_shiny, 0, 0, 1);\n"
    "}\n";

TEST_F(UniformSettings, EachTypeGetsItsValueAndTheLightAndMaterialAreReplaced) {
    useUniformSettings(settingsOf({"--set", "f=0.5", "--set=v2=1,-2", "--set", "v3=0.25,1e3,-0",
                                   "--set", "v4=1,2,3,4", "--set", "i=-7", "--set",
                                   "light_pos=0,-200,300", "--set", "mat_shiny=80"}));
    EXPECT_EQ(connect(kEachTypeFrag), "");
    ASSERT_NE(shaderProgram, 0u);
    renderFrame();  // the material is sent with each frame
    EXPECT_EQ(valuesOf("f", 1), (std::vector<float>{0.5f}));
    EXPECT_EQ(valuesOf("v2", 2), (std::vector<float>{1, -2}));
    EXPECT_EQ(valuesOf("v3", 3), (std::vector<float>{0.25f, 1000, -0.0f}));
    EXPECT_EQ(valuesOf("v4", 4), (std::vector<float>{1, 2, 3, 4}));
    GLint i = 0;
    glGetUniformiv(shaderProgram, glGetUniformLocation(shaderProgram, "i"), &i);
    EXPECT_EQ(i, -7);
    EXPECT_EQ(valuesOf("light_pos", 3), (std::vector<float>{0, -200, 300}));
    EXPECT_EQ(valuesOf("mat_shiny", 1), (std::vector<float>{80}));
    // What no setting names stays the viewer's own.
    EXPECT_EQ(valuesOf("light_amb", 3), (std::vector<float>{0.2f, 0.2f, 0.2f}));
    EXPECT_EQ(valuesOf("mat_amb", 3), (std::vector<float>{0.6f, 0.6f, 0.6f}));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // Without the settings, the next program gets the viewer's own light and material again.
    useUniformSettings({});
    connect(kEachTypeFrag);
    renderFrame();
    EXPECT_EQ(valuesOf("light_pos", 3), (std::vector<float>{0, 200, 300}));
    EXPECT_EQ(valuesOf("mat_shiny", 1), (std::vector<float>{20}));
}

// A name given twice keeps its last value.
TEST_F(UniformSettings, TheLastValueForANameCounts) {
    useUniformSettings(settingsOf({"--set", "f=1", "--set", "f=0.25"}));
    EXPECT_EQ(connect(kEachTypeFrag).find("'f'"), std::string::npos);
    EXPECT_EQ(valuesOf("f", 1), (std::vector<float>{0.25f}));
}

std::vector<std::string> sortedLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Each uniform nothing sets is named once, under the name it is declared with, and each
// setting that the program lacks or that does not fit is said once; at every build again.
TEST_F(UniformSettings, UniformsNothingSetsAndSettingsThatDoNotFitAreSaidOncePerBuild) {
    const std::string frag =
        "#version 450 core\n"
        "struct Spot { vec3 at; float cut; };\n"
        "uniform float glow;\nuniform float weights[4];\nuniform Spot spot;\n"
        "uniform Params { float a; vec2 b; } params;\n"
        "uniform Shading { float gain; float bias; };\n"  // members without an instance name
        "uniform vec2 offsets[2];\nuniform mat3 tilt;\nuniform int count;\nuniform vec3 "
        "light_pos;\n"
        "uniform Spot lamp;\n"
        "out vec4 fragColour;\n"
        "void main() {\n"
        "    fragColour = vec4(glow + weights[1] + weights[3] + spot.at.x + spot.cut + params.a +\n"
        "                      params.b.y + offsets[1].x + tilt[0][0] + float(count) +\n"
        "                      light_pos.x + lamp.cut + gain + bias, 0, 0, 1);\n"
        "}\n";
    useUniformSettings(
        settingsOf({"--set", "nosuch=1", "--set", "light_pos=1,2", "--set", "count=0.5", "--set",
                    "tilt=1", "--set", "offsets=1,2", "--set", "lamp=1"}));
    const std::string vec3 = "uniform 'light_pos' is a vec3, which takes 3 numbers; '1,2'";
    const std::string none = "which --set does not set (it sets float, vec2, vec3, vec4 and int)";
    const std::vector<std::string> expected = sortedLines(
        "mirrowen: warning: uniform 'glow' is never set; it stays 0\n"
        "mirrowen: warning: uniform 'weights' is never set; it stays 0\n"
        "mirrowen: warning: uniform 'spot' is never set; it stays 0\n"
        "mirrowen: warning: uniform 'Params' is never set; it stays 0\n"
        "mirrowen: warning: uniform 'Shading' is never set; it stays 0\n"
        "mirrowen: warning: --set 'nosuch': no such active uniform\n"
        "mirrowen: warning: --set 'light_pos': " +
        vec3 +
        " is not sent\n"
        "mirrowen: warning: --set 'count': uniform 'count' is an int, which takes 1 integer; "
        "'0.5' is not sent\n"
        "mirrowen: warning: --set 'tilt': uniform 'tilt' is a mat3, " +
        none +
        "; '1' is not sent\n"
        "mirrowen: warning: --set 'offsets': uniform 'offsets' is a vec2[2], " +
        none +
        "; '1,2' is not sent\n"
        "mirrowen: warning: --set 'lamp': uniform 'lamp' is a struct or a uniform block, " +
        none + "; '1' is not sent\n");
    for (int build = 1; build <= 2; ++build) {
        SCOPED_TRACE(build);
        EXPECT_EQ(sortedLines(connect(freshComment() + frag)), expected);
        ASSERT_NE(shaderProgram, 0u);
        // What does not fit is not sent: the viewer's own light stays, the int stays 0.
        EXPECT_EQ(valuesOf("light_pos", 3), (std::vector<float>{0, 200, 300}));
        GLint count = -1;
        glGetUniformiv(shaderProgram, glGetUniformLocation(shaderProgram, "count"), &count);
        EXPECT_EQ(count, 0);
    }
}

// A sampler nothing binds is said with the option that would, and --set refuses it; a
// --texture name the program lacks, or that is no sampler, is said. The viewer's own
// samplers and factors, and those --texture binds, count as set.
TEST_F(UniformSettings, SamplersPointAtTexture) {
    const std::string frag =
        "#version 450 core\n"
        "uniform sampler2D detail, bumps, diff_map;\nuniform vec3 tint;\nuniform float mat_metal;\n"
        "out vec4 fragColour;\n"
        "void main() { fragColour = texture(detail, vec2(0)) + texture(bumps, vec2(0)) +\n"
        "              texture(diff_map, vec2(0)) + vec4(tint, mat_metal); }\n";
    useUniformSettings(settingsOf({"--set", "detail=1", "--set", "tint=1,1,1"}));
    useTextureSettings({{"bumps", "b.png"}, {"tint", "t.png"}, {"nowhere", "n.png"}});
    const std::vector<std::string> expected = sortedLines(
        "mirrowen: warning: --set 'detail': uniform 'detail' is a sampler2D, which --set does "
        "not set (give it an image with --texture detail=FILE); '1' is not sent\n"
        "mirrowen: warning: --texture 'tint': uniform 'tint' is a vec3, not a sampler2D; "
        "'t.png' is not bound\n"
        "mirrowen: warning: --texture 'nowhere': no such active uniform\n");
    EXPECT_EQ(sortedLines(connect(freshComment() + frag)), expected);
    useUniformSettings({});
    useTextureSettings({});
    EXPECT_EQ(sortedLines(connect(freshComment() + frag)),
              sortedLines("mirrowen: warning: uniform 'detail' is never set; it stays 0 (give it "
                          "an image with --texture detail=FILE)\n"
                          "mirrowen: warning: uniform 'bumps' is never set; it stays 0 (give it "
                          "an image with --texture bumps=FILE)\n"
                          "mirrowen: warning: uniform 'tint' is never set; it stays 0\n"));
}

// Programs that fail to build are told nothing of their uniforms.
TEST_F(UniformSettings, AFailedBuildSaysOnlyWhyItFailed) {
    useUniformSettings(settingsOf({"--set", "nosuch=1"}));
    const std::string said = connect("#version 450 core\nvoid main() { oops }\n");
    EXPECT_EQ(shaderProgram, 0u);
    EXPECT_EQ(said.rfind("mirrowen: " + frag_ + ": does not compile\n", 0), 0u) << said;
    EXPECT_EQ(said.find("warning: --set"), std::string::npos) << said;
}

}  // namespace

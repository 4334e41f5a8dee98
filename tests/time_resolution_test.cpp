// The "time" and "resolution" uniforms on a real context: looked up after the thirteen,
// sent only to a program that has them, and read back after frames, --time and resizes.
#include "shading/shader_interface.hpp"
#include "support/files.hpp"
#include "support/gl_call_log.hpp"
#include "support/gl_context.hpp"
#include "view/camera.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::string kVert = fileBytes(SHADER_DIR "/Mirrowen.vert");
const std::string kClockFrag =
    "#version 450 core\n"
    "uniform float time;\nuniform vec2 resolution;\nout vec4 fragColour;\n"
    "void main() { fragColour = vec4(fract(time), gl_FragCoord.xy / resolution, 1); }\n";

// The viewer's start-up, then a program that reads both, connected as a reload connects it.
class TimeAndResolution : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        if (HasFatalFailure()) return;
        writeFileInPlace(vert_, kVert);
        writeFileInPlace(frag_, kClockFrag);
        ::testing::internal::CaptureStderr();
        useProgramBuiltFrom(vert_, frag_);
        said_ = ::testing::internal::GetCapturedStderr();
        ASSERT_NE(shaderProgram, 0u) << said_;
    }
    void TearDown() override { holdTime(NAN); }

    static float timeNow() { return uniformValues(uniforms.time, 1)[0]; }

    ScratchDirectory dir_{"mirrowen-time"};
    const std::string vert_ = dir_.file("Mirrowen.vert");
    const std::string frag_ = dir_.file("Mirrowen.frag");
    std::string said_;
};

TEST_F(TimeAndResolution, AreTheViewersOwnAndSentAtOnce) {
    EXPECT_EQ(uniforms.time, glGetUniformLocation(shaderProgram, "time"));
    EXPECT_EQ(uniforms.resolution, glGetUniformLocation(shaderProgram, "resolution"));
    EXPECT_GE(uniforms.time, 0);
    EXPECT_EQ(said_, "") << "the viewer sets both: no warning is due";
    EXPECT_EQ(uniformValues(uniforms.resolution, 2), (std::vector<float>{1024, 786}));
    onFramebufferResize(window, 800, 600);
    EXPECT_EQ(uniformValues(uniforms.resolution, 2), (std::vector<float>{800, 600}));
    onFramebufferResize(window, 1024, 786);
}

// The seconds since the first frame, growing with the clock; --time holds it exactly.
TEST_F(TimeAndResolution, TimeFollowsTheClockUnlessItIsHeld) {
    renderFrame();
    const float first = timeNow();
    EXPECT_GE(first, 0.0f);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    renderFrame();
    EXPECT_GE(timeNow() - first, 0.045f);
    holdTime(1.5);
    renderFrame();
    EXPECT_EQ(timeNow(), 1.5f);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    renderFrame();
    EXPECT_EQ(timeNow(), 1.5f);
}

// A frame sends "time" once, before its draws, and makes the same calls as ever besides;
// a program without "time" is sent nothing of it.
TEST_F(TimeAndResolution, AFrameSendsTimeFirstAndOtherwiseAsEver) {
    std::vector<std::string> withTime;
    {
        const GlCallLog log;
        renderFrame();
        withTime = log.calls();
    }
    const ShaderFiles shipped = defaultShaderFiles();
    useProgramBuiltFrom(shipped.vertex, shipped.fragment);
    EXPECT_EQ(uniforms.time, -1);
    std::vector<std::string> without;
    {
        const GlCallLog log;
        renderFrame();
        without = log.calls();
    }
    // glClear, then the identity's model and normal matrices, then "time".
    ASSERT_GT(without.size(), 3u);
    without.insert(without.begin() + 3, "glUniform1f");
    EXPECT_EQ(withTime, without);
}

}  // namespace

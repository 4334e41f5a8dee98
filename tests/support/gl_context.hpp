// Fixtures that give each test a hidden window with the viewer's own kind of context, and
// optionally the viewer's whole start-up, plus read-back helpers.
#pragma once

#include "app/app.hpp"
#include "math/linalg.hpp"
#include "shading/shader_program.hpp"
#include "shading/uniform_settings.hpp"
#include "support/picture.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

// The hidden window, and the shader compiler (the built mirrowen) checking every build.
class GlContextTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;

    static GLFWwindow* window;
};

// The viewer's start-up, run afresh for each test on the 1024 x 786 hidden window, with the
// camera and window size back at their start values. The instructions are swallowed.
class SceneTest : public GlContextTest {
protected:
    void SetUp() override;
};

// A uniform of the current shaderProgram, read back from OpenGL.
std::vector<float> uniformValues(GLint location, int count);
Mat4 uniformMat4(GLint location);
Mat3 uniformMat3(GLint location);

// The back buffer's lower-left width x height pixels, turned to run from the top like a
// window captured from the X server.
Picture readFrame(int width, int height);

// The depth buffer's lower-left width x height values, rows from the bottom as OpenGL
// reads them.
std::vector<float> readDepth(int width, int height);

// A depth-buffer value turned back into the distance along the viewing direction, through
// the viewer's near and far planes.
double eyeDepthOf(float windowDepth);

// The viewer's kind of stage list: a vertex and a fragment shader, then the terminator.
// The paths must outlive the list.
std::array<ShaderStage, 3> stageList(const std::string& vert, const std::string& frag);

// How many program objects are alive now.
int livePrograms();

// Builds a program from the two files as the viewer does and deletes it again with its
// shaders; returns what the build wrote to stderr, and in *built whether a program came of
// it.
std::string saidByBuild(const std::string& vert, const std::string& frag, bool* built = nullptr);

// Builds a program from the two files, makes it current as shaderProgram and connects it
// to the scene, as a reload does; shaderProgram is 0 when the build fails.
void useProgramBuiltFrom(const std::string& vert, const std::string& frag);

// Where the camera puts a world point in a width x height viewport, in pixels from the
// top-left corner, through the viewer's own view and projection matrices.
struct PixelPosition {
    int x, y;
};
PixelPosition projectToPixel(Vec3 world, int width, int height);

// The --set settings the command line gives for these arguments, "mirrowen" put before
// them; a failure unless they parse as a run of the viewer.
std::vector<UniformSetting> settingsOf(std::vector<const char*> args);

// Opens the hidden test window through the viewer's own window code, so tests run on the
// context the viewer itself would get; runs its start-up and reads results back.
#include "support/gl_context.hpp"

#include "app/options.hpp"
#include "scene/textures.hpp"
#include "shading/compile_check.hpp"
#include "view/camera.hpp"

#include <cmath>
#include <cstring>

// Keeps one hidden window for a whole test suite and offers helpers that build shaders and read
// results back on its context. The suite's set-up opens the window and starts the shader compiler;
// each test's set-up then checks the window, and for scene tests also resets the view and runs the
// viewer's start-up. The helpers work on the viewer's own globals, such as shaderProgram and the
// view and projection matrices, so they need a current context and see whatever the last start-up,
// build or view update left there.
GLFWwindow* GlContextTest::window = nullptr;

void GlContextTest::SetUpTestSuite() {
    // Initialise first so that the hint survives: openMainWindow's own glfwInit is then a no-op.
    if (glfwInit() == GLFW_TRUE) {
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    }
    window = openMainWindow();
    // Every build is checked by the shader compiler, as in the viewer: the built mirrowen,
    // since this program is not the viewer.
    setShaderCompilerExecutable(MIRROWEN_BINARY);
    startShaderCompiler(ShaderLimits());
    forgetTextures();  // those of an earlier suite went with its context
}

// Ending GLFW also drops its window hints, so the next suite's set-up has to initialise it and ask
// for a hidden window again.
void GlContextTest::TearDownTestSuite() {
    stopShaderCompiler();
    if (window != nullptr) {
        glfwDestroyWindow(window);
        window = nullptr;
    }
    glfwTerminate();
}

void GlContextTest::SetUp() {
    ASSERT_NE(window, nullptr) << "no OpenGL 4.5 context; these tests need an X display "
                                  "(scripts/test starts a private Xvfb)";
}

void SceneTest::SetUp() {
    GlContextTest::SetUp();
    // A failed ASSERT returns only from the function it stands in, so without this check the
    // start-up below would run with no context.
    if (HasFatalFailure()) {
        return;
    }
    camera = kStartCamera;
    windowWidth = 1024;
    windowHeight = 786;
    glViewport(0, 0, windowWidth, windowHeight);
    ::testing::internal::CaptureStdout();
    initScene();
    ::testing::internal::GetCapturedStdout();
    ASSERT_NE(shaderProgram, 0u) << "the viewer's own shader files did not build";
}

std::vector<float> uniformValues(GLint location, int count) {
    // OpenGL writes nothing when the query fails, for instance for location -1. The NaNs then
    // remain, and they compare unequal to any expected value.
    std::vector<float> values(static_cast<std::size_t>(count), NAN);
    glGetUniformfv(shaderProgram, location, values.data());
    return values;
}

// OpenGL returns the matrix column by column, which is also the order of Mat4's storage, so a
// plain copy is enough.
Mat4 uniformMat4(GLint location) {
    Mat4 m;
    std::memcpy(m.m, uniformValues(location, 16).data(), sizeof m.m);
    return m;
}

Mat3 uniformMat3(GLint location) {
    Mat3 m;
    std::memcpy(m.m, uniformValues(location, 9).data(), sizeof m.m);
    return m;
}

Picture readFrame(int width, int height) {
    std::vector<std::uint8_t> rgb(3 * static_cast<std::size_t>(width) * height);
    glFinish();
    // The default alignment of 4 pads rows: at width 5, a row of 15 bytes would take 16 and the
    // read would run past the buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());

    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.pixels.reserve(static_cast<std::size_t>(width) * height);
    for (int row = height - 1; row >= 0; --row) {  // OpenGL's rows run from the bottom
        const std::uint8_t* p = &rgb[3 * static_cast<std::size_t>(row) * width];
        for (int x = 0; x < width; ++x, p += 3) {
            // Packs a pixel as 0xRRGGBB: red 1, green 2, blue 3 become 0x010203.
            picture.pixels.push_back((std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) |
                                     p[2]);
        }
    }
    return picture;
}

// Unlike readFrame this does not turn the rows over: the value for column x, counted y rows up
// from the bottom, is at y * width + x.
std::vector<float> readDepth(int width, int height) {
    std::vector<float> depth(static_cast<std::size_t>(width) * height);
    glFinish();
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
    return depth;
}

// Inverts the perspective depth mapping, assuming the default depth range of 0 to 1. Depth 0 gives
// ndc -1 and 2fn / 2f = n, the near plane; depth 1 gives 2fn / 2n = f, the far plane.
double eyeDepthOf(float windowDepth) {
    const double n = kNearPlane;
    const double f = kFarPlane;
    const double ndc = 2.0 * windowDepth - 1.0;
    return 2.0 * f * n / ((f + n) - ndc * (f - n));
}

std::array<ShaderStage, 3> stageList(const std::string& vert, const std::string& frag) {
    return {{{GL_VERTEX_SHADER, vert.c_str(), 0},
             {GL_FRAGMENT_SHADER, frag.c_str(), 0},
             {GL_NONE, nullptr, 0}}};
}

// Finds programs by trying names 1 to 4095; one with a higher name is not counted.
int livePrograms() {
    int live = 0;
    for (GLuint name = 1; name < 4096; ++name) live += glIsProgram(name) == GL_TRUE;
    return live;
}

std::string saidByBuild(const std::string& vert, const std::string& frag, bool* built) {
    std::array<ShaderStage, 3> stages = stageList(vert, frag);
    ::testing::internal::CaptureStderr();
    const GLuint program = buildShaderProgram(stages.data());
    std::string said = ::testing::internal::GetCapturedStderr();
    if (built != nullptr) *built = program != 0;
    // OpenGL ignores the name 0 in both delete calls, so a failed build needs no branch of its
    // own.
    glDeleteProgram(program);
    glDeleteShader(stages[0].shader);
    glDeleteShader(stages[1].shader);
    return said;
}

void useProgramBuiltFrom(const std::string& vert, const std::string& frag) {
    std::array<ShaderStage, 3> stages = stageList(vert, frag);
    shaderProgram = buildShaderProgram(stages.data());
    glUseProgram(shaderProgram);
    connectShaderProgram();
}

// Treats the point as having w = 1 and does no clipping, so it must lie in front of the eye; one
// outside the view gives a position outside the picture. The y axis is turned over: ndc (0, 0) in
// 1024 x 786 gives pixel (512, 393), and ndc y = 1 gives row 0.
PixelPosition projectToPixel(Vec3 world, int width, int height) {
    const Mat4 m = multiply(projectionMatrix, viewMatrix);
    float clip[4];
    for (int row = 0; row < 4; ++row) {
        clip[row] = m[row] * world.x + m[4 + row] * world.y + m[8 + row] * world.z + m[12 + row];
    }
    const float ndcX = clip[0] / clip[3], ndcY = clip[1] / clip[3];
    return {static_cast<int>(std::floor((ndcX + 1.0f) * 0.5f * static_cast<float>(width))),
            static_cast<int>(std::floor((1.0f - ndcY) * 0.5f * static_cast<float>(height)))};
}

// Takes the list by value, so the program name can be put in front without touching the caller's
// list.
std::vector<UniformSetting> settingsOf(std::vector<const char*> args) {
    args.insert(args.begin(), "mirrowen");
    const Options options = parseOptions(static_cast<int>(args.size()), args.data());
    EXPECT_EQ(options.command, Command::view) << options.error;
    return options.settings;
}

// The real viewer on the canvas: a shader-site source held by --time, a channel's image, the
// camera's keys that steer nothing, iMouse after a real drag; and --frames, each frame the
// picture --time gives at its time, and its failures.
#include "support/files.hpp"
#include "support/floats.hpp"
#include "support/image_files.hpp"
#include "support/png_file.hpp"
#include "support/viewer_checks.hpp"

#include <X11/keysym.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kTimeoutMs = 20000;

class CanvasRuns : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.made());
        ASSERT_TRUE(x.running());
    }
    // A fragment shader file of the test's own.
    std::string shader(const std::string& name, const std::string& source) const {
        writeFileInPlace(dir.file(name), source);
        return dir.file(name);
    }
    // The --screenshot these arguments give, which must say nothing.
    Picture screenshot(std::vector<std::string> args) const {
        const std::string file = dir.file("screenshot.png");
        args.insert(args.end(), {"--screenshot", file});
        const Finished run = runWithDisplay(x, args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "");
        return readPng(file);
    }
    ScratchDirectory dir{"mirrowen-canvas-runs"};
    PrivateXServer x;
};

// The largest difference of any channel of any pixel from what `expected` gives for it.
template <typename Expected>
int worstDifference(const Picture& p, Expected expected) {
    int worst = 0;
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            const std::uint32_t got = p.at(x, y), want = expected(x, y);
            worst = std::max({worst, std::abs(redOf(got) - redOf(want)),
                              std::abs(greenOf(got) - greenOf(want)),
                              std::abs(blueOf(got) - blueOf(want))});
        }
    }
    return worst;
}

// A source as the shader sites have it, held by --time, fills the window with its picture.
TEST_F(CanvasRuns, ASiteSourceHeldByTimeGivesItsPicture) {
    const std::string site = shader("site.frag",
                                    "void mainImage(out vec4 fragColor, in vec2 fragCoord)\n"
                                    "{\n"
                                    "    vec2 uv = fragCoord / iResolution.xy;\n"
                                    "    fragColor = vec4(uv, fract(iTime), 1.0);\n"
                                    "}\n");
    const Picture p = screenshot({site, "--time", "2.25", "--size", "64x48"});
    ASSERT_EQ(p.width, 64);
    ASSERT_EQ(p.height, 48);
    EXPECT_LE(worstDifference(p,
                              [](int x, int y) {
                                  const auto level = [](double v) {
                                      return static_cast<std::uint32_t>(std::lround(v * 255));
                                  };
                                  return level((x + 0.5) / 64) << 16 |
                                         level((47 - y + 0.5) / 48) << 8 | level(0.25);
                              }),
              1);
}

// --texture iChannel0=FILE shows the image, upright, texel for pixel, with
// iChannelResolution its size and the channels not given black.
TEST_F(CanvasRuns, AChannelShowsItsImage) {
    writeFileInPlace(dir.file("quadrants.png"), quadrantPng(4));
    const std::string site =
        shader("channel.frag",
               "void mainImage(out vec4 c, in vec2 p) {\n"
               "    bool sized = iChannelResolution[0] == vec3(4, 4, 1) &&\n"
               "                 iChannelResolution[1] == vec3(1, 1, 1);\n"
               "    bool black = texture(iChannel1, vec2(0.5)) == vec4(0, 0, 0, 1);\n"
               "    c = sized && black ? texelFetch(iChannel0, ivec2(p), 0) : vec4(1, 0, 1, 1);\n"
               "}\n");
    const Picture p =
        screenshot({site, "--texture", "iChannel0=" + dir.file("quadrants.png"), "--size", "4x4"});
    ASSERT_EQ(p.width, 4);
    EXPECT_EQ(worstDifference(p, [](int x, int y) { return quadrantColour(x, y, 4, 4); }), 0);
}

const std::string kGradient =
    "#version 450 core\nuniform vec2 resolution;\nout vec4 colour;\n"
    "void main() { colour = vec4(gl_FragCoord.xy / resolution, 0, 1); }\n";

// --canvas with a shader of its own main: the keys, the wheel and a drag that would steer
// the camera leave the picture as it is, and Escape quits.
TEST_F(CanvasRuns, TheCameraKeysSteerNothing) {
    ViewerSession session(MIRROWEN_BINARY, {"--canvas", shader("gradient.frag", kGradient)}, {});
    ASSERT_NE(session.window, 0u) << session.viewer.errors();
    Display* display = session.x.display();
    const Picture start = captureWhen(display, session.window, kTimeoutMs, [](const Picture& p) {
        return !p.pixels.empty() && redOf(p.at(p.width - 1, 0)) > 250;  // the top right
    });
    ASSERT_FALSE(start.pixels.empty());
    tapKey(display, XK_Right, 3);
    tapKey(display, XK_Up);
    tapKey(display, XK_minus, 2);
    tapKey(display, XK_equal);
    tapKey(display, XK_r);
    tapButton(display, 4);
    EXPECT_TRUE(dragPointer(display, session.window, 300, 300, 80, -60, 4));
    sleepMs(300);
    EXPECT_TRUE(capture(display, session.window).pixels == start.pixels);
    closeAndExpectQuietExit(session, CloseBy::escapeKey);
}

// A real drag: iMouse.xy is the pixel under the pointer where the drag ended, zw the one
// where it began, and z negative once the button is up.
TEST_F(CanvasRuns, IMouseFollowsADrag) {
    const std::string marks = shader("mouse.frag",
                                     "void mainImage(out vec4 c, in vec2 p) {\n"
                                     "    c = vec4(0, 0, iMouse.z > 0.0 ? 1 : 0, 1);\n"
                                     "    if (floor(p) == floor(iMouse.xy)) c.r = 1.0;\n"
                                     "    if (floor(p) == floor(abs(iMouse.zw))) c.g = 1.0;\n"
                                     "}\n");
    ViewerSession session(MIRROWEN_BINARY, {marks, "--size", "320x240"}, {});
    ASSERT_NE(session.window, 0u) << session.viewer.errors();
    Display* display = session.x.display();
    // The first frame: iMouse all 0 marks the bottom-left pixel with both colours.
    const Picture first = captureWhen(display, session.window, kTimeoutMs, [](const Picture& p) {
        return p.width == 320 && p.height == 240 && p.at(0, 239) == 0xFFFF00;
    });
    ASSERT_EQ(first.at(0, 239), 0xFFFF00u);
    ASSERT_TRUE(dragPointer(display, session.window, 100, 80, 60, 40, 4));
    const Picture after = captureWhen(display, session.window, kTimeoutMs, [](const Picture& p) {
        return !p.pixels.empty() && p.at(160, 120) == 0xFF0000;
    });
    ASSERT_FALSE(after.pixels.empty());
    EXPECT_EQ(after.at(160, 120), 0xFF0000u);
    EXPECT_EQ(after.at(100, 80), 0x00FF00u);
    EXPECT_EQ(std::count(after.pixels.begin(), after.pixels.end(), 0u),
              static_cast<long>(after.pixels.size()) - 2)
        << "more marks than the two, or the button still held";
    closeAndExpectQuietExit(session, CloseBy::escapeKey);
}

// The files of a frame sequence in a directory, by name.
std::vector<std::string> filesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// The --time text of frame k as --frames forms it: start + k / fps in double precision, in
// its shortest decimal form.
std::string timeText(float start, double fps, int k) {
    char text[64];
    return std::string(text, std::to_chars(text, text + sizeof text, double{start} + k / fps).ptr);
}

// Each frame of --frames is, byte for byte, the --screenshot that --time gives at its
// time. The shader writes its time's bits in the first pixels: they are the float --time
// reads from that text.
TEST_F(CanvasRuns, FramesAreEachTheScreenshotOfTheirTime) {
    const std::string clock =
        shader("clock.frag",
               "void mainImage(out vec4 c, in vec2 p) {\n"
               "    uint bits = floatBitsToUint(iTime);\n"
               "    uvec3 bytes = p.x < 1.0 ? uvec3(bits >> 24, bits >> 16, bits >> 8) & 255u\n"
               "                            : uvec3(bits & 255u, 0, 0);\n"
               "    c = p.x < 2.0 ? vec4(vec3(bytes) / 255.0, 1) :\n"
               "                    vec4(p / iResolution.xy, 0.5 + 0.5 * sin(37.0 * iTime), 1);\n"
               "}\n");
    std::filesystem::create_directory(dir.file("frames"));
    constexpr int kFrames = 5;
    const float start = 0.7f;
    const double fps = 7.0;
    const Finished run = runWithDisplay(
        x, {clock, "--frames", std::to_string(kFrames), "--fps", "7", "--time", "0.7", "--size",
            "40x30", "--screenshot", dir.file("frames/f-%03d.png")});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(filesIn(dir.file("frames")),
              (std::vector<std::string>{"f-000.png", "f-001.png", "f-002.png", "f-003.png",
                                        "f-004.png"}));
    std::string last;
    for (int k = 0; k < kFrames; ++k) {
        SCOPED_TRACE(k);
        const std::string text = timeText(start, fps, k);
        const std::string frame = fileBytes(dir.file("frames/f-00" + std::to_string(k) + ".png"));
        const std::string single = dir.file("single.png");
        const Finished shot =
            runWithDisplay(x, {clock, "--time", text, "--size", "40x30", "--screenshot", single});
        EXPECT_EQ(shot.status, 0) << shot.err;
        EXPECT_FALSE(frame.empty());
        EXPECT_TRUE(frame == fileBytes(single)) << "frame " << k << " is not --time " << text;
        EXPECT_NE(frame, last);
        last = frame;
        float time = 0;
        std::from_chars(text.data(), text.data() + text.size(), time);
        const std::uint32_t bits = bitsOf(time);
        const Picture p = readPng(dir.file("frames/f-00" + std::to_string(k) + ".png"));
        ASSERT_EQ(p.width, 40);
        EXPECT_EQ(p.at(0, 29), bits >> 8) << text;
        EXPECT_EQ(p.at(1, 29), (bits & 0xFF) << 16) << text;
    }
}

// Frame k's "frame" is k and its "time_delta" 1 / F, in every mode: here on the walls.
TEST_F(CanvasRuns, FramesCountAndStepAsTheirRate) {
    const std::string counted =
        shader("counted.frag",
               "#version 450 core\nuniform int frame;\nuniform float time_delta;\nout vec4 c;\n"
               "void main() { c = vec4(float(frame) * 50.0 / 255.0, time_delta * 4.0, 0, 1); }\n");
    const Finished run = runWithDisplay(x, {counted, "--frames", "3", "--fps", "4", "--size",
                                            "64x48", "--screenshot", dir.file("n%d.png")});
    EXPECT_EQ(run.status, 0) << run.err;
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const Picture p = readPng(dir.file("n" + std::to_string(k) + ".png"));
        ASSERT_FALSE(p.pixels.empty());
        // A pixel of the walls: whatever is not the background.
        const auto wall = std::find_if(p.pixels.begin(), p.pixels.end(),
                                       [](std::uint32_t c) { return !isBackground(c); });
        ASSERT_NE(wall, p.pixels.end());
        EXPECT_EQ(*wall, static_cast<std::uint32_t>(50 * k) << 16 | 0xFF00u);
    }
}

// A frame that cannot be written is said, with its file, and the run ends with status 1.
TEST_F(CanvasRuns, AFrameThatCannotBeWrittenEndsTheRun) {
    std::filesystem::create_directory(dir.file("f-1.png"));
    const Finished run =
        runWithDisplay(x, {shader("gradient.frag", kGradient), "--canvas", "--frames", "3",
                           "--size", "32x32", "--screenshot", dir.file("f-%d.png")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "mirrowen: " + dir.file("f-1.png") + ": cannot be written (Is a directory)\n");
    for (const std::string& name : filesIn(dir.path())) {
        EXPECT_NE(name.rfind(".mirrowen-", 0), 0u) << "a temporary file stayed: " << name;
    }
}

}  // namespace

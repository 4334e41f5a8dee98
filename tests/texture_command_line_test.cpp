// The real viewer with --texture: images in every format shown upright, HDR values above 1
// kept, bad images refused before any window shows, and a texture saved while it runs.
#include "support/files.hpp"
#include "support/image_files.hpp"
#include "support/png_file.hpp"
#include "support/viewer_checks.hpp"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kTimeoutMs = 20000;

// Every face of the walls drawn over the whole window (each of their triangle fans' four
// corners are the window's), so that every pixel shows the image at its place in the
// window: gl_FragCoord / resolution, v = 0 at the window's bottom.
const std::string kWholeWindowVert =
    "#version 450 core\n"
    "const vec2 corners[4] = vec2[4](vec2(-1, -1), vec2(1, -1), vec2(1, 1), vec2(-1, 1));\n"
    "void main() { gl_Position = vec4(corners[gl_VertexID % 4], 0.0, 1.0); }\n";
const std::string kShowFrag =
    "#version 450 core\n"
    "uniform sampler2D picture;\nuniform vec2 resolution;\nuniform float gain;\n"
    "out vec4 fragColour;\n"
    "void main() { fragColour = texture(picture, gl_FragCoord.xy / resolution) * gain; }\n";

class TextureFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.made());
        writeFileInPlace(dir.file("whole.vert"), kWholeWindowVert);
        writeFileInPlace(dir.file("show.frag"), kShowFrag);
    }
    // The viewer's arguments to show the file as the window's picture, `gain` times it.
    std::vector<std::string> showing(const std::string& file, const char* gain = "1") const {
        return {dir.file("whole.vert"), dir.file("show.frag"), "--texture", "picture=" + file,
                "--set", std::string("gain=") + gain, "--size", "256x256"};
    }
    ScratchDirectory dir{"mirrowen-texture-files"};
};

// Each quadrant's middle, as the window shows it: top left, top right, bottom left, bottom
// right.
std::vector<std::uint32_t> quadrantsOf(const Picture& p) {
    if (p.width != 256 || p.height != 256) return {};
    return {p.at(64, 64), p.at(192, 64), p.at(64, 192), p.at(192, 192)};
}

bool near(std::uint32_t a, std::uint32_t b, int tolerance) {
    return std::abs(redOf(a) - redOf(b)) <= tolerance &&
           std::abs(greenOf(a) - greenOf(b)) <= tolerance &&
           std::abs(blueOf(a) - blueOf(b)) <= tolerance;
}

// An image given with --texture and drawn at gl_FragCoord / resolution shows upright, from
// PNG, JPEG and HDR alike; the HDR file's 3.0 comes through as 3.0 (shown at a quarter).
TEST_F(TextureFiles, ShowUprightAndHdrKeepsValuesAboveOne) {
    PrivateXServer x;
    ASSERT_TRUE(x.running());
    const std::vector<ImageFile> files = writeEveryImageFormat(dir.path(), 64);
    struct Case {
        const char* format;
        const char* gain;
        std::vector<std::uint32_t> expected;
        int tolerance;
    };
    const std::vector<std::uint32_t> quadrants = {kTopLeft, kTopRight, kBottomLeft, kBottomRight};
    const Case cases[] = {
        {"PNG RGB", "1", quadrants, 0},
        {"JPEG", "1", quadrants, 24},
        // 3.0 x 0.25 = 0.75 of white, 191 of 255; each primary likewise.
        {"HDR", "0.25", {0x0000BF, 0xBFBFBF, 0xBF0000, 0x00BF00}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const auto file = std::find_if(files.begin(), files.end(), [&](const ImageFile& f) {
            return std::string(f.format) == c.format;
        });
        std::vector<std::string> args = showing(file->path, c.gain);
        args.insert(args.end(), {"--screenshot", dir.file("shot.png")});
        const Finished run = runWithDisplay(x, args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        const std::vector<std::uint32_t> shown = quadrantsOf(readPng(dir.file("shot.png")));
        ASSERT_EQ(shown.size(), 4u);
        for (int q = 0; q < 4; ++q) EXPECT_PRED3(near, shown[q], c.expected[q], c.tolerance) << q;
    }
}

// A --texture FILE that cannot be loaded ends the start-up: exit 1, one line with the
// reason, no window shown, and for --screenshot no file.
TEST_F(TextureFiles, ThatCannotBeLoadedEndTheStartUpWithoutAWindow) {
    PrivateXServer x;
    ASSERT_TRUE(x.running());
    anyWindowMapped(x.display());
    for (const BadImage& bad : writeBadImages(dir.path())) {
        SCOPED_TRACE(bad.what);
        for (const bool screenshot : {false, true}) {
            std::vector<std::string> args = showing(bad.path);
            if (screenshot) args.insert(args.end(), {"--screenshot", dir.file("shot.png")});
            expectStartUpRefusal(x, args, bad.path, bad.reason);
        }
        EXPECT_FALSE(std::filesystem::exists(dir.file("shot.png")));
    }
}

// Saved while the viewer runs, the image is decoded again and shown; a save that cannot be
// decoded keeps the last good image and is said once.
TEST_F(TextureFiles, ASavedTextureChangesThePicture) {
    const std::string image = dir.file("picture.png");
    writeFileInPlace(image, quadrantPng(64));
    ViewerSession session(MIRROWEN_BINARY, showing(image), {});
    ASSERT_NE(session.window, 0u) << session.viewer.errors();
    const std::vector<std::uint32_t> quadrants = {kTopLeft, kTopRight, kBottomLeft, kBottomRight};
    const auto shows = [&](const std::vector<std::uint32_t>& expected) {
        return [&, expected](const Picture& p) { return quadrantsOf(p) == expected; };
    };
    EXPECT_EQ(quadrantsOf(captureWhen(session.x.display(), session.window, kTimeoutMs,
                                      shows(quadrants))),
              quadrants);

    // The picture turned upside down: the bottom row of quadrants on top.
    std::vector<std::uint8_t> rgb = pixelsOf(64, 64, 3, quadrantColour);
    std::vector<std::uint8_t> flipped;
    constexpr std::ptrdiff_t kRow = std::ptrdiff_t{64} * 3;
    for (std::ptrdiff_t row = 63; row >= 0; --row) {
        flipped.insert(flipped.end(), rgb.begin() + row * kRow, rgb.begin() + (row + 1) * kRow);
    }
    saveWhileStopped(session, [&] { writeFileInPlace(image, pngBytes(64, 64, 3, flipped)); });
    const std::vector<std::uint32_t> upsideDown = {kBottomLeft, kBottomRight, kTopLeft, kTopRight};
    EXPECT_EQ(quadrantsOf(captureWhen(session.x.display(), session.window, kTimeoutMs,
                                      shows(upsideDown))),
              upsideDown);
    const std::string reloaded = "mirrowen: " + image + ": texture reloaded";
    EXPECT_TRUE(session.viewer.waitForErrors(reloaded + "\n", 1, kTimeoutMs));

    saveWhileStopped(session, [&] { writeFileInPlace(image, "not an image"); });
    const std::string failure =
        "mirrowen: " + image + ": cannot be loaded (it is not a PNG, JPEG, TGA, BMP or HDR image)";
    EXPECT_TRUE(session.viewer.waitForErrors(failure + "\n", 1, kTimeoutMs))
        << session.viewer.errors();
    sleepMs(1000);  // several checks of the file: the failure is said once
    EXPECT_EQ(quadrantsOf(capture(session.x.display(), session.window)), upsideDown);
    closeAndExpectExit(session, CloseBy::escapeKey, {reloaded, failure});
}

}  // namespace

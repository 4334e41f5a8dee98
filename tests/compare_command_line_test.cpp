// The real viewer with two programs side by side (--compare): each half the matching half of
// its program's own picture, on the walls, the canvas, shader-site sources and textures; the
// divider dragged and the camera turned by real pointer drags; a save of the second program's
// file shown in its half only.
#include "support/files.hpp"
#include "support/image_files.hpp"
#include "support/png_file.hpp"
#include "support/viewer_checks.hpp"

#include <string>
#include <vector>

namespace {

constexpr int kTimeoutMs = 20000;

// A fragment shader for the walls in one flat colour.
std::string flatShader(const char* colour) {
    return "#version 450 core\nin vec3 frag_colour;\nout vec4 colour;\n"
           "void main() { colour = vec4(" +
           std::string(colour) + ", 1.0); }\n";
}

// Whether every pixel of column x is white.
bool whiteColumn(const Picture& p, int x) {
    for (int y = 0; y < p.height; ++y) {
        if (p.at(x, y) != 0xFFFFFFu) return false;
    }
    return true;
}

// The first column of the picture that is white all down, or -1.
int whiteColumnOf(const Picture& p) {
    for (int x = 0; x < p.width; ++x) {
        if (whiteColumn(p, x)) return x;
    }
    return -1;
}

// Whether columns [from, to) of two pictures of one size are the same.
bool sameColumns(const Picture& a, const Picture& b, int from, int to) {
    if (a.width != b.width || a.height != b.height) return false;
    for (int y = 0; y < a.height; ++y) {
        for (int x = from; x < to; ++x) {
            if (a.at(x, y) != b.at(x, y)) return false;
        }
    }
    return true;
}

// The picture split at `divider`: left of it the left program's picture, right of it the
// right one's, the divider itself white.
void expectSplit(const Picture& both, const Picture& left, const Picture& right, int divider) {
    ASSERT_EQ(both.width, left.width);
    ASSERT_EQ(both.width, right.width);
    EXPECT_TRUE(sameColumns(both, left, 0, divider));
    EXPECT_TRUE(whiteColumn(both, divider));
    EXPECT_TRUE(sameColumns(both, right, divider + 1, both.width));
    // The programs draw differently on both sides of the divider, or the test shows nothing.
    EXPECT_FALSE(sameColumns(left, right, 0, both.width));
}

class CompareRuns : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.made()); }
    std::string file(const std::string& name, const std::string& bytes) const {
        writeFileInPlace(dir.file(name), bytes);
        return dir.file(name);
    }
    // The --screenshot of these arguments, without a display; it must say nothing.
    Picture screenshot(std::vector<std::string> args) const {
        args.insert(args.end(), {"--screenshot", dir.file("shot.png")});
        const Finished run = runToEnd(args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        return readPng(dir.file("shot.png"));
    }
    ScratchDirectory dir{"mirrowen-compare"};
};

// Each half is, pixel for pixel, the matching half of its program's own picture, the divider
// in the middle: the walls, the canvas, two shader-site sources, and --texture bound in both.
TEST_F(CompareRuns, EachHalfIsItsProgramsOwnPicture) {
    writeFileInPlace(dir.file("quadrants.png"), quadrantPng(8));
    const std::string texture = "tex=" + dir.file("quadrants.png");
    const std::string sampled =
        "#version 450 core\nuniform sampler2D tex;\nuniform vec2 resolution;\n"
        "out vec4 colour;\nvoid main() {\n"
        "    vec4 t = texture(tex, gl_FragCoord.xy / resolution);\n";
    struct Case {
        const char* name;
        std::vector<std::string> common;
        std::string left, right;
    };
    const Case cases[] = {
        {"walls",
         {"--size", "200x150", "--camera", "20,30,200"},
         "",
         file("red.frag", flatShader("0.9, 0.1, 0.1"))},
        {"canvas",
         {"--canvas", "--size", "97x61"},
         file("across.frag",
              "#version 450 core\nuniform vec2 resolution;\nout vec4 colour;\n"
              "void main() { colour = vec4(gl_FragCoord.xy / resolution, 0, 1); }\n"),
         file("down.frag",
              "#version 450 core\nuniform vec2 resolution;\nout vec4 colour;\n"
              "void main() { colour = vec4(0, gl_FragCoord.yx / resolution.yx, 1); }\n")},
        {"shader sites",
         {"--size", "64x40", "--time", "0.5"},
         file("site-a.frag",
              "void mainImage(out vec4 c, in vec2 p) {\n"
              "    c = vec4(p / iResolution.xy, iTime, 1.0);\n}\n"),
         file("site-b.frag",
              "void mainImage(out vec4 c, in vec2 p) {\n"
              "    c = vec4(iTime, p.yx / iResolution.yx, 1.0);\n}\n")},
        {"textures",
         {"--canvas", "--size", "40x40", "--texture", texture},
         file("plain.frag", sampled + "    colour = t;\n}\n"),
         file("inverse.frag", sampled + "    colour = vec4(1.0 - t.rgb, 1.0);\n}\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto with = [&](std::vector<std::string> args) {
            args.insert(args.begin(), c.common.begin(), c.common.end());
            return screenshot(args);
        };
        std::vector<std::string> left;
        if (!c.left.empty()) left.push_back(c.left);
        std::vector<std::string> both = left;
        both.insert(both.end(), {"--compare", c.right});
        const Picture split = with(both);
        expectSplit(split, with(left), with({c.right}), split.width / 2);
    }
}

// A drag that starts on the divider moves it and turns nothing; one that starts elsewhere
// turns the camera of both halves alike.
TEST_F(CompareRuns, DragsMoveTheDividerOrTurnBothHalves) {
    const std::string red = file("red.frag", flatShader("0.9, 0.1, 0.1"));
    ViewerSession session(MIRROWEN_BINARY, {"--size", "320x240", "--compare", red}, {});
    ASSERT_NE(session.window, 0u) << session.viewer.errors();
    Display* display = session.x.display();
    const Picture start = captureWhen(display, session.window, kTimeoutMs, [](const Picture& p) {
        return p.width == 320 && whiteColumnOf(p) == 160;
    });
    ASSERT_EQ(whiteColumnOf(start), 160);
    expectSplit(start, screenshot({"--size", "320x240"}), screenshot({"--size", "320x240", red}),
                160);

    // Grabbed a pixel beside it, the divider follows the pointer 100 pixels to the left.
    ASSERT_TRUE(dragPointer(display, session.window, 161, 120, -100, 0, 4));
    const Picture moved = captureWhen(display, session.window, kTimeoutMs,
                                      [](const Picture& p) { return whiteColumnOf(p) == 61; });
    ASSERT_EQ(whiteColumnOf(moved), 61);
    EXPECT_TRUE(sameColumns(moved, start, 0, 61));
    EXPECT_TRUE(sameColumns(moved, start, 161, 320));

    // Elsewhere, a drag of (40, -20) turns the view by -10 degrees of azimuth and -5 of
    // elevation, on both sides.
    ASSERT_TRUE(dragPointer(display, session.window, 250, 120, 40, -20, 4));
    const std::vector<std::string> turned = {"--size", "320x240", "--camera", "10,35,300"};
    const Picture left = screenshot(turned);
    std::vector<std::string> right = turned;
    right.push_back(red);
    const Picture after = captureWhen(display, session.window, kTimeoutMs, [&](const Picture& p) {
        return sameColumns(p, left, 0, 61);
    });
    expectSplit(after, left, screenshot(right), 61);
    closeAndExpectQuietExit(session, CloseBy::escapeKey);
}

// A save of a file of the second program's (here one it includes) changes the right half
// only; a save that does not build keeps that half's last picture, and its messages name
// its own file.
TEST_F(CompareRuns, ASaveOfTheSecondProgramChangesOnlyItsHalf) {
    const std::string included = file("colour.glsl", "const vec3 kColour = vec3(0.9, 0.1, 0.1);\n");
    const std::string right =
        file("right.frag",
             "#version 450 core\n#include \"colour.glsl\"\nin vec3 frag_colour;\n"
             "out vec4 colour;\nvoid main() { colour = vec4(kColour, 1.0); }\n");
    // Without the panel, which would show the failure over the picture.
    ViewerSession session(MIRROWEN_BINARY, {"--size", "200x150", "--no-panel", "--compare", right},
                          {});
    ASSERT_NE(session.window, 0u) << session.viewer.errors();
    Display* display = session.x.display();
    const Picture start = captureWhen(display, session.window, kTimeoutMs,
                                      [](const Picture& p) { return whiteColumnOf(p) == 100; });
    ASSERT_EQ(whiteColumnOf(start), 100);

    writeFileInPlace(included, "const vec3 kColour = vec3(0.1, 0.9, 0.1);\n");
    ASSERT_TRUE(
        session.viewer.waitForErrors("mirrowen: compared shaders reloaded\n", 1, kTimeoutMs))
        << session.viewer.errors();
    const Picture green = captureWhen(display, session.window, kTimeoutMs, [&](const Picture& p) {
        return !sameColumns(p, start, 101, 200);
    });
    EXPECT_TRUE(sameColumns(green, start, 0, 101));
    EXPECT_FALSE(sameColumns(green, start, 101, 200));
    EXPECT_EQ(green.pixels, screenshot({"--size", "200x150", "--compare", right}).pixels);

    writeFileInPlace(right, "#version 450 core\nvoid main() { broken }\n");
    ASSERT_TRUE(
        session.viewer.waitForErrors("mirrowen: " + right + ": does not compile\n", 1, kTimeoutMs))
        << session.viewer.errors();
    sleepMs(200);
    EXPECT_EQ(capture(display, session.window).pixels, green.pixels);
    closeAndExpectExit(
        session, CloseBy::escapeKey,
        {"mirrowen: compared shaders reloaded", "mirrowen: " + right + ": does not compile"});
}

}  // namespace

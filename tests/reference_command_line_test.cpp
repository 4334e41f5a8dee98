// The real viewer's pictures compared with references (--reference, --tolerance, --threshold,
// --diff, with --frames too), and its pictures without any display, byte for byte those an X
// display gives; most runs here have no DISPLAY, as on a grading server.
#include "support/files.hpp"
#include "support/png_file.hpp"
#include "support/viewer_checks.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// A canvas shader that fills a 10 x 10 window with gray level `base`, but for its leftmost
// column, which is `base` + `step`: 10 % of the pixels, each `step` levels off.
std::string columnShader(int base, int step) {
    return "#version 450 core\nout vec4 colour;\n"
           "void main() {\n"
           "    float level = gl_FragCoord.x < 1.0 ? " +
           std::to_string(base + step) + ".0 : " + std::to_string(base) +
           ".0;\n"
           "    colour = vec4(vec3(level / 255.0), 1.0);\n"
           "}\n";
}

class ReferenceRuns : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.made()); }
    std::string file(const std::string& name, const std::string& bytes) const {
        writeFileInPlace(dir.file(name), bytes);
        return dir.file(name);
    }
    // A reference written by --screenshot, without a display.
    std::string screenshot(const std::string& name, std::vector<std::string> args) const {
        args.insert(args.end(), {"--screenshot", dir.file(name)});
        const Finished run = runToEnd(args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        return dir.file(name);
    }
    ScratchDirectory dir{"mirrowen-reference"};
};

// A picture made by --screenshot matches itself; the same view through a changed shader
// differs, by the share of pixels the two pictures' files say.
TEST_F(ReferenceRuns, AScreenshotMatchesAndAChangedShaderDiffers) {
    const std::string reference = screenshot("walls.png", {"--size", "160x120"});
    const Finished same = runToEnd({"--size", "160x120", "--reference", reference});
    EXPECT_EQ(same.status, 0) << same.err;
    EXPECT_EQ(same.out, "mirrowen: " + reference +
                            ": matches (0.000 % of pixels differ; largest difference 0)\n");
    EXPECT_EQ(same.err, "");

    // The walls a little darker: every wall pixel differs, the background does not.
    const std::string darker = file("darker.frag",
                                    "#version 450 core\nin vec3 frag_colour;\nout vec4 colour;\n"
                                    "void main() { colour = vec4(0.4, 0.4, 0.4, 1.0); }\n");
    const std::string changed = screenshot("darker.png", {"--size", "160x120", darker});
    const Picture a = readPng(reference), b = readPng(changed);
    ASSERT_EQ(a.pixels.size(), b.pixels.size());
    int differing = 0, largest = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        const int worst = std::max({std::abs(redOf(a.pixels[i]) - redOf(b.pixels[i])),
                                    std::abs(greenOf(a.pixels[i]) - greenOf(b.pixels[i])),
                                    std::abs(blueOf(a.pixels[i]) - blueOf(b.pixels[i]))});
        differing += worst > 2 ? 1 : 0;
        largest = std::max(largest, worst);
    }
    ASSERT_GT(differing, 0);
    char share[32];
    std::snprintf(share, sizeof share, "%.3f", 100.0 * differing / (160 * 120));
    const Finished other = runToEnd({"--size", "160x120", darker, "--reference", reference});
    EXPECT_EQ(other.status, 1) << other.err;
    EXPECT_EQ(other.out, "mirrowen: " + reference + ": differs (" + share +
                             " % of pixels differ by more than 2, threshold 0.1 %; largest "
                             "difference " +
                             std::to_string(largest) + ")\n");
    EXPECT_EQ(other.err, "");
}

// The tolerance and the threshold at their edges: one column in ten, 3 levels off.
TEST_F(ReferenceRuns, TheToleranceAndTheThresholdHoldAtTheirEdges) {
    const std::string reference = screenshot(
        "flat.png", {"--canvas", file("flat.frag", columnShader(100, 0)), "--size", "10x10"});
    const std::string off = file("off.frag", columnShader(100, 3));
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string result;
    };
    const Case cases[] = {
        {{"--tolerance", "3"}, 0, "matches (0.000 % of pixels differ; largest difference 3)"},
        {{"--threshold", "10"}, 0, "matches (10.000 % of pixels differ; largest difference 3)"},
        {{"--threshold", "9.99"},
         1,
         "differs (10.000 % of pixels differ by more than 2, threshold 9.99 %; largest "
         "difference 3)"},
        {{},
         1,
         "differs (10.000 % of pixels differ by more than 2, threshold 0.1 %; largest "
         "difference 3)"},
        {{"--tolerance=0", "--threshold=0"},
         1,
         "differs (10.000 % of pixels differ by more than 0, threshold 0 %; largest "
         "difference 3)"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--canvas", off,           "--size",
                                         "10x10",    "--reference", reference};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(c.result);
        const Finished run = runToEnd(args);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(run.out, "mirrowen: " + reference + ": " + c.result + "\n");
        EXPECT_EQ(run.err, "");
    }
    // No tolerance lets a picture that matches exactly differ.
    const Finished exact =
        runToEnd({"--canvas", dir.file("flat.frag"), "--size", "10x10", "--reference", reference,
                  "--tolerance", "0", "--threshold", "0"});
    EXPECT_EQ(exact.status, 0) << exact.err;
    EXPECT_EQ(exact.out, "mirrowen: " + reference +
                             ": matches (0.000 % of pixels differ; largest difference 0)\n");
}

// A reference of another size differs, and says both sizes; one that cannot be read is a
// failure on standard error, with nothing on standard output.
TEST_F(ReferenceRuns, AnotherSizeDiffersAndAnUnreadableReferenceFails) {
    const std::string reference = screenshot("small.png", {"--size", "80x60"});
    const Finished sized = runToEnd({"--size", "81x60", "--reference", reference});
    EXPECT_EQ(sized.status, 1) << sized.err;
    EXPECT_EQ(sized.out, "mirrowen: " + reference + ": differs (the sizes are 81x60 and 80x60)\n");
    EXPECT_EQ(sized.err, "");

    struct Bad {
        std::string path, reason;
    };
    const Bad bad[] = {
        {dir.file("missing.png"), "No such file or directory"},
        {file("text.png", "not an image at all\n"), "it is not a PNG, JPEG, TGA, BMP or HDR image"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.path);
        const Finished run = runToEnd({"--size", "80x60", "--reference", b.path});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "mirrowen: " + b.path + ": cannot be loaded (" + b.reason + ")\n");
    }
}

// --diff is pure red exactly where the pixels differ, and elsewhere the reference's gray at
// a third of its brightness; --screenshot as well writes the frame itself.
TEST_F(ReferenceRuns, TheDiffIsRedExactlyWherePixelsDiffer) {
    const std::string reference = screenshot(
        "flat.png", {"--canvas", file("flat.frag", columnShader(99, 0)), "--size", "10x10"});
    const std::string diff = dir.file("diff.png"), shot = dir.file("shot.png");
    const Finished run =
        runToEnd({"--canvas", file("off.frag", columnShader(99, 30)), "--size", "10x10",
                  "--reference", reference, "--diff", diff, "--screenshot", shot});
    EXPECT_EQ(run.status, 1) << run.err;
    const Picture picture = readPng(diff);
    ASSERT_EQ(picture.width, 10);
    ASSERT_EQ(picture.height, 10);
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 10; ++x) {
            EXPECT_EQ(picture.at(x, y), x == 0 ? 0xFF0000u : 0x212121u) << x << ", " << y;
        }
    }
    EXPECT_EQ(redOf(readPng(shot).at(0, 0)), 129);
}

// With --frames, frame k is compared with the reference PATTERN's file for k: a line a
// frame, in order, and exit 1 when any differs.
TEST_F(ReferenceRuns, FramesAreComparedWithTheirOwnReferences) {
    const std::string clock = file("clock.frag",
                                   "#version 450 core\nuniform float time;\nout vec4 colour;\n"
                                   "void main() { colour = vec4(vec3(time / 4.0), 1.0); }\n");
    const std::string pattern = dir.file("ref-%d.png");
    const Finished made = runToEnd({"--canvas", clock, "--size", "8x8", "--frames", "3", "--fps",
                                    "1", "--screenshot", pattern});
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string again = dir.file("again-%d.png");
    const Finished same = runToEnd({"--canvas", clock, "--size", "8x8", "--frames", "3", "--fps",
                                    "1", "--reference", pattern, "--screenshot", again});
    EXPECT_EQ(same.status, 0) << same.err;
    std::string lines;
    for (int k = 0; k < 3; ++k) {
        lines += "mirrowen: " + dir.file("ref-" + std::to_string(k) + ".png") +
                 ": matches (0.000 % of pixels differ; largest difference 0)\n";
        EXPECT_EQ(fileBytes(dir.file("again-" + std::to_string(k) + ".png")),
                  fileBytes(dir.file("ref-" + std::to_string(k) + ".png")));
    }
    EXPECT_EQ(same.out, lines);
    // Starting a second later, frames 0 and 1 are the references' 1 and 2, off by 64 levels.
    const Finished later = runToEnd({"--canvas", clock, "--size", "8x8", "--frames", "2", "--fps",
                                     "1", "--time", "1", "--reference", pattern});
    EXPECT_EQ(later.status, 1) << later.err;
    EXPECT_EQ(later.out, "mirrowen: " + dir.file("ref-0.png") +
                             ": differs (100.000 % of pixels differ by more than 2, threshold "
                             "0.1 %; largest difference 64)\n"
                             "mirrowen: " +
                             dir.file("ref-1.png") +
                             ": differs (100.000 % of pixels differ by more than 2, threshold "
                             "0.1 %; largest difference 64)\n");
}

// Without a display the pictures are drawn through EGL, byte for byte those the same
// command writes on an X display: the walls, a canvas, two programs side by side, frames.
TEST_F(ReferenceRuns, WithoutADisplayThePicturesAreTheXDisplaysBytes) {
    PrivateXServer x;
    ASSERT_TRUE(x.running());
    const std::string gradient =
        file("gradient.frag",
             "#version 450 core\nuniform vec2 resolution;\nout vec4 colour;\n"
             "void main() { colour = vec4(gl_FragCoord.xy / resolution, 0.5, 1); }\n");
    const std::string tinted = file("tinted.frag",
                                    "#version 450 core\nin vec3 frag_colour;\nout vec4 colour;\n"
                                    "void main() { colour = vec4(0.9, 0.3, 0.2, 1.0); }\n");
    const std::vector<std::vector<std::string>> commands = {
        {"--size", "301x207"},
        {"--size", "120x90", "--camera", "40,-30,150"},
        {"--canvas", gradient, "--size", "97x61"},
        {"--size", "200x150", "--compare", tinted},
    };
    for (const std::vector<std::string>& command : commands) {
        SCOPED_TRACE(command[1]);
        std::vector<std::string> withX = command, without = command;
        withX.insert(withX.end(), {"--screenshot", dir.file("x.png")});
        without.insert(without.end(), {"--screenshot", dir.file("none.png")});
        const Finished a = runWithDisplay(x, withX);
        const Finished b = runToEnd(without);
        ASSERT_EQ(a.status, 0) << a.err;
        ASSERT_EQ(b.status, 0) << b.err;
        EXPECT_EQ(b.err, "");
        const std::string bytes = fileBytes(dir.file("x.png"));
        EXPECT_FALSE(bytes.empty());
        EXPECT_TRUE(fileBytes(dir.file("none.png")) == bytes);
        // And the X display's picture matches without a display, exactly.
        std::vector<std::string> check = command;
        check.insert(check.end(),
                     {"--reference", dir.file("x.png"), "--tolerance", "0", "--threshold", "0"});
        const Finished compared = runToEnd(check);
        EXPECT_EQ(compared.status, 0) << compared.out << compared.err;
    }
    const Finished frames = runToEnd({"--canvas", gradient, "--size", "16x16", "--frames", "2",
                                      "--screenshot", dir.file("f%d.png")});
    EXPECT_EQ(frames.status, 0) << frames.err;
    EXPECT_EQ(readPng(dir.file("f1.png")).width, 16);
}

// Where neither an X display nor EGL can draw, the one line names both; without a picture
// asked for, the viewer says only what GLFW says, as ever.
TEST_F(ReferenceRuns, WithNeitherDisplayNorEglTheLineNamesBoth) {
    // glvnd then finds no EGL driver at all.
    const std::vector<std::string> noEgl = {"__EGL_VENDOR_LIBRARY_FILENAMES=" +
                                            dir.file("none.json")};
    const Finished run = runToEnd({"--screenshot", dir.file("a.png")}, noEgl);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("mirrowen: cannot initialise GLFW: X11: The DISPLAY environment "
                            "variable is missing; nor draw without a display: ",
                            0),
              0u)
        << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("a.png")));
    const Finished window = runToEnd({});
    EXPECT_EQ(window.status, 1);
    EXPECT_EQ(
        window.err,
        "mirrowen: cannot initialise GLFW: X11: The DISPLAY environment variable is missing\n");
}

}  // namespace

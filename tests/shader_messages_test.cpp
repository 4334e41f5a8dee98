// The real viewer speaking to the shader author: the driver's warnings, uniforms nothing
// sets and --set's own warnings, at start-up and after each reload; --set's values in the
// pictures, the light moved by it, and its values kept across a reload.
#include "support/files.hpp"
#include "support/png_file.hpp"
#include "support/predicted_walls.hpp"
#include "support/viewer_checks.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kTimeoutMs = 10000;

const std::string kVert = fileBytes(SHADER_DIR "/Mirrowen.vert");

// The source with `more` after its first line (#version), then a comment that no build
// has seen: the driver's shader cache would give an empty log for a source it knows.
std::string freshSource(const std::string& source, const std::string& more = "") {
    const std::size_t line = source.find('\n') + 1;
    return source.substr(0, line) + more + freshComment() + source.substr(line);
}

// A fragment shader that writes `colour` (GLSL, from uniforms declared in `declarations`).
std::string colourFragment(const std::string& declarations, const std::string& colour) {
    return "#version 450 core\n" + declarations + "\nout vec4 fragColour;\nvoid main() { " +
           "fragColour = " + colour + "; }\n";
}

std::string hex(std::uint32_t rgb) {
    char text[8];
    std::snprintf(text, sizeof text, "%06X", rgb);
    return text;
}

TEST(ShaderMessages, WarningsAndUniformsNothingSetsAreSaidAtStartAndAfterEachReload) {
    const ScratchDirectory dir("mirrowen-messages");
    ASSERT_TRUE(dir.made());
    const std::string vert = dir.file("Mirrowen.vert"), frag = dir.file("Mirrowen.frag");
    // A second attribute at location 0: the pair links, with a warning.
    const std::string aliasedVert = freshSource(kVert, "layout(location = 0) in vec3 alias;\n");
    writeFileInPlace(
        vert, aliasedVert.substr(0, aliasedVert.rfind('}')) + "    worldPosition += alias;\n}\n");
    const std::string warningFrag = colourFragment(
        "struct Spot { vec3 at; float cut; };\n"
        "uniform float glow;\nuniform vec3 light_poss;\nuniform float weights[3];\n"
        "uniform Spot spot;\nuniform vec3 light_pos;\nuniform float gain;",
        "vec4(glow + light_poss.x + weights[2] + spot.at.x + spot.cut + gain +\n"
        "                      light_pos.x, 0, 0, 1)");
    const std::string extension = "#extension GL_NV_no_such_thing : warn\n";
    writeFileInPlace(frag, freshSource(warningFrag, extension));

    // Without Mesa's disk cache: it writes the new sources' entries from a thread of its own,
    // and a viewer that exits while that thread works crashes LeakSanitizer's check at exit
    // in the sanitizer build. The sources are new all the same, so this holds with it too.
    ViewerSession session(
        MIRROWEN_BINARY,
        {dir.path(), "--set", "gain=1", "--set", "nosuch=1", "--set", "light_pos=1,2"},
        {"MESA_SHADER_CACHE_DISABLE=true"});
    ASSERT_NE(session.window, 0u) << session.viewer.errors();
    const std::vector<std::string> build = {
        "mirrowen: " + frag + ": compiles with warnings",
        "mirrowen: the shaders link with warnings",
        "mirrowen: warning: uniform 'glow' is never set; it stays 0",
        "mirrowen: warning: uniform 'light_poss' is never set; it stays 0",
        "mirrowen: warning: uniform 'weights' is never set; it stays 0",
        "mirrowen: warning: uniform 'spot' is never set; it stays 0",
        "mirrowen: warning: --set 'nosuch': no such active uniform",
        std::string("mirrowen: warning: --set 'light_pos': uniform 'light_pos' is a vec3, ") +
            "which takes 3 numbers; '1,2' is not sent",
    };
    EXPECT_TRUE(session.viewer.waitForErrors(build.back() + "\n", 1, kTimeoutMs))
        << session.viewer.errors();
    // The driver's own words follow the heading.
    EXPECT_NE(session.viewer.errors().find("warning: extension `GL_NV_no_such_thing'"),
              std::string::npos)
        << session.viewer.errors();

    // Saved afresh while the viewer is stopped: built, and said, once more.
    saveWhileStopped(session, [&] { writeFileInPlace(frag, freshSource(warningFrag, extension)); });
    EXPECT_TRUE(session.viewer.waitForErrors("mirrowen: shaders reloaded\n", 1, kTimeoutMs))
        << session.viewer.errors();
    std::vector<std::string> expected = build;
    expected.insert(expected.end(), build.begin(), build.end());
    expected.push_back("mirrowen: shaders reloaded");
    closeAndExpectExit(session, CloseBy::escapeKey, expected);
}

// Each type --set takes, in a picture that shows it: the walls take the colour the value
// makes. The driver rounds a channel of 0.5 to 128.
TEST(ShaderMessages, SetValuesShowInThePictureForEachType) {
    const ScratchDirectory dir("mirrowen-set-pictures");
    ASSERT_TRUE(dir.made());
    const std::string frag = dir.file("colour.frag"), file = dir.file("shot.png");
    PrivateXServer x;
    ASSERT_TRUE(x.running());
    struct Case {
        const char* declaration;
        const char* colour;
        const char* setting;
        std::uint32_t rgb;
    };
    const Case cases[] = {
        {"uniform float foo;", "vec4(foo, 0, 0, 1)", "foo=0.5", 0x800000},
        {"uniform vec2 foo;", "vec4(foo, 0, 1)", "foo=0.2,0.6", 0x339900},
        {"uniform vec3 foo;", "vec4(foo, 1)", "foo=0.6,+2e-1,1", 0x9933FF},
        {"uniform vec4 foo;", "foo", "foo=1,0.2,0.6,1", 0xFF3399},
        {"uniform int foo;", "vec4(float(foo) / 5.0, 0, 0, 1)", "foo=3", 0x990000},
        {"uniform int foo;", "vec4(-float(foo) / 5.0, 0, 0, 1)", "foo=-1", 0x330000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        writeFileInPlace(frag, colourFragment(c.declaration, c.colour));
        const Finished run = runWithDisplay(x, {frag, "--set", c.setting, "--screenshot", file});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        const Picture picture = readPng(file);
        EXPECT_TRUE(showsFlatWalls(picture, c.rgb, kStart, 1024, 786))
            << "the walls are not " << hex(c.rgb) << ": the middle is "
            << hex(picture.pixels.empty() ? 0 : picture.at(512, 393));
    }
}

// Where the shipped shaders' highlight on the front wall's outer face (z = 9.5, facing +z)
// peaks for a light at `light`, seen from `orbit`: the point of the face on the line from
// the eye to the light's mirror image across the face, where the light's reflection runs
// straight to the eye.
PixelPoint highlightOnFrontFace(Orbit orbit, const WorldPoint& light) {
    const WorldPoint eye = predictedEye(orbit);
    const WorldPoint mirrored = {light.x, light.y, 2 * 9.5 - light.z};
    const double s = (eye.z - 9.5) / (eye.z - mirrored.z);
    const double x = eye.x + s * (mirrored.x - eye.x), y = eye.y + s * (mirrored.y - eye.y);
    EXPECT_TRUE(x > -45 && x < 45 && y > 2 && y < 10) << "off the face: " << x << ", " << y;
    return predictedPixel(orbit, 1024, 786, x, y, 9.5);
}

// Inside the front face's outline, as the camera projects it.
bool onFrontFace(Orbit orbit, double px, double py) {
    const double corners[4][2] = {{-50, 0}, {50, 0}, {50, 12}, {-50, 12}};
    int sign = 0;
    for (int i = 0; i < 4; ++i) {
        const PixelPoint a = predictedPixel(orbit, 1024, 786, corners[i][0], corners[i][1], 9.5);
        const PixelPoint b =
            predictedPixel(orbit, 1024, 786, corners[(i + 1) % 4][0], corners[(i + 1) % 4][1], 9.5);
        const double turn = (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x);
        const int side = turn > 0 ? 1 : -1;
        if (sign != 0 && side != sign) return false;
        sign = side;
    }
    return true;
}

// The centre of the brightest pixels of the front face.
PixelPoint brightestOnFrontFace(const Picture& picture, Orbit orbit) {
    int brightest = 0;
    double sumX = 0, sumY = 0, count = 0;
    for (int pass = 0; pass < 2; ++pass) {
        for (int y = 0; y < picture.height; ++y) {
            for (int x = 0; x < picture.width; ++x) {
                if (!onFrontFace(orbit, x + 0.5, y + 0.5)) continue;
                const int red = redOf(picture.at(x, y));
                if (pass == 0) {
                    brightest = std::max(brightest, red);
                } else if (red >= brightest - 2) {
                    sumX += x + 0.5;
                    sumY += y + 0.5;
                    ++count;
                }
            }
        }
    }
    EXPECT_GT(brightest, 0x80) << "no highlight";
    return {sumX / count, sumY / count};
}

// --set light_pos moves the light: the highlight stands where that light puts it. The
// material keeps only its highlight, so nothing else on the face competes with it.
TEST(ShaderMessages, SetLightPositionPutsTheHighlightWhereThatLightPutsIt) {
    const ScratchDirectory dir("mirrowen-set-light");
    ASSERT_TRUE(dir.made());
    const std::string file = dir.file("shot.png");
    PrivateXServer x;
    ASSERT_TRUE(x.running());
    const WorldPoint lights[] = {{-140, -30, 110}, {-60, -30, 110}};
    const char* settings[] = {"light_pos=-140,-30,110", "light_pos=-60,-30,110"};
    PixelPoint found[2];
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(settings[i]);
        const Finished run =
            runWithDisplay(x, {"--set", settings[i], "--set", "mat_amb=0,0,0", "--set",
                               "mat_diff=0,0,0", "--set", "mat_shiny=200", "--screenshot", file});
        ASSERT_EQ(run.status, 0) << run.err;
        found[i] = brightestOnFrontFace(readPng(file), kStart);
        const PixelPoint expected = highlightOnFrontFace(kStart, lights[i]);
        EXPECT_NEAR(found[i].x, expected.x, 2);
        EXPECT_NEAR(found[i].y, expected.y, 2);
    }
    EXPECT_GT(std::abs(found[1].x - found[0].x), 50) << "the highlight did not move";
}

// --set's value is sent again to each reloaded program.
TEST(ShaderMessages, SetValuesAreKeptAcrossAReload) {
    const ScratchDirectory dir("mirrowen-set-reload");
    ASSERT_TRUE(dir.made());
    writeFileInPlace(dir.file("Mirrowen.vert"), kVert);
    writeFileInPlace(dir.file("Mirrowen.frag"),
                     colourFragment("uniform float foo;", "vec4(foo, 0, 0, 1)"));
    ViewerSession session(MIRROWEN_BINARY, {dir.path(), "--set", "foo=0.2"}, {});
    ASSERT_NE(session.window, 0u) << session.viewer.errors();
    const auto flat = [&](std::uint32_t rgb) {
        const Picture p = captureWhen(
            session.x.display(), session.window, kTimeoutMs,
            [&](const Picture& p) { return showsFlatWalls(p, rgb, kStart, 1024, 786); });
        EXPECT_TRUE(showsFlatWalls(p, rgb, kStart, 1024, 786)) << "not " << hex(rgb);
    };
    flat(0x330000);
    saveWhileStopped(session, [&] {
        writeFileInPlace(dir.file("Mirrowen.frag"),
                         colourFragment("uniform float foo;", "vec4(0, foo, 0, 1)"));
    });
    flat(0x003300);
    closeAndExpectExit(session, CloseBy::escapeKey, {"mirrowen: shaders reloaded"});
}

}  // namespace

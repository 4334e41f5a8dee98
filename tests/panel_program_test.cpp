// The real viewer's panel on its own X server: a failed save shown over the last good
// picture, which F12 saves, until a good save; Tab's panel and the exact picture after it;
// a save of an included file.
#include "support/files.hpp"
#include "support/png_file.hpp"
#include "support/predicted_walls.hpp"
#include "support/viewer_checks.hpp"

#include <X11/keysym.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kTimeoutMs = 10000;

const std::string kVert = fileBytes(SHADER_DIR "/Mirrowen.vert");

// The pixels of `picture` that differ from `base`: their bounding box, and how many.
struct Change {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    long count = 0;
};
Change changeFrom(const Picture& base, const Picture& picture) {
    Change c;
    if (picture.width != base.width || picture.height != base.height) return c;
    for (int y = 0; y < base.height; ++y) {
        for (int x = 0; x < base.width; ++x) {
            if (picture.at(x, y) == base.at(x, y)) continue;
            ++c.count;
            c.left = std::min(c.left, x);
            c.right = std::max(c.right, x);
            c.top = std::min(c.top, y);
            c.bottom = std::max(c.bottom, y);
        }
    }
    return c;
}

// A failed save: its errors over the last good picture, which F12 saves exactly; the next
// good save leaves the new picture alone on screen.
TEST(PanelProgram, AFailedSaveShowsOverTheLastGoodPictureUntilAGoodOne) {
    const ScratchDirectory dir("mirrowen-panel-save");
    ASSERT_TRUE(dir.made());
    const std::string frag = dir.file("Mirrowen.frag");
    writeFileInPlace(dir.file("Mirrowen.vert"), kVert);
    writeFileInPlace(frag, flatFragment(0xFF0000));
    ViewerSession session(MIRROWEN_BINARY, {dir.path()}, {}, dir.path());
    ASSERT_NE(session.window, 0u) << session.viewer.errors();
    const Picture red = waitForFlatWalls(session, 0xFF0000, kStart, 1024, 786);

    const std::string broken =
        "#version 450 core\nout vec4 fragColour;\nvoid main() {\n"
        "    fragColour = vec4(undeclared);\n}\n";
    saveWhileStopped(session, [&] { writeFileInPlace(frag, broken); });
    const std::string failed = "mirrowen: " + frag + ": does not compile";
    ASSERT_TRUE(session.viewer.waitForErrors(failed + "\n", 1, kTimeoutMs));
    EXPECT_TRUE(session.viewer.waitForErrors(frag + ":4:23: error: `undeclared' undeclared\n", 1,
                                             kTimeoutMs))
        << session.viewer.errors();
    const Picture shown =
        captureWhen(session.x.display(), session.window, kTimeoutMs,
                    [&](const Picture& p) { return changeFrom(red, p).count > 1000; });
    // The panel at the top left, at most half the window high; the rest the last picture.
    const Change change = changeFrom(red, shown);
    EXPECT_GT(change.count, 1000);
    EXPECT_LT(change.bottom, 786 / 2 + 10);
    EXPECT_LT(change.left, 20);
    EXPECT_LT(change.top, 20);

    tapKey(session.x.display(), XK_F12);
    ASSERT_TRUE(session.viewer.waitForErrors("mirrowen: saved ", 1, kTimeoutMs));
    const std::string saved = savedPicture(session.viewer.errors(), 1).name;
    EXPECT_TRUE(readPng(dir.file(saved)).pixels == red.pixels) << saved;

    saveWhileStopped(session, [&] { writeFileInPlace(frag, flatFragment(0x00FF00)); });
    waitForFlatWalls(session, 0x00FF00, kStart, 1024, 786);
    closeAndExpectExit(session, CloseBy::escapeKey,
                       {failed, "mirrowen: saved " + saved + " (--camera 15,45,300)",
                        "mirrowen: shaders reloaded"});
}

// Tab shows the panel at the window's right; a second Tab gives back the very picture, and
// with the panel hidden the keys turn the camera as ever.
TEST(PanelProgram, TabShowsThePanelAndASecondTabGivesBackThePicture) {
    const ScratchDirectory dir("mirrowen-panel-tab");
    ASSERT_TRUE(dir.made());
    writeFileInPlace(dir.file("Mirrowen.vert"), kVert);
    writeFileInPlace(dir.file("Mirrowen.frag"), flatFragment(0xFF0000));
    ViewerSession session(MIRROWEN_BINARY, {dir.path()}, {});
    ASSERT_NE(session.window, 0u) << session.viewer.errors();
    Display* display = session.x.display();
    const Picture start = waitForFlatWalls(session, 0xFF0000, kStart, 1024, 786);

    tapKey(display, XK_Tab);
    const Picture withPanel =
        captureWhen(display, session.window, kTimeoutMs,
                    [&](const Picture& p) { return changeFrom(start, p).count > 10000; });
    const Change change = changeFrom(start, withPanel);
    EXPECT_GT(change.count, 10000);
    EXPECT_GE(change.left, 1024 - 440);  // the left of the window is the picture's
    // A drag over the panel (its pixel probe's lines, which take no input) works the panel,
    // not the camera.
    ASSERT_TRUE(dragPointer(display, session.window, 1024 - 200, 170, -60, 40, 4));

    tapKey(display, XK_Tab);
    const Picture again = captureWhen(display, session.window, kTimeoutMs,
                                      [&](const Picture& p) { return p.pixels == start.pixels; });
    EXPECT_TRUE(again.pixels == start.pixels);
    tapKey(display, XK_Right, 10);
    waitForFlatWalls(session, 0xFF0000, {15, 55, 300}, 1024, 786);
    closeAndExpectQuietExit(session, CloseBy::escapeKey);
}

// A save of a file the shader includes rebuilds the program; an error in it names it and
// its own line.
TEST(PanelProgram, ASaveOfAnIncludedFileRebuilds) {
    const ScratchDirectory dir("mirrowen-panel-include");
    ASSERT_TRUE(dir.made());
    ASSERT_TRUE(std::filesystem::create_directories(dir.file("lib")));
    const std::string frag = dir.file("Mirrowen.frag"), colour = dir.file("lib/colour.glsl");
    writeFileInPlace(dir.file("Mirrowen.vert"), kVert);
    writeFileInPlace(frag,
                     "#version 450 core\n#include \"lib/colour.glsl\"\nout vec4 fragColour;\n"
                     "void main() { fragColour = wallColour(); }\n");
    const auto colourFile = [](const char* rgba) {
        return std::string("// the walls' colour\nvec4 wallColour() { return vec4(") + rgba +
               "); }\n";
    };
    writeFileInPlace(colour, colourFile("1, 0, 0, 1"));
    ViewerSession session(MIRROWEN_BINARY, {dir.path(), "--no-panel"}, {});
    ASSERT_NE(session.window, 0u) << session.viewer.errors();
    waitForFlatWalls(session, 0xFF0000, kStart, 1024, 786);

    saveWhileStopped(session, [&] { writeFileInPlace(colour, colourFile("0, 1, 0, 1")); });
    waitForFlatWalls(session, 0x00FF00, kStart, 1024, 786);
    EXPECT_TRUE(session.viewer.waitForErrors("mirrowen: shaders reloaded\n", 1, kTimeoutMs));
    saveWhileStopped(session, [&] { writeFileInPlace(colour, colourFile("0, 1, nothing, 1")); });
    EXPECT_TRUE(session.viewer.waitForErrors(colour + ":2:39: error: `nothing' undeclared\n", 1,
                                             kTimeoutMs))
        << session.viewer.errors();
    closeAndExpectExit(session, CloseBy::escapeKey,
                       {"mirrowen: shaders reloaded", "mirrowen: " + frag + ": does not compile"});
}

}  // namespace

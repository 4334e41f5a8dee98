// The real viewer binary on a private X server: its window, its output and its exit status.
#include "support/files.hpp"
#include "support/viewer_checks.hpp"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kTimeoutMs = 10000;

TEST(Program, PrintsInstructionsOnceItsWindowExistsAndExitsZeroOnClose) {
    PrivateXServer x;
    ASSERT_TRUE(x.running()) << "Xvfb did not start";
    ChildProcess viewer(MIRROWEN_BINARY, {"DISPLAY=" + x.name()});

    ASSERT_TRUE(viewer.waitForOutput(kTimeoutMs)) << viewer.errors();
    // Freeze the viewer at its first output so the window cannot appear after the fact.
    viewer.pause();
    const Window window = findWindow(x.display(), "Mirrowen");
    viewer.resume();
    ASSERT_NE(window, 0u) << "the instructions came before the window";

    XWindowAttributes attributes;
    ASSERT_NE(XGetWindowAttributes(x.display(), window, &attributes), 0);
    EXPECT_EQ(attributes.width, 1024);
    EXPECT_EQ(attributes.height, 786);

    closeAndExpectQuietExit(x.display(), viewer, window, CloseBy::closeControl);
}

TEST(Program, EscapeEndsItWithStatusZero) {
    ViewerSession session(MIRROWEN_BINARY);
    ASSERT_NE(session.window, 0u) << session.viewer.errors();
    closeAndExpectQuietExit(session, CloseBy::escapeKey);
}

// With the panel the failure shows over the background, in the window's top half; without
// it, the background alone.
TEST(Program, WithoutShaderFilesItStillClearsToTheBackgroundAndSaysWhy) {
    const ScratchDirectory empty("mirrowen-no-shaders");
    ASSERT_TRUE(empty.made());
    for (const bool panel : {true, false}) {
        SCOPED_TRACE(panel ? "with the panel" : "--no-panel");
        std::vector<std::string> args = {empty.path()};
        if (!panel) args.emplace_back("--no-panel");
        ViewerSession session(MIRROWEN_BINARY, args, {});
        ASSERT_NE(session.window, 0u) << session.viewer.errors();
        const auto shown = [&](const Picture& p) {
            if (p.pixels.empty() || !isBackground(p.at(p.width / 2, p.height / 2))) return false;
            return !panel || !isBackground(p.at(20, 20));
        };
        const Picture picture = captureWhen(session.x.display(), session.window, kTimeoutMs, shown);
        ASSERT_EQ(picture.width * picture.height, 1024 * 786);
        EXPECT_TRUE(shown(picture));
        // The panel stands in the top half at most.
        const auto below =
            picture.pixels.begin() + (panel ? picture.width * picture.height / 2 : 0);
        const auto wrong = std::find_if_not(below, picture.pixels.end(), isBackground);
        EXPECT_TRUE(wrong == picture.pixels.end())
            << "pixel " << (wrong - picture.pixels.begin()) << " is 0x" << std::hex << *wrong;

        closeAndExpectExit(session, CloseBy::escapeKey,
                           {"mirrowen: " + empty.file("Mirrowen.vert") +
                            ": cannot be read (No such file or directory)"});
    }
}

// Without a window, a context or OpenGL 4.5 there is nothing to show: one line on stderr
// says which, and the exit status is 1.
TEST(Program, StartUpFailuresSayWhatFailedOnOneLine) {
    PrivateXServer x;
    ASSERT_TRUE(x.running()) << "Xvfb did not start";
    struct Case {
        const char* name;
        std::vector<std::string> env;
        std::string errorStart;
    };
    const Case cases[] = {
        {"no display", {}, "mirrowen: cannot initialise GLFW: "},
        // Mesa then offers 3.3 at most, to the default context and to a 4.5 core request alike.
        {"OpenGL below 4.5",
         {"DISPLAY=" + x.name(), "MESA_GL_VERSION_OVERRIDE=3.3"},
         "mirrowen: OpenGL 4.5 is required; this system offers 3.3\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChildProcess viewer(MIRROWEN_BINARY, c.env);
        EXPECT_EQ(viewer.waitForExit(kTimeoutMs), 1);
        EXPECT_EQ(viewer.output(), "");
        const std::string& error = viewer.errors();
        EXPECT_EQ(error.rfind(c.errorStart, 0), 0u) << error;
        EXPECT_EQ(error.find('\n'), error.size() - 1) << error;
    }
}

}  // namespace

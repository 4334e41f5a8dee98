// The viewer's instruction text and the check of its exit.
#include "support/viewer_checks.hpp"

#include <X11/keysym.h>

namespace {

constexpr int kExitWaitMs = 10000;

}  // namespace

const char* const kInstructions =
    "Welcome to Mirrowen\n"
    "\n"
    "Use the mouse to resize the window.\n"
    "\n"
    "Press the right and left arrow keys to rotate the viewpoint right or left.\n"
    "Press the up and down arrow keys to rotate the viewpoint up or down.\n"
    "Press the + and - keys to zoom in or out.\n"
    "\n"
    "Press ESC to quit, then hit any key.\n"
    "\n";

void closeAndExpectQuietExit(Display* display, ChildProcess& viewer, Window window, CloseBy how) {
    if (how == CloseBy::escapeKey) {
        tapKey(display, XK_Escape);
    } else {
        requestClose(display, window);
    }
    EXPECT_EQ(viewer.waitForExit(kExitWaitMs), 0);
    EXPECT_EQ(viewer.output(), kInstructions);
    EXPECT_EQ(viewer.errors(), "");
}

void closeAndExpectQuietExit(ViewerSession& session, CloseBy how) {
    closeAndExpectQuietExit(session.x.display(), session.viewer, session.window, how);
}

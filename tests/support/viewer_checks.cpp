// The viewer's instruction text and the check of its exit.
#include "support/viewer_checks.hpp"

#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace {

// Runs the viewer as a child process and turns its exit status, its two output streams and its
// windows into test expectations. The closing checks all end in one helper, which asks the viewer
// to quit, waits, and only then reads what it wrote. Runs expected to end by themselves go through
// runToEnd, on which the start-up refusal check is built. Error output is taken line by line, to
// tell the viewer's own messages from the driver's shader logs.
constexpr int kExitWaitMs = 10000;
// Generous: a save shows well within a second, but a loaded machine may take longer.
constexpr int kShowWaitMs = 10000;

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

// Compared with the whole of the viewer's standard output, so each character and line break
// counts.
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

// Accepts "wall.frag:12:5: error: bad": the first ": " follows the 5, a kind follows it, and the
// two colons before it mark off 12 and 5. Without withLine a bare "error: " or "warning: " at the
// start will do as well.
bool isDriverLogLine(const std::string& line, bool withLine) {
    const auto startsKind = [&](std::size_t at) {
        return line.compare(at, 7, "error: ") == 0 || line.compare(at, 9, "warning: ") == 0;
    };
    if (!withLine && startsKind(0)) return true;
    // PATH:LINE:COLUMN: KIND: the kind after the first ": " that two numbers precede.
    const std::size_t kind = line.find(": ");
    if (kind == std::string::npos || !startsKind(kind + 2)) return false;
    const std::size_t column = line.rfind(':', kind - 1);
    const std::size_t row = column == std::string::npos || column == 0
                                ? std::string::npos
                                : line.rfind(':', column - 1);
    const auto digits = [&](std::size_t from, std::size_t to) {
        // The to > from test refuses empty fields, such as the one in "a::5: error: ".
        return to > from && std::all_of(line.begin() + static_cast<long>(from),
                                        line.begin() + static_cast<long>(to),
                                        [](char c) { return c >= '0' && c <= '9'; });
    };
    return row != std::string::npos && row > 0 && digits(row + 1, column) &&
           digits(column + 1, kind);
}

// The viewer's own lines must equal messages in order. Driver lines are let through only after a
// message that announces a log, and any number of them may follow it, until the next own message
// decides afresh.
void expectMessages(const std::string& errors, const std::vector<std::string>& messages) {
    std::vector<std::string> own;
    bool logMayFollow = false;
    std::istringstream lines(errors);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("mirrowen: ", 0) == 0) {
            own.push_back(line);
            logMayFollow = endsWith(line, ": does not compile") ||
                           endsWith(line, ": compiles with warnings") ||
                           line == "mirrowen: the shaders do not link" ||
                           line == "mirrowen: the shaders link with warnings";
        } else {
            EXPECT_TRUE(logMayFollow && isDriverLogLine(line)) << "not the viewer's own: " << line;
        }
    }
    EXPECT_EQ(own, messages) << errors;
    // getline hides whether the last line was ended, so that is checked here.
    EXPECT_TRUE(errors.empty() || errors.back() == '\n') << errors;
}

namespace {

void closeAndExpectExit(Display* display, ChildProcess& viewer, Window window, CloseBy how,
                        const std::vector<std::string>& messages) {
    if (how == CloseBy::escapeKey) {
        tapKey(display, XK_Escape);
    } else {
        requestClose(display, window);
    }
    EXPECT_EQ(viewer.waitForExit(kExitWaitMs), 0);
    EXPECT_EQ(viewer.output(), kInstructions);
    expectMessages(viewer.errors(), messages);
}

}  // namespace

void closeAndExpectExit(ViewerSession& session, CloseBy how,
                        const std::vector<std::string>& messages) {
    closeAndExpectExit(session.x.display(), session.viewer, session.window, how, messages);
}

// With no messages expected, no log may follow one either, so the error output must be wholly
// empty.
void closeAndExpectQuietExit(Display* display, ChildProcess& viewer, Window window, CloseBy how) {
    closeAndExpectExit(display, viewer, window, how, {});
}

void closeAndExpectQuietExit(ViewerSession& session, CloseBy how) {
    closeAndExpectQuietExit(session.x.display(), session.viewer, session.window, how);
}

// Counts from 1, each search starting just past the previous match. The line "mirrowen: saved
// a.png (--camera C)" gives "a.png" and "C". Returns empty strings when there are fewer than nth
// such lines or the camera part is missing.
SavedPicture savedPicture(const std::string& errors, int nth) {
    const std::string start = "mirrowen: saved ", middle = " (--camera ";
    std::size_t at = 0;
    for (int i = 0; i < nth; ++i) {
        at = errors.find(start, i == 0 ? 0 : at + 1);
        if (at == std::string::npos) return {};
    }
    const std::size_t line = errors.find('\n', at);
    const std::string text = errors.substr(at + start.size(), line - at - start.size());
    const std::size_t split = text.find(middle);
    // An empty text stops at the first test, so back() is never called on it.
    if (split == std::string::npos || text.back() != ')') return {};
    return {text.substr(0, split),
            text.substr(split + middle.size(), text.size() - split - middle.size() - 1)};
}

Picture waitForFlatWalls(ViewerSession& session, std::uint32_t rgb, Orbit orbit, int width,
                         int height) {
    const auto done = [&](const Picture& p) {
        return showsFlatWalls(p, rgb, orbit, width, height);
    };
    Picture picture = captureWhen(session.x.display(), session.window, kShowWaitMs, done);
    // Tested again because the wait may end without the walls showing. std::dec is needed, or the
    // box edges after the colour would print in hexadecimal.
    EXPECT_TRUE(done(picture)) << "no walls of 0x" << std::hex << rgb << std::dec << " at "
                               << predictedWalls(orbit, width, height) << ", but "
                               << observedWalls(picture);
    return picture;
}

// Expects nothing itself: the status is optional and left for the caller to judge.
Finished runToEnd(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    constexpr int kRunMs = 20000;
    ChildProcess viewer(MIRROWEN_BINARY, args, env);
    const std::optional<int> status = viewer.waitForExit(kRunMs);
    return {status, viewer.output(), viewer.errors()};
}

Finished runWithDisplay(const PrivateXServer& x, const std::vector<std::string>& args) {
    return runToEnd(args, {"DISPLAY=" + x.name()});
}

// Mappings are queued only while this connection has the root's substructure events selected, so a
// first call starts the watch. Each call empties the queue, and a later one reports only newer
// events.
bool anyWindowMapped(Display* display) {
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    // Waits for the server to handle the selection and brings in events already sent, so that
    // XPending sees them.
    XSync(display, False);
    bool mapped = false;
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        mapped = mapped || event.type == MapNotify;
    }
    return mapped;
}

void expectStartUpRefusal(const PrivateXServer& x, const std::vector<std::string>& args,
                          const std::string& file, const std::string& reason) {
    const Finished run = runWithDisplay(x, args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    // A reason ending in "..." is matched as a beginning, without the dots; a bare "..." is taken
    // literally.
    const bool start = reason.size() > 3 && reason.compare(reason.size() - 3, 3, "...") == 0;
    const std::string line = "mirrowen: " + file + ": cannot be loaded (" +
                             (start ? reason.substr(0, reason.size() - 3) : reason);
    EXPECT_EQ(run.err.rfind(line, 0), 0u) << run.err;
    // The first newline must be the last character. Empty output would pass, as both sides are
    // then npos, but the check above has already failed it.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "not one line: " << run.err;
    if (!start) {
        EXPECT_EQ(run.err, line + ")\n");
    }
    EXPECT_FALSE(anyWindowMapped(x.display())) << "a window was shown";
}

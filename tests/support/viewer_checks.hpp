// What every run of the real viewer must end with: a quiet exit with status 0.
#pragma once

// gtest before Xlib, whose macros (None, Bool) would break gtest's own names.
#include <gtest/gtest.h>

#include "support/predicted_walls.hpp"
#include "support/x_session.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Everything the viewer writes to standard output, blank lines included.
extern const char* const kInstructions;

// How a person ends the viewer: Escape, or the window's close control (a WM_DELETE_WINDOW
// client message).
enum class CloseBy { escapeKey, closeControl };

// A line of Mesa's shader log as the viewer writes it: "PATH:12:3: error: ..." from a
// compile (the file, line and column in editors' form), "error: ..." from a link.
// `withLine` asks for the first form.
bool isDriverLogLine(const std::string& line, bool withLine = false);

// What the viewer wrote to standard error must be exactly its own `messages` ("mirrowen: "
// lines, in order), each "does not compile", "do not link", "compiles with warnings" or
// "link with warnings" line followed by the driver's log: lines in the form of Mesa's
// shader log, which is what the tests run on. Any other line (a sanitizer's report) fails.
void expectMessages(const std::string& errors, const std::vector<std::string>& messages);

// Closes the viewer; it must then end with status 0, having written the instructions and
// nothing else to standard output, and to standard error only `messages` (see above).
void closeAndExpectExit(ViewerSession& session, CloseBy how,
                        const std::vector<std::string>& messages);
// The same with nothing at all on standard error.
void closeAndExpectQuietExit(Display* display, ChildProcess& viewer, Window window, CloseBy how);
void closeAndExpectQuietExit(ViewerSession& session, CloseBy how);

// Saves made while the viewer is stopped, so that it never sees them half done: a save in
// place passes through an empty file, and a pair of new files through one alone. That the
// viewer waits for a save to settle is checked on a real context; here a stall of the test
// between two writes must not make a rebuild of its own.
template <typename Save>
void saveWhileStopped(ViewerSession& session, Save save) {
    session.viewer.pause();
    save();
    session.viewer.resume();
}

// Waits until the width x height window shows flat walls of `rgb` where `orbit` puts them
// (showsFlatWalls), and gives the last picture captured; a failure when it never does.
Picture waitForFlatWalls(ViewerSession& session, std::uint32_t rgb, Orbit orbit, int width,
                         int height);

// F12's message: the file's name and the --camera argument of the view, from the nth
// "mirrowen: saved NAME (--camera CAMERA)" line of `errors` (counted from 1); both empty
// when there is no such line or it is not of that form.
struct SavedPicture {
    std::string name, camera;
};
SavedPicture savedPicture(const std::string& errors, int nth);

// Runs the viewer with these arguments (`env` as for ChildProcess; no display unless it
// names one) to its end, at most 20 s; a run that went on to open a window would fail to,
// and say so.
struct Finished {
    std::optional<int> status;
    std::string out, err;
};
Finished runToEnd(const std::vector<std::string>& args, const std::vector<std::string>& env = {});

// The same on a private X server, as --screenshot needs one.
Finished runWithDisplay(const PrivateXServer& x, const std::vector<std::string>& args);

// Runs the viewer to its end on the X server, which must refuse to start: exit 1, nothing
// on stdout, and on stderr the one line
//   mirrowen: FILE: cannot be loaded (REASON)
// (REASON's start only, when it ends in "..."), and no window shown since the last call of
// anyWindowMapped.
void expectStartUpRefusal(const PrivateXServer& x, const std::vector<std::string>& args,
                          const std::string& file, const std::string& reason);

// Whether the server mapped any window since the last call: the viewer shows its window by
// mapping it, and a window made but never shown is never mapped. Starts the watch when
// first called.
bool anyWindowMapped(Display* display);

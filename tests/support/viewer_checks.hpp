// What every run of the real viewer must end with: a quiet exit with status 0.
#pragma once

// gtest before Xlib, whose macros (None, Bool) would break gtest's own names.
#include <gtest/gtest.h>

#include "support/x_session.hpp"

// Everything the viewer writes to standard output, blank lines included.
extern const char* const kInstructions;

// How a person ends the viewer: Escape, or the window's close control (a WM_DELETE_WINDOW
// client message).
enum class CloseBy { escapeKey, closeControl };

// Closes the viewer; it must then end with status 0, having written the instructions and
// nothing else, and nothing at all to standard error (where a sanitizer would report).
void closeAndExpectQuietExit(Display* display, ChildProcess& viewer, Window window, CloseBy how);
void closeAndExpectQuietExit(ViewerSession& session, CloseBy how);

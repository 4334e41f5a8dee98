// Frame pacing: a frame only when the picture changes, at most one per display refresh, on the
// refresh grid.
#pragma once

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

// Reads the refresh interval, 1 / the primary monitor's refresh rate (60 Hz when there is
// no monitor or it reports no rate, as Xvfb does), which becomes the clock's step
// (setClockStep), and takes now as the time the first frame was due. `continuous` asks for
// a frame every refresh even when nothing changes.
// Called once, just before the frame loop draws its first frame; from then on a change of
// a watched file wakes the loop's wait (glfwPostEmptyEvent, from the watcher's thread).
void startFramePacing(bool continuous);

// Called after a frame's events are handled. Returns when the next frame is to be drawn,
// or once the window's close flag is set (and then the file watcher wakes it no more),
// handling events and the changes between frames (takeChangesBetweenFrames) meanwhile:
// - with nothing to draw (no request, not continuous, and the program reads no clock or
//   the clock does not run, and it reads no date), it waits in glfwWaitEventsTimeout until an event
//   comes (a save's wake among them) or a save settles or the next poll of files is due;
// - with a frame to draw, that frame is due one refresh interval after the last was due.
//   It starts at once when that time has passed, and the grid then starts again from now:
//   after a slow frame, or a spell of stillness, there is no catching up.
void waitForNextFrame(GLFWwindow* window);

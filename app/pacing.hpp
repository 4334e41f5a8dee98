// Frame pacing: at most one frame per display refresh, where the driver does not wait in the swap.
#pragma once

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

// Reads the refresh interval, 1 / the primary monitor's refresh rate (60 Hz when there is
// no monitor or it reports no rate, as Xvfb does), and takes now as the start of the first
// frame. Called once, just before the frame loop.
void startFramePacing();

// Called at the end of a frame, after its events are handled: until one refresh interval
// has passed since the frame began, waits for events and handles them as they come. Returns
// early once the window's close flag is set. The next frame begins when it returns; after
// a slow frame there is no catching up.
void waitForNextFrame(GLFWwindow* window);

// Whether the window's picture is out of date: asked for by whatever changes what it shows, taken by the frame loop.
#pragma once

// What the window shows has changed (the camera, the size, the shaders, lost contents, a
// picture asked for): the next frame is to be drawn.
void requestFrame();

// Whether a frame has been asked for since the last takeFrameRequest.
bool frameIsRequested();

// The frame about to be drawn shows everything asked for so far.
void takeFrameRequest();

// The one flag that says the next frame has something new to show.
#include "view/redraw.hpp"

namespace {

bool frameRequested = false;

}  // namespace

void requestFrame() { frameRequested = true; }

bool frameIsRequested() { return frameRequested; }

void takeFrameRequest() { frameRequested = false; }

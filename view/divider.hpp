// The divider of --compare: a vertical line 1 pixel wide between the two programs' halves of
// the window, which a left-button drag moves.
#pragma once

// Pixels either side of the divider, in window coordinates, where a press grabs it.
constexpr double kDividerGrab = 3.0;

// From now on the window shows the divider, in the middle: column windowWidth / 2.
void showDivider();
bool dividerShown();

// Its column, framebuffer pixels from the left, 0 to windowWidth - 1: it keeps its share
// of the width when the window is resized.
int dividerColumn();

// Puts the divider at the column under framebuffer x (pixels from the left), within the
// window; the next frame shows it.
void moveDividerTo(double x);

// Two shader programs side by side on one camera (--compare): the second program's build and
// reloads, and the frame that draws each half of the window through its own program.
#pragma once

#include "app/app.hpp"

// With the context current, after initScene: builds the second program from `files` (the
// shader compiler builds one program at a time, so after the first), connects it to the
// scene as the first is (connectShaderProgram, with it current), watches its files from then
// on (watchComparedShaderFiles) and shows the divider in the middle (view/divider.hpp).
// False when its build failed, having said why as any build does; its half then shows the
// clear, until a save builds.
bool startComparison(const ShaderFiles& files);

// Whether startComparison has run: every frame then draws both halves.
bool comparisonShown();

// The frame with both programs: left of the divider's column the current program's picture,
// right of it the second program's, each pixel for pixel what its program draws in the whole
// window (drawPicture, cut by the scissor test), and the divider's column white.
void drawComparison(const FrameValues& values);

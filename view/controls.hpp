// The keyboard controls: arrow keys orbit the camera, minus and equals zoom, Escape closes.
#pragma once

struct GLFWwindow;

// Distance factor of one zoom step (the float nearest 1.05): minus multiplies by it,
// equals divides by it.
constexpr float kZoomFactor = 1.05f;

// The key callback. Press and auto-repeat act, release does nothing; the scancode and the
// modifiers are ignored, so Shift + "=" zooms in like "=" and Shift + an arrow still turns.
// Each camera change is sent at once through updateView().
void onKey(GLFWwindow* window, int key, int scancode, int action, int mods);

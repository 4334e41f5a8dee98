// The keyboard and mouse controls: arrow keys and left-button drags orbit the camera, minus,
// equals (and the keys labelled + and -) and the wheel zoom, Home and R reset the view, F12
// saves the picture, Escape closes.
#pragma once

struct GLFWwindow;

// Distance factor of one zoom step (the float nearest 1.05): minus multiplies by it,
// equals divides by it.
constexpr float kZoomFactor = 1.05f;

// Degrees the camera turns per pixel of pointer motion while dragging, window coordinates.
constexpr float kDegreesPerPixel = 0.25f;

// The key callback. Press and auto-repeat act, release does nothing; the modifiers are
// ignored, so Shift + "=" zooms in like "=" and Shift + an arrow still turns. On any
// layout the keys whose label (glfwGetKeyName) is "+" or "-" zoom in and out, once a press;
// keys with other labels in the places of "=" and "-" on a US keyboard zoom as they do
// there. The keypad's keys do not zoom.
// F12 asks for the next frame to be saved as a PNG (takePictureRequest), on the press only.
// Home and R put elevation, azimuth and distance back to their start values and leave the
// field of view as the resizes made it. Each camera change is sent at once through
// updateView().
void onKey(GLFWwindow* window, int key, int scancode, int action, int mods);

// The mouse-button callback. Pressing the left button starts a drag from where the pointer
// is (glfwGetCursorPos); releasing it ends the drag. Other buttons do nothing.
void onMouseButton(GLFWwindow* window, int button, int action, int mods);

// The cursor-position callback, positions in window coordinates. While dragging, each
// motion turns the camera by its distance from the last recorded position, then records the
// new one: right lowers the azimuth and down raises the elevation, kDegreesPerPixel a pixel.
// The turn is the pixel delta (a double) times kDegreesPerPixel, rounded to float once, then
// added to the angle in single precision. Motion while not dragging does nothing.
void onCursorMove(GLFWwindow* window, double x, double y);

// The scroll callback. A vertical offset of exactly +1 (a wheel notch towards the screen)
// divides the distance by kZoomFactor, exactly -1 multiplies it, like "=" and "-"; any other
// offset multiplies it by kZoomFactor to the power of minus the offset, that power taken in
// double precision and rounded to float once. A zero vertical offset does nothing; the
// horizontal offset is ignored.
void onScroll(GLFWwindow* window, double xOffset, double yOffset);

// Whether F12 has asked for a picture since the last call: the frame just drawn is then to
// be saved.
bool takePictureRequest();

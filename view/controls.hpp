// The keyboard and mouse controls: arrow keys and left-button drags orbit the camera, minus,
// equals (and the keys labelled + and -) and the wheel zoom, Home and R reset the view, F12
// saves the picture, Escape closes; Space, ".", "," and Backspace pause, step and restart
// the shaders' clock; the left button and the pointer make the "mouse" uniform.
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
// The clock's keys (view/clock.hpp): Space pauses and resumes and Backspace restarts, on the
// press only; "." steps forward and "," back while paused, on the press and every repeat,
// by label as the zoom keys go ("." and ",", else the keys in their US places). A frame
// is asked for when the clock changed and the program reads it. On the canvas
// (scene/canvas.hpp) the keys that steer the camera do nothing.
// Home and R put elevation, azimuth and distance back to their start values and leave the
// field of view as the resizes made it. Each camera change is sent at once through
// updateView().
void onKey(GLFWwindow* window, int key, int scancode, int action, int mods);

// The mouse-button callback. Pressing the left button starts a drag from where the pointer
// is (glfwGetCursorPos); releasing it ends the drag. Other buttons do nothing. With
// --compare's divider shown (view/divider.hpp), a press within kDividerGrab of it starts a
// drag of the divider instead, which follows the pointer across the window and changes
// neither the camera nor "mouse".
// The press and the release, and each motion while the button is held, change "mouse", as
// the shader sites' iMouse: xy the pointer's pixel while the button is held, else where it
// was last held; zw the pixel of the last press, z negative once the button is released, w
// negative but in the first frame drawn after the press. A pixel is given by its centre,
// as gl_FragCoord gives it (origin bottom-left, framebuffer pixels), so that inside the
// window no value is 0 and the signs always tell. All 0 before the first press. A frame is
// asked for at each change when the program reads it.
void onMouseButton(GLFWwindow* window, int button, int action, int mods);

// The cursor-position callback, positions in window coordinates. While dragging, each
// motion turns the camera by its distance from the last recorded position, then records the
// new one: right lowers the azimuth and down raises the elevation, kDegreesPerPixel a pixel.
// The turn is the pixel delta (a double) times kDegreesPerPixel, rounded to float once, then
// added to the angle in single precision. Motion while not dragging does nothing.
// On the canvas a drag only moves "mouse".
void onCursorMove(GLFWwindow* window, double x, double y);

// The scroll callback. A vertical offset of exactly +1 (a wheel notch towards the screen)
// divides the distance by kZoomFactor, exactly -1 multiplies it, like "=" and "-"; any other
// offset multiplies it by kZoomFactor to the power of minus the offset, that power taken in
// double precision and rounded to float once. A zero vertical offset does nothing; the
// horizontal offset is ignored. On the canvas the wheel does nothing.
void onScroll(GLFWwindow* window, double xOffset, double yOffset);

// Whether F12 has asked for a picture since the last call: the frame just drawn is then to
// be saved.
bool takePictureRequest();

// "mouse" for the frame about to be drawn; after it the press no longer shows (w turns
// negative). Once for each frame.
void takeMouseReading(float reading[4]);

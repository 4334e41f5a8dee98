// Key and mouse events to camera changes: steps of one degree or a factor of 1.05 in
// distance, drags of a quarter degree a pixel, the reset of the view, and closing; the
// clock's keys, and the pointer as the "mouse" uniform.
#include "view/controls.hpp"

#include "scene/canvas.hpp"
#include "shading/shader_interface.hpp"
#include "view/camera.hpp"
#include "view/clock.hpp"
#include "view/divider.hpp"
#include "view/redraw.hpp"

#include <epoxy/gl.h>  // before GLFW, which then adds no OpenGL header of its own
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <cmath>

namespace {

// The drag in progress: whether the left button is held, and the pointer position the next
// motion is measured from, in window coordinates.
bool dragging = false;
// Whether that drag holds --compare's divider (view/divider.hpp) rather than the camera.
bool draggingDivider = false;
// Set by F12, taken by the frame that is saved.
bool pictureAsked = false;
double lastX = 0.0;
double lastY = 0.0;

// "mouse" as the next frame reads it (see controls.hpp), and the framebuffer's pixels per
// window unit, taken at the press.
float mouse[4] = {0, 0, 0, 0};
double pixelsPerUnitX = 1.0, pixelsPerUnitY = 1.0;

// The centre of the framebuffer pixel under a window position, origin bottom-left.
void pixelCentreOf(double x, double y, float* px, float* py) {
    *px = static_cast<float>(std::floor(x * pixelsPerUnitX) + 0.5);
    *py = static_cast<float>(windowHeight - std::floor(y * pixelsPerUnitY) - 0.5);
}

// What the mouse changed is shown by the next frame, when the program reads it.
void mouseChanged() {
    if (programReadsMouse()) requestFrame();
}

// The clock's keys: Space pauses and resumes (on the press), "." and "," step while paused
// (on the press and each repeat), Backspace restarts (on the press). The keys labelled "."
// and "," step wherever the layout puts them, and keys with other labels in their US
// places step as there. True for a clock key.
bool onClockKey(int key, char label, int action) {
    const int steps = label == '.'             ? 1
                      : label == ','           ? -1
                      : key == GLFW_KEY_PERIOD ? 1
                      : key == GLFW_KEY_COMMA  ? -1
                                               : 0;
    bool changed = false;
    if (steps != 0) {
        changed = stepClock(steps);
    } else if (key == GLFW_KEY_SPACE || key == GLFW_KEY_BACKSPACE) {
        if (action != GLFW_PRESS) return true;
        if (key == GLFW_KEY_SPACE) {
            pauseOrResumeClock();  // paused, it shows the frame on screen; resumed, pacing draws
        } else {
            changed = restartClock();
        }
    } else {
        return false;
    }
    if (changed && programFollowsClock()) requestFrame();
    return true;
}

// Degrees for a pixel delta: the product in double precision (exact for any delta a window
// can give), rounded to float once.
float turnFor(double pixels) { return static_cast<float>(pixels * kDegreesPerPixel); }

// The character the current layout labels the key with, when it is one; 0 otherwise. The
// keypad's keys carry such labels too, and stay other keys; GLFW names no key it has no
// code for.
char keyLabel(int key, int scancode) {
    if (key == GLFW_KEY_UNKNOWN || (key >= GLFW_KEY_KP_0 && key <= GLFW_KEY_KP_EQUAL)) {
        return 0;
    }
    const char* label = glfwGetKeyName(key, scancode);
    if (label == nullptr || label[0] == '\0' || label[1] != '\0') {
        return 0;
    }
    return label[0];
}

// +1 for a key labelled "+", -1 for one labelled "-", 0 otherwise.
int zoomByLabel(char label) { return label == '+' ? 1 : label == '-' ? -1 : 0; }

// Whether the key steers the camera: the arrows, the zoom keys, Home and R.
bool steersCamera(int key, char label) {
    static const int kCameraKeys[] = {GLFW_KEY_RIGHT, GLFW_KEY_LEFT,  GLFW_KEY_UP,   GLFW_KEY_DOWN,
                                      GLFW_KEY_MINUS, GLFW_KEY_EQUAL, GLFW_KEY_HOME, GLFW_KEY_R};
    for (const int k : kCameraKeys) {
        if (key == k) return true;
    }
    return zoomByLabel(label) != 0;
}

}  // namespace

void onKey(GLFWwindow* window, int key, int scancode, int action, int /*mods*/) {
    if (action != GLFW_PRESS && action != GLFW_REPEAT) {
        return;
    }
    // The label decides first: the keys labelled "+" and "-" zoom wherever the layout puts
    // them (on a German keyboard right of "P" and of "."; on a Swedish one "+" is in the US
    // place of "-"), and those labelled "." and "," step the clock. Keys with other labels
    // in the US places of "=" and "-" zoom as there, and in those of "." and "," step.
    const char label = keyLabel(key, scancode);
    if (zoomByLabel(label) == 0 && onClockKey(key, label, action)) return;
    // The canvas has no camera to steer.
    if (canvasShown() && steersCamera(key, label)) return;
    switch (zoomByLabel(label)) {
    case 1:
        camera.distance /= kZoomFactor;
        updateView();
        return;
    case -1:
        camera.distance *= kZoomFactor;
        updateView();
        return;
    default: break;
    }
    switch (key) {
    case GLFW_KEY_RIGHT: camera.azimuth += 1.0f; break;
    case GLFW_KEY_LEFT: camera.azimuth -= 1.0f; break;
    case GLFW_KEY_UP: camera.elevation += 1.0f; break;
    case GLFW_KEY_DOWN: camera.elevation -= 1.0f; break;
    case GLFW_KEY_MINUS: camera.distance *= kZoomFactor; break;
    case GLFW_KEY_EQUAL: camera.distance /= kZoomFactor; break;
    case GLFW_KEY_HOME:
    case GLFW_KEY_R:
        // The field of view stays: it follows the window's height, not the camera's place.
        camera.elevation = startCamera.elevation;
        camera.azimuth = startCamera.azimuth;
        camera.distance = startCamera.distance;
        break;
    case GLFW_KEY_ESCAPE: glfwSetWindowShouldClose(window, GL_TRUE); return;
    case GLFW_KEY_F12:
        // A held key would save a picture at every auto-repeat.
        if (action == GLFW_PRESS) {
            pictureAsked = true;
            requestFrame();
        }
        return;
    default: return;  // the keypad's plus and minus among them
    }
    updateView();
}

void onMouseButton(GLFWwindow* window, int button, int action, int /*mods*/) {
    if (button != GLFW_MOUSE_BUTTON_LEFT) {
        return;
    }
    dragging = action == GLFW_PRESS;
    if (!dragging && draggingDivider) {
        draggingDivider = false;
        return;  // the divider's drag leaves "mouse" as it was
    }
    if (dragging) {
        glfwGetCursorPos(window, &lastX, &lastY);
        int width = 0, height = 0;
        glfwGetWindowSize(window, &width, &height);
        pixelsPerUnitX = width > 0 ? static_cast<double>(windowWidth) / width : 1.0;
        pixelsPerUnitY = height > 0 ? static_cast<double>(windowHeight) / height : 1.0;
        // A press on the divider, or within kDividerGrab of it, moves the divider.
        if (dividerShown() &&
            std::fabs(lastX - (dividerColumn() + 0.5) / pixelsPerUnitX) <= kDividerGrab) {
            draggingDivider = true;
            return;
        }
        pixelCentreOf(lastX, lastY, &mouse[0], &mouse[1]);
        mouse[2] = mouse[0];
        mouse[3] = mouse[1];
    } else {
        mouse[2] = -std::fabs(mouse[2]);
    }
    mouseChanged();
}

void onCursorMove(GLFWwindow* /*window*/, double x, double y) {
    if (!dragging) {
        return;
    }
    if (draggingDivider) {
        moveDividerTo(x * pixelsPerUnitX);
        return;
    }
    pixelCentreOf(x, y, &mouse[0], &mouse[1]);
    mouseChanged();
    if (canvasShown()) {
        return;
    }
    // Window y grows downwards: dragging down raises the eye, tilting the near side down.
    camera.azimuth -= turnFor(x - lastX);
    camera.elevation += turnFor(y - lastY);
    lastX = x;
    lastY = y;
    updateView();
}

void onScroll(GLFWwindow* /*window*/, double /*xOffset*/, double yOffset) {
    if (canvasShown()) {
        return;
    }
    if (yOffset == 1.0) {
        camera.distance /= kZoomFactor;
    } else if (yOffset == -1.0) {
        camera.distance *= kZoomFactor;
    } else if (yOffset != 0.0) {
        camera.distance *= static_cast<float>(std::pow(static_cast<double>(kZoomFactor), -yOffset));
    } else {
        return;
    }
    updateView();
}

bool takePictureRequest() {
    const bool asked = pictureAsked;
    pictureAsked = false;
    return asked;
}

void takeMouseReading(float reading[4]) {
    for (int i = 0; i < 4; ++i) reading[i] = mouse[i];
    mouse[3] = -std::fabs(mouse[3]);  // the press shows in one frame only
}

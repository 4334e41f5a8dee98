// Key and mouse events to camera changes: steps of one degree or a factor of 1.05 in
// distance, drags of a quarter degree a pixel, the reset of the view, and closing.
#include "view/controls.hpp"

#include "view/camera.hpp"
#include "view/redraw.hpp"

#include <epoxy/gl.h>  // before GLFW, which then adds no OpenGL header of its own
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <cmath>

namespace {

// The drag in progress: whether the left button is held, and the pointer position the next
// motion is measured from, in window coordinates.
bool dragging = false;
// Set by F12, taken by the frame that is saved.
bool pictureAsked = false;
double lastX = 0.0;
double lastY = 0.0;

// Degrees for a pixel delta: the product in double precision (exact for any delta a window
// can give), rounded to float once.
float turnFor(double pixels) { return static_cast<float>(pixels * kDegreesPerPixel); }

// +1 for a key the current layout labels "+", -1 for one it labels "-", 0 otherwise. The
// keypad's keys carry those labels too, and stay other keys; GLFW names no key it has no
// code for.
int zoomByLabel(int key, int scancode) {
    if (key == GLFW_KEY_UNKNOWN || (key >= GLFW_KEY_KP_0 && key <= GLFW_KEY_KP_EQUAL)) {
        return 0;
    }
    const char* label = glfwGetKeyName(key, scancode);
    if (label == nullptr || label[0] == '\0' || label[1] != '\0') {
        return 0;
    }
    return label[0] == '+' ? 1 : label[0] == '-' ? -1 : 0;
}

}  // namespace

void onKey(GLFWwindow* window, int key, int scancode, int action, int /*mods*/) {
    if (action != GLFW_PRESS && action != GLFW_REPEAT) {
        return;
    }
    // The label decides first: the keys labelled "+" and "-" zoom wherever the layout puts
    // them (on a German keyboard right of "P" and of "."; on a Swedish one "+" is in the US
    // place of "-"). Keys with other labels in the US places of "=" and "-" zoom as there.
    switch (zoomByLabel(key, scancode)) {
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
    if (dragging) {
        glfwGetCursorPos(window, &lastX, &lastY);
    }
}

void onCursorMove(GLFWwindow* /*window*/, double x, double y) {
    if (!dragging) {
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

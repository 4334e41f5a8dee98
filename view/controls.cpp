// Key events to camera steps (one degree, or a factor of 1.05 in distance) and to closing.
#include "view/controls.hpp"

#include "app/app.hpp"
#include "view/camera.hpp"

void onKey(GLFWwindow* window, int key, int /*scancode*/, int action, int /*mods*/) {
    if (action != GLFW_PRESS && action != GLFW_REPEAT) {
        return;
    }
    switch (key) {
    case GLFW_KEY_RIGHT: camera.azimuth += 1.0f; break;
    case GLFW_KEY_LEFT: camera.azimuth -= 1.0f; break;
    case GLFW_KEY_UP: camera.elevation += 1.0f; break;
    case GLFW_KEY_DOWN: camera.elevation -= 1.0f; break;
    case GLFW_KEY_MINUS: camera.distance *= kZoomFactor; break;
    case GLFW_KEY_EQUAL: camera.distance /= kZoomFactor; break;
    case GLFW_KEY_ESCAPE: glfwSetWindowShouldClose(window, GL_TRUE); return;
    default: return;  // the keypad's plus and minus among them: other key codes
    }
    updateView();
}

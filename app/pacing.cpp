// Frame pacing: waiting out the rest of each display refresh interval, handling events meanwhile.
#include "app/pacing.hpp"

namespace {

// The rate assumed when the primary monitor reports none. Hertz.
constexpr int kFallbackRefreshHz = 60;

// Seconds, on GLFW's clock.
double refreshInterval = 1.0 / kFallbackRefreshHz;
double frameStart = 0.0;

}  // namespace

void startFramePacing() {
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    const GLFWvidmode* mode = monitor != nullptr ? glfwGetVideoMode(monitor) : nullptr;
    const int hz =
        mode != nullptr && mode->refreshRate > 0 ? mode->refreshRate : kFallbackRefreshHz;
    refreshInterval = 1.0 / hz;
    frameStart = glfwGetTime();
}

void waitForNextFrame(GLFWwindow* window) {
    const double due = frameStart + refreshInterval;
    double now = glfwGetTime();
    // An event ends a wait early; its callback has run, so wait again for what is left.
    while (now < due && glfwWindowShouldClose(window) == GLFW_FALSE) {
        glfwWaitEventsTimeout(due - now);
        now = glfwGetTime();
    }
    frameStart = now;
}

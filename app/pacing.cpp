// Frame pacing: waiting for a change, then for the refresh grid, handling events meanwhile.
#include "app/pacing.hpp"

#include "app/app.hpp"
#include "shading/file_watch.hpp"
#include "shading/shader_interface.hpp"
#include "shading/shader_reload.hpp"
#include "view/clock.hpp"
#include "view/redraw.hpp"

#include <algorithm>

namespace {

// The rate assumed when the primary monitor reports none. Hertz.
constexpr int kFallbackRefreshHz = 60;

// Seconds, on GLFW's clock.
double refreshInterval = 1.0 / kFallbackRefreshHz;
double lastDue = 0.0;  // when the last frame drawn was due

bool continuousFrames = false;

// Whether the next frame has anything new to show. A program that reads the clock changes
// with every frame while it runs (not held by --time, not paused); one that reads the date
// with every frame.
bool frameWanted() {
    return frameIsRequested() || continuousFrames || (programFollowsClock() && clockRuns()) ||
           programReadsDate();
}

}  // namespace

void startFramePacing(bool continuous) {
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    const GLFWvidmode* mode = monitor != nullptr ? glfwGetVideoMode(monitor) : nullptr;
    const int hz =
        mode != nullptr && mode->refreshRate > 0 ? mode->refreshRate : kFallbackRefreshHz;
    refreshInterval = 1.0 / hz;
    setClockStep(refreshInterval);  // "." and "," step the clock by one refresh
    continuousFrames = continuous;
    lastDue = glfwGetTime();
    takeFrameRequest();  // the first frame shows everything start-up set
    // A save ends a wait for events at once, rather than at the next look at the files.
    setFileChangeWake(glfwPostEmptyEvent);
}

void waitForNextFrame(GLFWwindow* window) {
    const double due = lastDue + refreshInterval;
    bool waitedForDue = false;
    // An event ends a wait early; its callback has run, so look again at what is left.
    while (glfwWindowShouldClose(window) == GLFW_FALSE) {
        const double now = glfwGetTime();
        if (!frameWanted()) {
            glfwWaitEventsTimeout(
                std::min(secondsUntilNextFileCheck(), secondsUntilPendingReloadCheck()));
            waitedForDue = false;
        } else if (now < due) {
            glfwWaitEventsTimeout(due - now);
            waitedForDue = true;
        } else {
            // Woken on time by the wait for it, the frame keeps the grid; found late (a slow
            // frame, a change after stillness, or a wake-up an interval late), it starts it
            // again from now.
            lastDue = waitedForDue && now - due < refreshInterval ? due : now;
            takeFrameRequest();  // this frame shows everything asked for so far
            return;
        }
        takeChangesBetweenFrames();
    }
    // The loop ends here: no wake may reach GLFW once the window goes and GLFW terminates.
    setFileChangeWake(nullptr);
}

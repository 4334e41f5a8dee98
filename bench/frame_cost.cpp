// Frame cost of the viewer against the floor of a frame that only clears, swaps and polls,
// or with its panel shown against hidden: alternating blocks in one window, medians and
// their ratio. Usage: frame_cost WIDTH HEIGHT [panel]
#include "app/app.hpp"
#include "panel/panel.hpp"
#include "shading/file_watch.hpp"

#include "median.hpp"
#include "quiet_scene.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kAlternations = 7;
constexpr int kFramesPerBlock = 500;
constexpr int kWarmUpFrames = 200;

using Clock = std::chrono::steady_clock;

// The viewer's frame body, exactly as its loop runs it: clear, reset the transform stack,
// draw the walls; then the look at the shader files between frames.
void realFrame(GLFWwindow* window) {
    renderFrame();
    glfwSwapBuffers(window);
    glfwPollEvents();
    reloadChangedFiles();
}

// The viewer's frame with the panel's steps, as its loop runs them: shown or hidden as Tab
// left it. The pointer rests over the walls, so that the probe reads a pixel every frame.
void panelFrame(GLFWwindow* window) {
    panelFrameBegins();
    renderFrame();
    drawPanel(window);
    glfwSwapBuffers(window);
    glfwPollEvents();
    reloadChangedFiles();
}

// The floor: the same framebuffer cleared, swapped and polled, nothing drawn.
void bareFrame(GLFWwindow* window) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glfwSwapBuffers(window);
    glfwPollEvents();
}

// Appends the time of each of `frames` frames, in microseconds.
template <typename Frame>
void runBlock(Frame frame, GLFWwindow* window, int frames, std::vector<double>& times) {
    for (int i = 0; i < frames; ++i) {
        const Clock::time_point start = Clock::now();
        frame(window);
        times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: frame_cost WIDTH HEIGHT [panel]\n");
        return 2;
    }
    windowWidth = std::atoi(argv[1]);
    windowHeight = std::atoi(argv[2]);
    GLFWwindow* window = openMainWindow();
    if (window == nullptr) return 1;
    initScene();
    if (shaderProgram == 0) {
        std::fprintf(stderr, "frame_cost: the viewer's shaders did not build\n");
        return 1;
    }

    // With the panel: blocks of frames with it shown against blocks with it hidden.
    const bool panel = argc == 4 && std::string(argv[3]) == "panel";
    if (panel) {
        startPanel({"", "", "", {}, NAN, false, ""});
        setProbePointer(windowWidth / 2.0, windowHeight / 2.0);
    }
    const auto shown = [](GLFWwindow* w) {
        if (!panelShown()) togglePanel();
        panelFrame(w);
    };
    const auto hidden = [](GLFWwindow* w) {
        if (panelShown()) togglePanel();
        panelFrame(w);
    };
    std::vector<double> real, bare, discard, pairRatios;
    const auto first = [&](GLFWwindow* w) { panel ? shown(w) : realFrame(w); };
    const auto second = [&](GLFWwindow* w) { panel ? hidden(w) : bareFrame(w); };
    runBlock(first, window, kWarmUpFrames, discard);  // shader JIT, first allocations
    runBlock(second, window, kWarmUpFrames, discard);
    for (int i = 0; i < kAlternations; ++i) {
        std::vector<double> realBlock, bareBlock;
        runBlock(first, window, kFramesPerBlock, realBlock);
        runBlock(second, window, kFramesPerBlock, bareBlock);
        // Neighbouring blocks see the same load on a shared machine: their ratio is the
        // steadier figure when the load drifts during the run.
        pairRatios.push_back(median(realBlock) / median(bareBlock));
        real.insert(real.end(), realBlock.begin(), realBlock.end());
        bare.insert(bare.end(), bareBlock.begin(), bareBlock.end());
    }
    const double realMedian = median(real), bareMedian = median(bare);
    std::printf("| %d x %d | %.0f | %.0f | %.3f | %.3f |\n", windowWidth, windowHeight, realMedian,
                bareMedian, realMedian / bareMedian, median(pairRatios));
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}

// --screenshot's cost: exec to exit of `mirrowen --screenshot` against the viewer's exec to
// its first swapped frame, then where the difference goes (read-back, encoding, writing),
// timed in this process on the viewer's own code. Prints Markdown table rows.
// Usage: screenshot_cost VIEWER PROBE
#include "app/app.hpp"
#include "app/picture_file.hpp"

#include "frame_probe.hpp"
#include "median.hpp"
#include "monotonic.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

// POSIX has the program declare environ itself; glibc declares it too, under _GNU_SOURCE.
extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace {

constexpr int kRuns = 9;
constexpr int kSteps = 21;

// Runs the program to its end with `extra` added to the environment and stdout on
// /dev/null; returns the time from just before the spawn to its end, in ms, or -1.
double runToEnd(std::vector<std::string> args, const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    env.insert(env.end(), extra.begin(), extra.end());
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const long long start = monotonicNs();
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (failed != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "screenshot_cost: %s did not run to its end\n", args[0].c_str());
        return -1;
    }
    return static_cast<double>(monotonicNs() - start) / 1e6;
}

// Exec to the first swapped frame, through the probe, which then closes the window; the
// time from that frame to the end of the process goes to *exitMs.
double firstFrameMs(const std::string& viewer, const std::string& probe, double* exitMs) {
    const std::string out = "/tmp/mirrowen-screenshot-cost-probe";
    std::remove(out.c_str());
    const long long start = monotonicNs();
    const double total = runToEnd(
        {viewer}, {"LD_PRELOAD=" + probe, "MIRROWEN_PROBE_FRAMES=1", "MIRROWEN_PROBE_OUT=" + out});
    if (total < 0) return -1;
    std::ifstream in(out);
    std::string line;
    std::getline(in, line);
    std::remove(out.c_str());
    long long swapped = 0;
    if (std::sscanf(line.c_str(), "frames=%*d t_ns=%lld", &swapped) != 1) return -1;
    const double first = static_cast<double>(swapped - start) / 1e6;
    *exitMs = total - first;
    return first;
}

double msSince(long long start) { return static_cast<double>(monotonicNs() - start) / 1e6; }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: screenshot_cost VIEWER PROBE\n");
        return 2;
    }
    const std::string viewer = argv[1], probe = argv[2];
    const std::string file = "/tmp/mirrowen-screenshot-cost.png";
    const std::string inMemory = "/dev/shm/mirrowen-screenshot-cost.png";
    std::vector<double> shot, first, exits;
    for (int i = 0; i < kRuns; ++i) {
        double exitMs = 0;
        first.push_back(firstFrameMs(viewer, probe, &exitMs));
        exits.push_back(exitMs);
        shot.push_back(runToEnd({viewer, "--screenshot", file}, {}));
        if (first.back() < 0 || shot.back() < 0) return 1;
    }
    const double s = median(shot), f = median(first);
    std::printf(
        "| `--screenshot` at 1024 x 786, exec to exit, median of %d | %.1f ms | %.1f ms |"
        " %.3f |\n",
        kRuns, s, f, s / f);

    // The steps after the frame is drawn, in a hidden window of this process's own.
    if (glfwInit() == GLFW_TRUE) glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    GLFWwindow* window = openMainWindow();
    if (window == nullptr) return 1;
    initScene();
    std::vector<double> readBack, encode, written;
    for (int i = 0; i < kSteps; ++i) {
        renderFrame();
        glFinish();  // the drawing is the frame's cost, not the read-back's
        long long t = monotonicNs();
        const std::vector<unsigned char> pixels = readFramePixels(windowWidth, windowHeight);
        readBack.push_back(msSince(t));
        // Written to memory (a tmpfs), the file costs little more than its encoding.
        std::string why;
        t = monotonicNs();
        writePngFile(inMemory, pixels, windowWidth, windowHeight, &why);
        encode.push_back(msSince(t));
        t = monotonicNs();
        writePngFile(file, pixels, windowWidth, windowHeight, &why);
        written.push_back(msSince(t));
    }
    std::printf("| of which: read-back | %.2f ms | | |\n", median(readBack));
    std::printf("| of which: PNG encoding (the file written to /dev/shm) | %.2f ms | | |\n",
                median(encode));
    std::printf("| of which: writing the file to its disk instead (temporary file, rename) |"
                " %.2f ms | | |\n",
                median(written) - median(encode));
    std::printf(
        "| of which, as for the viewer after its first frame: the window destroyed, GLFW"
        " and the driver shut down | %.1f ms | | |\n",
        median(exits));
    std::remove(file.c_str());
    std::remove(inMemory.c_str());
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}

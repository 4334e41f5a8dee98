// Pictures without a display: `mirrowen --screenshot` drawn through EGL with no display
// against the same on the X server, and `--reference` against `--screenshot`, at 1024 x 786,
// each run its own process, in turn. Prints Markdown table rows.
// Usage: headless_cost VIEWER (with DISPLAY naming the X server)
#include "median.hpp"
#include "runs.hpp"

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kRuns = 9;

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: headless_cost VIEWER\n");
        return 2;
    }
    const std::string viewer = argv[1];
    const std::string shot = "/tmp/mirrowen-headless-cost.png";
    const std::string reference = "/tmp/mirrowen-headless-cost-reference.png";
    if (!run({viewer, "--screenshot", reference}).ok) {
        std::fprintf(stderr, "headless_cost: %s did not run to its end\n", viewer.c_str());
        return 1;
    }
    std::vector<double> withX, without, referenced;
    for (int i = 0; i < kRuns; ++i) {
        const Run x = run({viewer, "--screenshot", shot});
        const Run none = run({"env", "-u", "DISPLAY", viewer, "--screenshot", shot});
        const Run compared = run({"env", "-u", "DISPLAY", viewer, "--reference", reference});
        if (!x.ok || !none.ok || !compared.ok) {
            std::fprintf(stderr, "headless_cost: %s did not run to its end\n", viewer.c_str());
            return 1;
        }
        withX.push_back(x.wallMs);
        without.push_back(none.wallMs);
        referenced.push_back(compared.wallMs);
    }
    const double a = median(without), b = median(withX), c = median(referenced);
    std::printf(
        "| `--screenshot`, spawn to exit, median of %d: without a display (EGL) against"
        " Xvfb | %.1f ms | %.1f ms | %.3f |\n",
        kRuns, a, b, a / b);
    std::printf(
        "| `--reference` against `--screenshot`, both without a display | %.1f ms |"
        " %.1f ms | %.3f |\n",
        c, a, c / a);
    std::remove(shot.c_str());
    std::remove(reference.c_str());
    return 0;
}

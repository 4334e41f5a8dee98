// Cost of watching the shader files: one check (a stat call per file, what a polled file
// costs every 100 ms), and the frame loop's reload call on a frame with no save to build
// (the files watched by inotify: an atomic load). Prints Markdown table rows.
// Usage: shader_check VERTEX_FILE FRAGMENT_FILE
#include "shading/file_watch.hpp"
#include "shading/shader_reload.hpp"

#include "median.hpp"

#include <chrono>
#include <cstdio>
#include <vector>

namespace {

constexpr int kBlocks = 21;
constexpr int kCallsPerBlock = 10000;

using Clock = std::chrono::steady_clock;

// Nanoseconds per call of `call`, the median over blocks.
template <typename Call>
double nanosecondsPerCall(Call call) {
    std::vector<double> blocks;
    for (int b = 0; b < kBlocks; ++b) {
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < kCallsPerBlock; ++i) {
            call();
        }
        blocks.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count() /
                         kCallsPerBlock);
    }
    return median(blocks);
}

// Never called: the files stay as they are, so nothing is rebuilt.
void connectNothing() {}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: shader_check VERTEX_FILE FRAGMENT_FILE\n");
        return 2;
    }
    const ShaderStage stages[] = {
        {GL_VERTEX_SHADER, argv[1], 0},
        {GL_FRAGMENT_SHADER, argv[2], 0},
        {GL_NONE, nullptr, 0},
    };
    watchShaderFiles(stages, connectNothing);
    const double check = nanosecondsPerCall([] {
        if (checkShaderFiles()) std::fprintf(stderr, "shader_check: the files changed\n");
    });
    // Watched by inotify, and nothing saved meanwhile: these calls find no event waiting.
    watchShaderFiles(stages, connectNothing);
    const double between = nanosecondsPerCall([] { reloadChangedFiles(); });
    std::printf("| one check of the two shader files (a stat call each) | %.2f µs |\n",
                check / 1000);
    std::printf("| the reload call on a frame with no save to build | %.0f ns |\n", between);
    return 0;
}

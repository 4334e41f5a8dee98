// --frames against one --screenshot run per frame: 60 frames of an animated shader-site
// source at 640 x 480, the sequence in one process and the same frames in 60, in turn, in
// the same run. Prints Markdown table rows.
// Usage: frames_cost VIEWER
#include "median.hpp"
#include "runs.hpp"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kFrames = 60;
constexpr int kRounds = 3;
constexpr double kFps = 30.0;  // 2 s of animation

// Noise, rings and a moving light: a little more than a gradient for the shader to do.
constexpr const char* kShader =
    "float hash(vec2 p) { return fract(sin(dot(p, vec2(12.9898, 78.233))) * 43758.5453); }\n"
    "void mainImage(out vec4 fragColor, in vec2 fragCoord) {\n"
    "    vec2 uv = (2.0 * fragCoord - iResolution.xy) / iResolution.y;\n"
    "    float rings = 0.5 + 0.5 * sin(20.0 * length(uv) - 4.0 * iTime);\n"
    "    vec2 light = 0.6 * vec2(cos(iTime), sin(1.3 * iTime));\n"
    "    float glow = 0.05 / (0.05 + dot(uv - light, uv - light));\n"
    "    fragColor = vec4(vec3(rings * 0.6 + glow) + 0.1 * hash(fragCoord + iTime), 1.0);\n"
    "}\n";

// The --time text of frame k, as --frames forms frame k's time (app/frames_out.hpp).
std::string timeOf(int k) {
    char text[64];
    return std::string(text, std::to_chars(text, text + sizeof text, k / kFps).ptr);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: frames_cost VIEWER\n");
        return 2;
    }
    const std::string viewer = argv[1];
    const std::string dir = "/tmp/mirrowen-frames-cost";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir + "/one");
    std::filesystem::create_directories(dir + "/each");
    const std::string shader = dir + "/rings.frag";
    std::FILE* file = std::fopen(shader.c_str(), "w");
    if (file == nullptr) return 1;
    std::fputs(kShader, file);
    std::fclose(file);
    const std::vector<std::string> common = {viewer, shader, "--size", "640x480"};

    std::vector<double> sequence, separate;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::string> args = common;
        args.insert(args.end(), {"--frames", std::to_string(kFrames), "--fps", "30", "--screenshot",
                                 dir + "/one/f-%02d.png"});
        const Run frames = run(args);
        double each = 0;
        bool ok = frames.ok;
        for (int k = 0; k < kFrames && ok; ++k) {
            args = common;
            args.insert(args.end(), {"--time", timeOf(k), "--screenshot",
                                     dir + "/each/f-" + std::to_string(k) + ".png"});
            const Run shot = run(args);
            ok = shot.ok;
            each += shot.wallMs;
        }
        if (!ok) {
            std::fprintf(stderr, "frames_cost: %s did not run to its end\n", viewer.c_str());
            return 1;
        }
        sequence.push_back(frames.wallMs);
        separate.push_back(each);
    }
    const double one = median(sequence), many = median(separate);
    std::printf(
        "| %d frames at 640 x 480, spawn to exit, median of %d rounds | %.0f ms | %.0f ms |"
        " %.3f |\n",
        kFrames, kRounds, one, many, one / many);
    std::printf("| of which, a frame of the sequence | %.1f ms | %.1f ms | |\n", one / kFrames,
                many / kFrames);
    std::filesystem::remove_all(dir);
    return 0;
}

// Loading a large model: where the time goes from the importer's spawn to the first frame,
// the peak memory of the viewer and of the importer, and a frame of the model against the
// bare draw of the same buffers; beside f3d --output on the same file. Prints Markdown rows.
// Usage: model_load FILE [RUNS [VIEWER]]   (writes FILE, the 1,000,000-triangle sphere, if
//        missing; with VIEWER, also times `VIEWER FILE --screenshot PNG`, exec to exit)
//        model_load --once FILE [--frames] [--overlapped]   one measured load, as key=value
// Overlapped, the importer starts before the window opens and works while the viewer sets
// up its window and shaders; otherwise it starts once the first frame of walls is drawn.
#include "app/app.hpp"
#include "import/child.hpp"
#include "import/import.hpp"
#include "scene/model.hpp"
#include "shading/shader_interface.hpp"
#include "support/model_files.hpp"

#include "median.hpp"
#include "monotonic.hpp"
#include "quiet_scene.hpp"
#include "runs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The size of the read back at the end of a load. f3d is given the same 1024 x 786 as text in
// main, so both must change together for the comparison to hold.
constexpr int kWidth = 1024;
constexpr int kHeight = 786;
// Each side of the frame comparison gets 5 blocks of 20 frames, so 100 times in its pooled median
// and 5 block ratios.
constexpr int kAlternations = 5;
constexpr int kFramesPerBlock = 20;

// This process's resident memory now and at its peak, in KiB (/proc/self/status).
long statusKiB(const char* field) {
    // Takes the first line that starts with `field`, colon included; atol then skips the blanks
    // and stops at the unit, so "VmHWM:  204800 kB" gives 204800. A field that is not there gives
    // 0.
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    }
    return 0;
}

// Both ends are monotonic nanoseconds: 5,000,000 to 7,500,000 gives 2.5 ms.
double ms(std::int64_t from, std::int64_t to) { return static_cast<double>(to - from) / 1e6; }

// Microseconds of each of `frames` frames drawn by `frame`, each finished before the next.
template <typename Frame>
void timeFrames(Frame frame, GLFWwindow* window, int frames, std::vector<double>* times) {
    for (int i = 0; i < frames; ++i) {
        // The clock stops only after glFinish, so the time covers the GPU's work as well as the
        // calls that queue it. Without it a frame's cost could fall into a later frame's time.
        const long long start = monotonicNs();
        frame();
        glfwSwapBuffers(window);
        glfwPollEvents();
        glFinish();
        times->push_back(static_cast<double>(monotonicNs() - start) / 1e3);
    }
}

// One load in a process of its own, so that the peak memory and the first-use costs belong to that
// load alone. It prints key=value lines that main's parent process parses, and the keys must match
// those main looks up. A window or an importer that fails returns 1 and prints no figures.
int once(const std::string& file, bool frames, bool overlapped) {
    const long long entered = monotonicNs();
    ImporterChild child;
    std::string whyNot;
    if (overlapped && !startImporter(file, ImportLimits(), &child, &whyNot)) {
        std::fprintf(stderr, "model_load: %s\n", whyNot.c_str());
        return 1;
    }
    glfwInit();
    // GLFW takes window hints only once it is initialised, and they act on windows created later,
    // so this stands between glfwInit and openMainWindow.
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);  // as --screenshot draws
    GLFWwindow* window = openMainWindow();
    if (window == nullptr) return 1;
    initSceneQuietly();
    // A finished frame of walls comes before `ready` is read, so that first-draw costs count
    // towards window_ms and not towards the model's upload or first frame.
    renderFrame();
    glFinish();
    const long long ready = monotonicNs();
    // VmHWM never falls as the process goes on, so the peak without the model can only be read
    // here, before its buffers exist.
    const long baseKiB = statusKiB("VmHWM:");

    ModelMesh mesh;
    MappedModelStorage storage;  // as the viewer reads a model: into mapped buffers
    // In the plain order the importer starts here; overlapped, it is already running and the first
    // half is skipped. finishImporter is reached only with a child that started, and whichever
    // call fails leaves its reason in whyNot.
    if ((!overlapped && !startImporter(file, ImportLimits(), &child, &whyNot)) ||
        !finishImporter(&child, &mesh, &whyNot, &storage)) {
        std::fprintf(stderr, "model_load: %s: cannot be loaded (%s)\n", file.c_str(),
                     whyNot.c_str());
        return 1;
    }
    const ImportTimes t = mesh.times;
    // Bytes over 2^20. A million triangles of three indices take 3,000,000 * 4 = 12,000,000 bytes,
    // about 11.4 MiB, before the vertices are added.
    const double arraysMiB = static_cast<double>(mesh.vertexCount * sizeof(ModelVertex) +
                                                 mesh.indexCount * sizeof(std::uint32_t)) /
                             (1 << 20);
    setModel(mesh, nullptr, "", &storage);
    // Read before glFinish, so that upload_call_ms holds only the time until setModel returns,
    // while upload_ms also waits for the GPU to finish.
    const long long uploadCalled = monotonicNs();
    glFinish();
    const long long uploaded = monotonicNs();
    renderFrame();
    glFinish();
    const long long firstFrame = monotonicNs();
    std::vector<unsigned char> pixels(std::size_t{3} * kWidth * kHeight);
    // Rows are packed without padding, to fit a buffer of exactly 3 * 1024 * 786 = 2,414,592
    // bytes. Rows of 3072 bytes are a multiple of 4 and would fit either way, but another width
    // might not.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    const long long readBack = monotonicNs();

    // The *_ns values are raw clock readings, not durations: CLOCK_MONOTONIC is shared by the
    // processes of a machine, so the parent can subtract its own spawn time from them.
    std::printf("entered_ns=%lld\nwindow_ms=%.2f\n", entered, ms(entered, ready));
    std::printf("spawn_ms=%.2f\nparse_ms=%.2f\nnormals_ms=%.2f\njoin_ms=%.2f\n",
                ms(t.spawned, t.started), ms(t.started, t.parsed), ms(t.parsed, t.normalsMade),
                ms(t.normalsMade, t.joined));
    std::printf("transfer_ms=%.2f\nchecks_ms=%.2f\nreap_ms=%.2f\n", ms(t.sending, t.received),
                ms(t.received, t.checked), ms(t.checked, t.reaped));
    // The upload starts when the checks are done, or (overlapped) when the window is ready.
    const long long uploadStart = std::max<long long>(t.reaped, ready);
    std::printf("upload_ms=%.2f\nupload_call_ms=%.2f\nfirst_frame_ms=%.2f\nread_back_ms=%.2f\n",
                ms(uploadStart, uploaded), ms(uploadStart, uploadCalled), ms(uploaded, firstFrame),
                ms(firstFrame, readBack));
    std::printf("load_ms=%.2f\nfirst_frame_ns=%lld\nread_back_ns=%lld\n", ms(t.spawned, firstFrame),
                firstFrame, readBack);
    std::printf("arrays_mib=%.2f\nimporter_peak_mib=%.1f\nbase_peak_mib=%.1f\n", arraysMiB,
                static_cast<double>(t.importerPeakKiB) / 1024, static_cast<double>(baseKiB) / 1024);
    // Read before the frame comparison, so its vectors and draws are not in the figure; the pixels
    // read back above are.
    std::printf("viewer_peak_mib=%.1f\n", static_cast<double>(statusKiB("VmHWM:")) / 1024);

    if (frames) {
        // The bare draw: the same program, vertex array and fit, set once; each frame only
        // clears, draws the elements and swaps.
        const ModelBuffers& m = currentModel();
        // The translation is the right-hand factor, so a point is centred first and scaled after:
        // with centre x = 2 and scale 0.5, x = 4 becomes 1.
        const Mat4 fit = multiply(scale(m.scale, m.scale, m.scale),
                                  translate(-m.centre.x, -m.centre.y, -m.centre.z));
        const auto bare = [&]() {
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            // The null pointer is an offset of 0 into the index buffer that the bound vertex array
            // holds, so setUpBare must have run first.
            glDrawElements(GL_TRIANGLES, m.indexCount, GL_UNSIGNED_INT, nullptr);
        };
        // Runs before each bare block, outside the timed frames, because the renderFrame block
        // before it may leave another vertex array or matrix in place. It binds no program: the
        // uniforms go to the one already current.
        const auto setUpBare = [&]() {
            glBindVertexArray(m.vertexArray);
            glUniformMatrix4fv(uniforms.model, 1, GL_FALSE, fit.m);
            const Mat3 normal = normalMatrixOf(fit);
            // GL_TRUE has GL transpose the matrix as it reads it, since normal.m is laid out row
            // by row; fit.m above is already in column order.
            glUniformMatrix3fv(uniforms.normMat, 1, GL_TRUE, normal.m);
        };
        std::vector<double> real, plain, discard, ratios;
        // Five untimed frames of each kind first, so that first-use costs stay out of the blocks.
        timeFrames(renderFrame, window, 5, &discard);
        setUpBare();
        timeFrames(bare, window, 5, &discard);
        for (int i = 0; i < kAlternations; ++i) {
            std::vector<double> realBlock, bareBlock;
            timeFrames(renderFrame, window, kFramesPerBlock, &realBlock);
            setUpBare();
            timeFrames(bare, window, kFramesPerBlock, &bareBlock);
            // Each ratio pairs two neighbouring blocks, so a load that drifts over the run weighs
            // on both halves alike. Block medians of 1200 and 1000 us give 1.2.
            ratios.push_back(median(realBlock) / median(bareBlock));
            real.insert(real.end(), realBlock.begin(), realBlock.end());
            plain.insert(plain.end(), bareBlock.begin(), bareBlock.end());
        }
        // frame_ratio is the median of the block ratios and need not equal frame_us /
        // bare_frame_us, which come from all the frames pooled.
        std::printf("frame_us=%.0f\nbare_frame_us=%.0f\nframe_ratio=%.3f\n", median(real),
                    median(plain), median(ratios));
    }
    // Comes before the window is destroyed: its GL context goes with it, and GL objects can be
    // deleted only while a context is current.
    clearModel();
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}

// Each report must hold `key`. frame_us and its companions are printed by the first run only, so
// main reads them from that report instead.
double medianOf(const std::vector<Report>& reports, const std::string& key) {
    std::vector<double> values;
    values.reserve(reports.size());
    for (const Report& r : reports) values.push_back(r.at(key));
    return median(values);
}

}  // namespace

// The same executable plays three parts: the importer's child, one measured load (--once), and the
// driver that spawns those loads and prints the table. The child check has to come first, before
// its arguments could be taken for a file name.
int main(int argc, char** argv) {
    // Its own importer and image decoder, as the viewer is (/proc/self/exe).
    if (int status = 0; runChildMode(argc, argv, &status)) return status;
    if (argc >= 3 && std::strcmp(argv[1], "--once") == 0) {
        bool frames = false, overlapped = false;
        for (int i = 3; i < argc; ++i) {
            // Flags may come in either order, and one that matches neither is ignored; the driver
            // relies on this when it passes --no-frames.
            frames = frames || std::strcmp(argv[i], "--frames") == 0;
            overlapped = overlapped || std::strcmp(argv[i], "--overlapped") == 0;
        }
        return once(argv[2], frames, overlapped);
    }
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: model_load FILE [RUNS [VIEWER]]\n");
        return 2;
    }
    const std::string file = argv[1];
    const int runs = argc >= 3 ? std::atoi(argv[2]) : 5;
    const std::string viewer = argc == 4 ? argv[3] : "";
    struct stat info {};
    if (stat(file.c_str(), &info) != 0) {
        std::fprintf(stderr, "model_load: writing the 1,000,000-triangle sphere to %s\n",
                     file.c_str());
        // The 1,000,000 triangles come from 2 * 1000 * (501 - 1). A file that already exists is
        // measured as it is.
        writePly(file, uvSphere({0, 0, 0}, 1, 501, 1000), true);
    }
    const std::string self = "/proc/self/exe";
    char exe[4096];
    // readlink writes no terminating zero, so one byte is held back for the one added below.
    const ssize_t n = readlink(self.c_str(), exe, sizeof exe - 1);
    if (n <= 0) return 1;
    exe[n] = '\0';

    // Runs of the two orders and of f3d (when it is there: exec to the PNG written, which it
    // exits after) taken in turn, so that all see the same load on the machine.
    const std::string png = file + ".f3d.png";
    const std::string shot = file + ".mirrowen.png";
    // Taken as installed until a run fails; after that it is not tried again.
    bool f3d = true;
    std::vector<double> f3dWall, f3dPeak, shotWall, shotPeak;
    std::vector<Report> loads, overlappedLoads;
    std::vector<double> execToFrame, execToReadBack, overlappedToFrame, overlappedToReadBack;
    // Milliseconds from the spawn, read in this process, to a moment logged by the child: a spawn
    // at 5,000,000,000 ns and a frame at 5,420,000,000 ns give 420. This includes the exec and
    // linking that the child cannot time itself.
    const auto since = [](const Report& report, const char* key, const Run& r) {
        return static_cast<double>(static_cast<long long>(report.at(key)) - r.spawnedNs) / 1e6;
    };
    for (int i = 0; i < runs; ++i) {
        // Only the first run compares frames, which it does after its load figures are taken, so
        // those stay comparable with the other runs'.
        Run r = run({exe, "--once", file, i == 0 ? "--frames" : "--no-frames"});
        Run o = run({exe, "--once", file, "--overlapped"});
        if (!r.ok || !o.ok) {
            std::fprintf(stderr, "model_load: the measured load failed\n");
            return 1;
        }
        loads.push_back(parse(r.output));
        overlappedLoads.push_back(parse(o.output));
        execToFrame.push_back(since(loads.back(), "first_frame_ns", r));
        execToReadBack.push_back(since(loads.back(), "read_back_ns", r));
        overlappedToFrame.push_back(since(overlappedLoads.back(), "first_frame_ns", o));
        overlappedToReadBack.push_back(since(overlappedLoads.back(), "read_back_ns", o));
        if (!viewer.empty()) {
            const Run screenshot = run({viewer, file, "--screenshot", shot});
            if (!screenshot.ok) {
                std::fprintf(stderr, "model_load: %s --screenshot failed\n", viewer.c_str());
                return 1;
            }
            shotWall.push_back(screenshot.wallMs);
            shotPeak.push_back(screenshot.peakMiB);
        }
        if (f3d) {
            const Run peer =
                run({"f3d", "--output=" + png, "--resolution=1024,786", "--quiet", file});
            f3d = peer.ok;
            f3dWall.push_back(peer.wallMs);
            f3dPeak.push_back(peer.peakMiB);
        }
    }
    std::remove(png.c_str());
    std::remove(shot.c_str());
    // A failed run's time was added as well, so one failure drops f3d's times altogether. The
    // empty f3dWall then guards the rows below, f3dPeak's included.
    if (!f3d) f3dWall.clear();

    const double load = medianOf(loads, "load_ms");
    std::printf("| figure | median of %d runs |\n|---|---|\n", runs);
    // Five characters keep two decimals below 100 (57.22) and one from there on (157.2), cut off
    // rather than rounded.
    std::printf("| triangles, vertices after the join, arrays sent | 1,000,000, %s MiB |\n",
                std::to_string(medianOf(loads, "arrays_mib")).substr(0, 5).c_str());
    // The second column must match a key printed by once(), where the step is measured.
    const char* steps[][2] = {
        {"spawn (posix_spawn to the importer's first instruction: exec, linking)", "spawn_ms"},
        {"parse (the importer's own PLY and STL reader, else assimp)", "parse_ms"},
        {"fit, normals at 60 degrees, each position's corners joined, tangents (all cores)",
         "normals_ms"},
        {"join of unshared vertices with normals (meshopt_generateVertexRemap; none here)",
         "join_ms"},
        {"transfer (pipe, vmsplice, read straight into the mapped buffers)", "transfer_ms"},
        {"checks (every count, index, value; the bounds)", "checks_ms"},
        {"reap (the importer's exit status, while it ends)", "reap_ms"},
        {"upload (the mapped buffers unmapped, the vertex array made, finished)", "upload_ms"},
        {"first frame (drawn and finished)", "first_frame_ms"},
    };
    for (const auto& step : steps) {
        const double value = medianOf(loads, step[1]);
        // Each step's median is taken on its own, and so is the load's, so the shares need not add
        // up to 100 %.
        std::printf("| %s | %.1f ms (%.1f %%) |\n", step[0], value, 100 * value / load);
    }
    std::printf("| load: spawn to first frame | %.1f ms |\n", load);
    std::printf("| transfer and checks, share of the load | %.1f %% |\n",
                100 * (medianOf(loads, "transfer_ms") + medianOf(loads, "checks_ms")) / load);
    std::printf(
        "| exec to the first frame: window, shaders and walls first, then the load | %.1f ms |\n",
        median(execToFrame));
    std::printf(
        "| exec to the frame read back, the same order (--screenshot would then encode) | %.1f ms "
        "|\n",
        median(execToReadBack));
    std::printf("| exec to the first frame, the importer started before the window | %.1f ms |\n",
                median(overlappedToFrame));
    std::printf("| exec to the frame read back, the same order | %.1f ms |\n",
                median(overlappedToReadBack));
    const double viewerPeak = medianOf(loads, "viewer_peak_mib");
    std::printf("| peak resident memory: viewer / importer | %.1f / %.1f MiB |\n", viewerPeak,
                medianOf(loads, "importer_peak_mib"));
    std::printf("| the viewer's peak before the load (window, shaders, walls) | %.1f MiB |\n",
                medianOf(loads, "base_peak_mib"));
    // Holds values only when VIEWER was given.
    if (!shotWall.empty()) {
        std::printf(
            "| `mirrowen FILE --screenshot`: exec to PNG written and exit / the viewer's"
            " peak memory | %.1f ms / %.1f MiB |\n",
            median(shotWall), median(shotPeak));
    }
    if (!f3dWall.empty()) {
        std::printf("| f3d --output: exec to PNG written / peak memory | %.1f ms / %.1f MiB |\n",
                    median(f3dWall), median(f3dPeak));
        if (!shotWall.empty()) {
            std::printf(
                "| `mirrowen --screenshot` / f3d --output: time, peak memory | %.2f, %.2f |\n",
                median(shotWall) / median(f3dWall), median(shotPeak) / median(f3dPeak));
        }
        // f3d's time includes encoding and writing its PNG, while the viewer's stops once the
        // pixels are read back. Below 1 the viewer took less time.
        std::printf(
            "| viewer exec-to-read-back / f3d exec-to-PNG: in turn, overlapped | %.2f, %.2f |\n",
            median(execToReadBack) / median(f3dWall),
            median(overlappedToReadBack) / median(f3dWall));
        std::printf("| viewer peak / f3d peak | %.2f |\n", viewerPeak / median(f3dPeak));
    } else {
        std::printf("| f3d | not installed, or it failed |\n");
    }
    // The only report with frame figures, as only run 0 was given --frames.
    const Report& first = loads.front();
    std::printf(
        "| frame with the model / bare draw of the same buffers (one run, %d x %d frames) | "
        "%.0f / %.0f us, ratio of medians %.3f, median of block ratios %.3f |\n",
        kAlternations, kFramesPerBlock, first.at("frame_us"), first.at("bare_frame_us"),
        first.at("frame_us") / first.at("bare_frame_us"), first.at("frame_ratio"));
    return 0;
}

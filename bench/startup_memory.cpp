// Start-up time and memory of the viewer against the bare window program, each run as its
// own process with the frame probe preloaded. Prints Markdown table rows.
// Usage: startup_memory VIEWER BARE PROBE [SOAK_FRAMES]
#include "frame_probe.hpp"
#include "median.hpp"
#include "monotonic.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

// POSIX has the program declare environ itself; glibc declares it too, under _GNU_SOURCE.
extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace {

constexpr int kStartRuns = 9;

// One report line of the probe: its fields by name.
using Report = std::map<std::string, long long>;

// Runs `binary` with the probe until the last of `frames` swaps; returns the probe's
// reports, with "spawn_ns" added to each: the time just before the process was started.
std::vector<Report> probe(const std::string& binary, const std::string& probeLibrary,
                          const std::string& frames) {
    char outPath[] = "/tmp/mirrowen-probe-XXXXXX";
    const int fd = mkstemp(outPath);
    if (fd < 0) return {};
    close(fd);
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    env.push_back("LD_PRELOAD=" + probeLibrary);
    env.push_back("MIRROWEN_PROBE_FRAMES=" + frames);
    env.push_back(std::string("MIRROWEN_PROBE_OUT=") + outPath);
    // The viewer's pace lifted: start-up and memory per frame do not depend on it, and
    // 100,000 frames at 60 Hz would take half an hour.
    env.emplace_back(kUnpaced);
    std::vector<char*> envp;
    envp.reserve(env.size() + 1);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = binary;
    // A frame every refresh: the viewer otherwise draws only when its picture changes.
    std::string continuous = "--continuous";
    char* argv[] = {program.data(), continuous.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The viewer's instructions would mix with the figures.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const long long spawnNs = monotonicNs();
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (failed == 0) waitpid(pid, &status, 0);

    std::vector<Report> reports;
    std::ifstream in(outPath);
    for (std::string line; std::getline(in, line);) {
        Report r{{"spawn_ns", spawnNs}};
        std::istringstream fields(line);
        for (std::string field; fields >> field;) {
            const std::size_t eq = field.find('=');
            r[field.substr(0, eq)] = std::atoll(field.c_str() + eq + 1);
        }
        reports.push_back(r);
    }
    std::remove(outPath);
    if (failed != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "startup_memory: %s did not run to its end\n", binary.c_str());
        return {};
    }
    return reports;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: startup_memory VIEWER BARE PROBE [SOAK_FRAMES]\n");
        return 2;
    }
    const std::string viewer = argv[1], bare = argv[2], probeLibrary = argv[3];
    const std::string soak = argc > 4 ? argv[4] : "100000";

    // Start-up: process start to the first swapped frame, the two programs in turn.
    std::vector<double> viewerMs, bareMs;
    for (int i = 0; i < kStartRuns; ++i) {
        for (const std::string* binary : {&viewer, &bare}) {
            const std::vector<Report> r = probe(*binary, probeLibrary, "1");
            if (r.size() != 1) return 1;
            (binary == &viewer ? viewerMs : bareMs)
                .push_back(static_cast<double>(r[0].at("t_ns") - r[0].at("spawn_ns")) / 1e6);
        }
    }
    const double v = median(viewerMs), b = median(bareMs);
    std::printf("| start-up to the first frame, median of %d | %.1f ms | %.1f ms | %.3f |\n",
                kStartRuns, v, b, v / b);

    // Memory: peak resident set after 1,000 frames, then whether anything grows by the soak.
    const std::vector<Report> bareRun = probe(bare, probeLibrary, "1000");
    const std::vector<Report> viewerRun = probe(viewer, probeLibrary, "1000,10000," + soak);
    if (bareRun.size() != 1 || viewerRun.size() != 3) return 1;
    const Report &at1000 = viewerRun[0], &at10000 = viewerRun[1], &atSoak = viewerRun[2];
    std::printf("| peak resident memory after 1,000 frames | %lld KiB | %lld KiB | %.3f |\n",
                at1000.at("hwm_kb"), bareRun[0].at("hwm_kb"),
                static_cast<double>(at1000.at("hwm_kb")) /
                    static_cast<double>(bareRun[0].at("hwm_kb")));
    std::printf("| viewer resident memory after 1,000 / 10,000 / %s frames | %lld / %lld / %lld KiB"
                " | | %+lld KiB after 10,000 |\n",
                soak.c_str(), at1000.at("rss_kb"), at10000.at("rss_kb"), atSoak.at("rss_kb"),
                atSoak.at("rss_kb") - at10000.at("rss_kb"));
    const double frames = static_cast<double>(atSoak.at("frames") - at1000.at("frames"));
    std::printf("| viewer's own heap allocations per frame (operator new) | %.3f | | |\n",
                static_cast<double>(atSoak.at("own_news") - at1000.at("own_news")) / frames);
    return 0;
}

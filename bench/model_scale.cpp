// Models of every size and the formats of scanned models: `mirrowen FILE --screenshot`
// beside f3d --output on the 1,000,000-triangle sphere as binary PLY, binary STL and OBJ, in
// turn; the import's growth from 10,000 to 4,000,000 triangles; a 10,000,000-triangle PLY
// under the default limits; and the 160,000-triangle cone without normals. Prints Markdown.
// Usage: model_scale DIR VIEWER [RUNS]   (writes its models into DIR once)
//        model_scale --import FILE       one import, its figures as key=value
#include "import/child.hpp"
#include "import/import.hpp"
#include "support/model_files.hpp"

#include "median.hpp"
#include "monotonic.hpp"
#include "runs.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

bool exists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

// A UV sphere of `stacks` bands and `slices` segments as binary PLY, positions and
// triangles, written as it is made: 2 * slices * (stacks - 1) triangles, with no mesh in
// memory (the 10,000,000-triangle one would take gigabytes as a PolygonMesh).
void writeSpherePly(const std::string& path, int stacks, int slices) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return;
    const long long positions = 2 + static_cast<long long>(slices) * (stacks - 1);
    const long long triangles = 2LL * slices * (stacks - 1);
    std::fprintf(out,
                 "ply\nformat binary_little_endian 1.0\nelement vertex %lld\nproperty float x\n"
                 "property float y\nproperty float z\nelement face %lld\n"
                 "property list uchar int vertex_indices\nend_header\n",
                 positions, triangles);
    const double pi = std::acos(-1.0);
    const auto point = [&](double x, double y, double z) {
        const float p[3] = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
        std::fwrite(p, sizeof p, 1, out);
    };
    point(0, 1, 0);
    for (int s = 1; s < stacks; ++s) {
        const double polar = pi * s / stacks;
        for (int k = 0; k < slices; ++k) {
            const double around = 2 * pi * k / slices;
            point(std::sin(polar) * std::sin(around), std::cos(polar),
                  std::sin(polar) * std::cos(around));
        }
    }
    point(0, -1, 0);
    const auto ring = [&](int s, int k) { return 1 + (s - 1) * slices + k % slices; };
    const auto face = [&](int a, int b, int c) {
        const unsigned char three = 3;
        const int corners[3] = {a, b, c};
        std::fwrite(&three, 1, 1, out);
        std::fwrite(corners, sizeof corners, 1, out);
    };
    const int south = static_cast<int>(positions - 1);
    for (int k = 0; k < slices; ++k) {
        face(0, ring(1, k), ring(1, k + 1));
        for (int s = 1; s + 1 < stacks; ++s) {
            face(ring(s, k), ring(s + 1, k), ring(s + 1, k + 1));
            face(ring(s, k), ring(s + 1, k + 1), ring(s, k + 1));
        }
        face(ring(stacks - 1, k), south, ring(stacks - 1, k + 1));
    }
    std::fclose(out);
}

// The sphere of about `triangles` triangles: b bands of 2 b segments, 4 b^2 triangles.
std::string sphereOf(const std::string& dir, long long triangles) {
    std::string path = dir + "/sphere-" + std::to_string(triangles) + ".ply";
    const int bands = static_cast<int>(std::lround(std::sqrt(static_cast<double>(triangles) / 4)));
    if (!exists(path)) writeSpherePly(path, bands + 1, 2 * bands);
    return path;
}

// One import through the viewer's own API, its importer as the viewer starts it, the default
// limits: spawn to the arrays checked and the importer reaped; and the importer's peak.
struct Import {
    bool ok = false;
    double ms = 0;
    double importerMiB = 0;
    std::size_t triangles = 0;
    std::string whyNot;
};

// The import itself, in a process of its own (model_scale --import FILE), which prints its
// figures: wait4's ru_maxrss of a child counts the high-water mark of its parent's memory
// at the spawn, and this process's would be that of the largest model it had held.
int importHere(const std::string& file) {
    ModelMesh mesh;
    std::string whyNot;
    const long long start = monotonicNs();
    const bool ok = importModel(file, ImportLimits(), &mesh, &whyNot);
    const double ms = static_cast<double>(monotonicNs() - start) / 1e6;
    if (!ok) {
        std::printf("why=%s\n", whyNot.c_str());
        return 1;
    }
    std::printf("ms=%.3f\nimporter_kib=%ld\ntriangles=%zu\n", ms, mesh.times.importerPeakKiB,
                mesh.indexCount / 3);
    return 0;
}

Import importOnce(const std::string& file) {
    const Run r = run({"/proc/self/exe", "--import", file});
    Import result;
    result.ok = r.ok;
    const Report report = parse(r.output);
    if (!r.ok) {
        const std::size_t why = r.output.find("why=");
        result.whyNot = why == std::string::npos ? "the import failed" : r.output.substr(why + 4);
        return result;
    }
    result.ms = report.at("ms");
    result.importerMiB = report.at("importer_kib") / 1024;
    result.triangles = static_cast<std::size_t>(report.at("triangles"));
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    // Its own importer, as the viewer is (/proc/self/exe).
    if (int status = 0; runChildMode(argc, argv, &status)) return status;
    if (argc == 3 && std::string(argv[1]) == "--import") return importHere(argv[2]);
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: model_scale DIR VIEWER [RUNS]\n");
        return 2;
    }
    const std::string dir = argv[1], viewer = argv[2];
    const int runs = argc == 4 ? std::atoi(argv[3]) : 5;

    // The formats, each file beside f3d's, in turn.
    struct Format {
        const char* name;
        std::string path;
    };
    const Format formats[] = {{"binary PLY", dir + "/sphere-1m.ply"},
                              {"binary STL", dir + "/sphere-1m.stl"},
                              {"OBJ", dir + "/sphere-1m.obj"}};
    if (!exists(formats[2].path)) {
        // Made and written in a child process: wait4's peak of a child counts this
        // process's high-water mark at the spawn, which the sphere's arrays would raise for
        // every run measured after them, freed or not.
        const pid_t writer = fork();
        if (writer == 0) {
            const PolygonMesh sphere = uvSphere({0, 0, 0}, 1, 501, 1000);
            writePly(formats[0].path, sphere, true);
            writeStl(formats[1].path, sphere, true);
            writeObj(formats[2].path, sphere);
            std::fflush(nullptr);
            _exit(0);
        }
        int status = 0;
        if (writer < 0 || waitpid(writer, &status, 0) != writer || status != 0) {
            std::fprintf(stderr, "model_scale: the models cannot be written into %s\n",
                         dir.c_str());
            return 1;
        }
    }
    // wait4's peak of the viewer is the larger of its own and its importer's; the importer's
    // alone comes from an import of the same file, as the viewer starts it.
    std::printf(
        "| 1,000,000 triangles | `mirrowen FILE --screenshot`: time, peak | its importer's peak "
        "| f3d --output: time, peak | ratios: time, peak |\n");
    std::printf("|---|---|---|---|---|\n");
    const std::string png = dir + "/shot.png";
    for (const Format& format : formats) {
        std::vector<double> wall, peak, importerPeak, peerWall, peerPeak;
        bool peer = true;
        for (int i = 0; i < runs; ++i) {
            const Run ours = run({viewer, format.path, "--screenshot", png});
            if (!ours.ok) {
                std::fprintf(stderr, "model_scale: %s --screenshot failed\n", format.path.c_str());
                return 1;
            }
            wall.push_back(ours.wallMs);
            peak.push_back(ours.peakMiB);
            if (peer) {
                const Run theirs = run(
                    {"f3d", "--output=" + png, "--resolution=1024,786", "--quiet", format.path});
                peer = theirs.ok;
                peerWall.push_back(theirs.wallMs);
                peerPeak.push_back(theirs.peakMiB);
            }
            importerPeak.push_back(importOnce(format.path).importerMiB);
        }
        if (peer) {
            std::printf("| %s | %.0f ms, %.1f MiB | %.1f MiB | %.0f ms, %.1f MiB | %.2f, %.2f |\n",
                        format.name, median(wall), median(peak), median(importerPeak),
                        median(peerWall), median(peerPeak), median(wall) / median(peerWall),
                        median(peak) / median(peerPeak));
        } else {
            std::printf(
                "| %s | %.0f ms, %.1f MiB | %.1f MiB | f3d not installed, or it failed | |\n",
                format.name, median(wall), median(peak), median(importerPeak));
        }
    }
    std::remove(png.c_str());

    // The growth: each size imported `runs` times, in turn with the others.
    std::printf(
        "\n| triangles | import, spawn to checked | per triangle | the importer's peak |\n");
    std::printf("|---|---|---|---|\n");
    const long long sizes[] = {10000, 40000, 160000, 640000, 1000000, 2000000, 4000000};
    std::vector<std::string> paths;
    for (const long long size : sizes) paths.push_back(sphereOf(dir, size));
    std::vector<std::vector<double>> times(paths.size()), peaks(paths.size());
    std::vector<std::size_t> counts(paths.size());
    for (int i = 0; i < runs; ++i) {
        for (std::size_t s = 0; s < paths.size(); ++s) {
            const Import import = importOnce(paths[s]);
            if (!import.ok) {
                std::fprintf(stderr, "model_scale: %s: %s\n", paths[s].c_str(),
                             import.whyNot.c_str());
                return 1;
            }
            times[s].push_back(import.ms);
            peaks[s].push_back(import.importerMiB);
            counts[s] = import.triangles;
        }
    }
    for (std::size_t s = 0; s < paths.size(); ++s) {
        const double ms = median(times[s]);
        std::printf("| %zu | %.1f ms | %.0f ns | %.1f MiB |\n", counts[s], ms,
                    ms * 1e6 / static_cast<double>(counts[s]), median(peaks[s]));
    }

    // The largest: the viewer, the default limits.
    const std::string huge = sphereOf(dir, 10000000);
    const Run hugeShot = run({viewer, huge, "--screenshot", png});
    const Import hugeImport = importOnce(huge);
    std::printf(
        "\n| 10,000,000 triangles, the default limits | `--screenshot` | import | importer's peak "
        "|\n");
    std::printf("|---|---|---|---|\n");
    std::printf("| %s | %.0f ms, %.1f MiB | %.0f ms | %.1f MiB |\n",
                hugeShot.ok && hugeImport.ok ? "loads" : "fails", hugeShot.wallMs, hugeShot.peakMiB,
                hugeImport.ms, hugeImport.importerMiB);
    std::remove(png.c_str());

    // The cone: 80,000 triangles meet at its apex, and 80,000 at the centre of its base.
    const std::string conePath = dir + "/cone-160000.ply";
    if (!exists(conePath)) writePly(conePath, cone(80000), true);
    std::vector<double> coneTimes;
    coneTimes.reserve(static_cast<std::size_t>(runs));
    for (int i = 0; i < runs; ++i) coneTimes.push_back(importOnce(conePath).ms);
    std::printf(
        "\n| the 160,000-triangle cone without normals | import, median of %d |\n|---|---|\n",
        runs);
    std::printf("| 80,000 triangles at its apex | %.1f ms |\n", median(coneTimes));
    return 0;
}

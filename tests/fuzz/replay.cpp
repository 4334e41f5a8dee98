// Replays a fuzz corpus once through the four fuzz entry points: the test models and test
// images (written afresh), what the real importer and image decoder send for each of them
// (whole, and cut short), and the files in the directories given, so that every input the
// fuzzers found stays fixed. Exits 0 when nothing crashed.
#include "fuzz/fuzz_targets.hpp"
#include "import/image_decoder.hpp"
#include "import/importer.hpp"
#include "support/files.hpp"
#include "support/image_files.hpp"
#include "support/model_files.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

// POSIX has the program declare environ itself; glibc declares it too, under _GNU_SOURCE.
extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace {

// A child mode's standard output for a file, as the viewer reads it; empty on failure.
std::string childOutput(const std::string& importer, const char* mode, const std::string& file,
                        const std::string& outputFile) {
    std::string args[] = {importer, mode, "0", "0", file};
    char* argv[] = {args[0].data(), args[1].data(), args[2].data(),
                    args[3].data(), args[4].data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) return {};
    waitpid(pid, nullptr, 0);
    return fileBytes(outputFile);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: fuzz_replay IMPORTER [CORPUS_DIRECTORY...]\n");
        return 2;
    }
    setUpModelFuzzing(argv[1]);
    ScratchDirectory seeds("mirrowen-fuzz-seeds");
    std::vector<std::string> inputs = writeTestModels(seeds.path());
    for (const std::string& image : writeTestImages(seeds.path())) inputs.push_back(image);
    for (int i = 2; i < argc; ++i) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(argv[i], error)) {
            if (entry.is_regular_file()) inputs.push_back(entry.path().string());
        }
        if (error) {
            std::fprintf(stderr, "fuzz_replay: %s: %s\n", argv[i], error.message().c_str());
            return 1;
        }
    }
    std::size_t streams = 0;
    for (const std::string& input : inputs) {
        const std::string bytes = fileBytes(input);
        const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
        fuzzImporterOutput(data, bytes.size());
        fuzzScanFile(data, bytes.size());
        fuzzModelFile(data, bytes.size());
        fuzzImageFile(data, bytes.size());
        // What the importer and the decoder make of it goes to the readers whole and cut
        // short, where their checks of frames and counts have something to refuse.
        for (const char* mode : {kImporterArgument, kImageDecoderArgument}) {
            const std::string stream = childOutput(argv[1], mode, input, seeds.file("stream"));
            for (const std::size_t size :
                 {stream.size(), stream.size() / 2, stream.size() - 1, std::size_t{20}}) {
                if (stream.empty() || size > stream.size()) continue;
                fuzzImporterOutput(reinterpret_cast<const std::uint8_t*>(stream.data()), size);
                ++streams;
            }
        }
    }
    std::printf("replayed %zu inputs through the four fuzz targets, and %zu child streams\n",
                inputs.size(), streams);
    return 0;
}

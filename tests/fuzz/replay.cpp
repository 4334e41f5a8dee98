// Replays a fuzz corpus once through both fuzz entry points: the test models (written
// afresh), what the real importer sends for each of them (whole, and cut short), and the
// files in the directories given, so that every input the fuzzers found stays fixed. Exits
// 0 when nothing crashed.
#include "fuzz/fuzz_targets.hpp"
#include "import/importer.hpp"
#include "support/files.hpp"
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

// The importer's standard output for a model, as the viewer reads it; empty on failure.
std::string importerOutput(const std::string& importer, const std::string& model,
                           const std::string& outputFile) {
    std::string args[] = {importer, kImporterArgument, "0", "0", model};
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
        fuzzModelFile(data, bytes.size());
        // What the importer makes of it goes to the reader whole and cut short, where the
        // reader's checks of frames and counts have something to refuse.
        const std::string stream = importerOutput(argv[1], input, seeds.file("stream"));
        for (const std::size_t size :
             {stream.size(), stream.size() / 2, stream.size() - 1, std::size_t{20}}) {
            if (stream.empty() || size > stream.size()) continue;
            fuzzImporterOutput(reinterpret_cast<const std::uint8_t*>(stream.data()), size);
            ++streams;
        }
    }
    std::printf("replayed %zu inputs through both fuzz targets, and %zu importer streams\n",
                inputs.size(), streams);
    return 0;
}

// Replays a fuzz corpus once through both fuzz entry points: the test models (written
// afresh) and the files in the directories given, so that every input the fuzzers found
// stays fixed. Exits 0 when nothing crashed.
#include "fuzz/fuzz_targets.hpp"
#include "support/files.hpp"
#include "support/model_files.hpp"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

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
    }
    for (const std::string& input : inputs) {
        const std::string bytes = fileBytes(input);
        const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
        fuzzImporterOutput(data, bytes.size());
        fuzzModelFile(data, bytes.size());
    }
    std::printf("replayed %zu inputs through both fuzz targets\n", inputs.size());
    return 0;
}

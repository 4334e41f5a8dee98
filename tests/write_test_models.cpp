// Writes the test models and bad files into a directory, one path a line on stdout: the
// fuzzers' seed corpus.
#include "support/model_files.hpp"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_test_models DIRECTORY\n");
        return 2;
    }
    for (const std::string& path : writeTestModels(argv[1])) std::printf("%s\n", path.c_str());
    return 0;
}

// Writes the test models and bad files into a directory, or with "images" the test images
// and bad image files, one path a line on stdout: the fuzzers' seed corpus.
#include "support/image_files.hpp"
#include "support/model_files.hpp"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    const bool images = argc == 3 && std::strcmp(argv[2], "images") == 0;
    if (argc != 2 && !images) {
        std::fprintf(stderr, "usage: write_test_models DIRECTORY [images]\n");
        return 2;
    }
    for (const std::string& path : images ? writeTestImages(argv[1]) : writeTestModels(argv[1]))
        std::printf("%s\n", path.c_str());
    return 0;
}

// Reading a whole file as bytes, for comparing what the viewer reads or is given.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

// Every byte of the file, in binary mode; empty when it cannot be read.
inline std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

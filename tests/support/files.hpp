// Whole files as bytes: reading what the viewer reads or is given, and writing what it reads.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

// Every byte of the file, in binary mode; empty when it cannot be read.
inline std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes the bytes over the file where it stands, truncating it first, as an editor's save
// in place does; creates the file when it is missing.
inline void writeFileInPlace(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The fuzzers' entry points, shared by the libFuzzer targets and the corpus replay that
// the test suite runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The viewer's readers and checks on arbitrary bytes as the importer's output, and as the
// image decoder's. Crashes, leaks or hangs are the only failures.
void fuzzImporterOutput(const std::uint8_t* data, std::size_t size);

// The bytes as a PLY file (when they start with "ply") or an STL file, read in this process
// by the importer's own reader and, where it reads them, built into the arrays the importer
// sends (fit, normals, joins). Crashes, leaks or hangs, and an index past the vertices built,
// are the failures.
void fuzzScanFile(const std::uint8_t* data, std::size_t size);

// The whole path: the bytes as a model file (named by what they start with: .ply, .stl,
// .off, .gltf, .glb, else .obj), imported by the real importer in a child process, down to
// checked arrays. A crash of the importer, in assimp or anywhere, is contained and no
// failure; an importer that exits with a status but no reason broke its own protocol, and
// that is one: abort().
void fuzzModelFile(const std::uint8_t* data, std::size_t size);

// The bytes as an image file, decoded by the real image decoder in a child process, down to
// the checked image. A crash of the decoder is contained and no failure; a decoder that
// exits with a status but no reason broke its own protocol, and that is one: abort().
void fuzzImageFile(const std::uint8_t* data, std::size_t size);

// The importer the whole-path fuzzers start (the built mirrowen), and its scratch
// directory, made once. When `findings` names a directory, each input whose importer
// crashed goes there with the sanitizer's report, if there is one, for review.
void setUpModelFuzzing(const std::string& importer, const std::string& findings = "");

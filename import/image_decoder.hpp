// The image decoder: stb_image, run only in a child process (the viewer's own executable in
// image mode, or the importer for a model's textures), never in the viewer itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The hidden first argument that starts image mode; the arguments after it are those of
// import mode (import/child.hpp): the address-space limit, the CPU-time limit, the file.
constexpr const char* kImageDecoderArgument = "--mirrowen-image-child";

// Whether the command line asks for image mode. One of main's first questions.
bool isImageDecoderCall(int argc, char** argv);

// Image mode: sets its limits, decodes the file and writes the image stream
// (import/frames.hpp) on standard output. Returns the exit status: 0 with an image sent, 1
// with a reason sent, 2 for a command line the viewer never makes.
int runImageDecoder(int argc, char** argv);

// The importer's side, in its own process: decodes an image file, or an image file's bytes
// (a model's embedded image), or assimp's raw BGRA texels (`width` x `height`, rows from
// the top), and sends it as an IMAG frame; or, when it cannot, a NOIM frame (asNoImage) or
// a FAIL frame with the reason. `budget` is what the images may still take, in bytes; an
// image sent comes off it.
struct ImageSource {
    const char* path = nullptr;               // a file, or
    const unsigned char* bytes = nullptr;     // a file's bytes in memory, or
    const std::uint8_t* texels = nullptr;     // raw texels
    std::size_t size = 0;                     // of bytes
    unsigned width = 0, height = 0;           // of texels
};
enum class Sent { image, reason, nothing };  // nothing: the viewer has gone
Sent sendImage(const ImageSource& source, bool asNoImage, std::uint64_t* budget);

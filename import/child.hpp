// What the importer and the image decoder share in their child process: the command line the
// viewer gives them, the limits they set on themselves, the reason they send when they
// cannot go on, and a look at the file before any parser is let at it.
#pragma once

#include "import/frames.hpp"

#include <sys/stat.h>

#include <cstdint>
#include <string>

// The child's standard output, which carries its framed stream (import/frames.hpp).
constexpr int kChildOutput = 1;

// main's first question: when the command line starts import mode (import/importer.hpp) or
// image mode (import/image_decoder.hpp), runs it and returns true with its exit status.
bool runChildMode(int argc, char** argv, int* status);

// The start of either mode, whose command line is: the hidden mode argument, the
// address-space limit in bytes (0: none), the CPU-time limit in seconds (0: none), the file,
// and where the viewer gives lanes (import/frames.hpp), their count, 1 to kMaxLanes.
// Checks it, asks to end with the viewer, and sets the limits. Returns 0 with *file set, or
// the status to exit with: 2 for a command line the viewer never makes, 1 when the viewer
// is gone.
int enterChildMode(int argc, char** argv, const char** file);

// The lanes the viewer gave (none when it gave none), until closeChildLanes closes them.
Lanes childLanes();
void closeChildLanes();

// The address-space limit the child was given, in bytes (0: none), whether or not it could
// set it; what the viewer allows its arrays and images together.
std::uint64_t childMemoryLimit();

// Sends a FAIL frame with the reason (cut to the frame's limit) and returns 1, the status
// to exit with.
int failWith(const std::string& reason);

// "the importer ran out of memory (limit N MiB)", or without the limit when there is none.
std::string outOfMemoryReason();

// Opens the path for reading without waiting (a FIFO opens at once) and checks what stands
// there: a regular file with bytes in it. The open descriptor, its status in *info, or -1
// with the reason in the user's words ("it is a directory", "it is not a regular file", "it
// is empty", or the system's).
int openRegularFile(const char* path, struct stat* info, std::string* whyNot);

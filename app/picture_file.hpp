// Pictures out: the frame just drawn read back from OpenGL and written as an 8-bit RGB PNG.
#pragma once

#include <string>
#include <vector>

// The frame's width x height pixels (the window's back buffer, or the framebuffer object of a
// picture drawn without a display) from the lower-left corner, 3 bytes each (red,
// green, blue), rows from the bottom as OpenGL gives them. Call it after drawing a frame and
// before swapping it. Empty when the size is not positive.
std::vector<unsigned char> readFramePixels(int width, int height);

// Writes the pixels (as readFramePixels gives them) to `path` as a PNG, top row first. The
// PNG goes to a temporary file in the same directory, which is then renamed over `path`, so
// `path` is never seen half-written and stays as it was after a failure. An existing file is
// replaced only when it is a regular file with write permission (checked from its mode bits
// too, so that a read-only file stays even for root); a device or a FIFO gives "not a
// regular file". A symbolic link to a regular file is replaced by the picture, as rename()
// does. False with the reason, in the system's words, in *why.
bool writePngFile(const std::string& path, const std::vector<unsigned char>& pixels, int width,
                  int height, std::string* why);

// The pixels (as readFramePixels gives them) encoded as writePngFile writes them, into
// *png: the same bytes. False with the reason.
bool encodePng(const std::vector<unsigned char>& pixels, int width, int height, std::string* png,
               std::string* why);

// Writes PNG bytes (encodePng's) to `path` as writePngFile writes its picture: through a
// temporary file renamed into place, a regular file replaced only when writable.
bool writeEncodedPngFile(const std::string& path, const std::string& png, std::string* why);

// The same as a new file in the current directory, named mirrowen-YYYYMMDD-HHMMSS.png after
// the local time, or with -2, -3, ... before ".png" when that name is taken. It never
// replaces a file. Its name goes to *path.
bool writeNewPngFile(const std::vector<unsigned char>& pixels, int width, int height,
                     std::string* path, std::string* why);

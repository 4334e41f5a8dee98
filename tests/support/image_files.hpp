// Test images written on the spot in every format the viewer decodes, the four-quadrant
// picture that shows an image's orientation, and the bad image files it must contain.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The four-quadrant picture, as the eye sees the image: top left blue, top right white,
// bottom left red, bottom right green.
constexpr std::uint32_t kTopLeft = 0x0000FF, kTopRight = 0xFFFFFF, kBottomLeft = 0xFF0000,
                        kBottomRight = 0x00FF00;

// 8-bit pixels of `channels` (1 to 4) per pixel, rows from the top as image files hold
// them: each pixel colour(x, y) (0xRRGGBB; gray takes red, alpha is 255).
std::vector<std::uint8_t> pixelsOf(int width, int height, int channels,
                                   std::uint32_t (*colour)(int x, int y, int width, int height));
std::uint32_t quadrantColour(int x, int y, int width, int height);

// PNG files' bytes through libpng: 8 or 16 bits a channel, or a palette (8-bit RGB given).
std::string pngBytes(int width, int height, int channels, const std::vector<std::uint8_t>& rgb,
                     bool sixteenBits = false, bool palette = false);
// The four-quadrant picture as a PNG, RGB, 8 bits.
std::string quadrantPng(int side);

// JPEG, TGA and BMP through stb_image_write (tests only: the viewer never encodes them).
void writeJpeg(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgb);
void writeTga(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgb);
void writeBmp(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgb);
// 8-bit values as floats from 0 to `times`.
std::vector<float> brighter(const std::vector<std::uint8_t>& rgb, float times);
// Radiance HDR, RGB floats, rows from the top, written flat (without run-length coding).
void writeHdr(const std::string& path, int width, int height, const std::vector<float>& rgb);

// An image file in each format the viewer takes, named base + its ending, all of the
// four-quadrant picture at side x side (HDR at 3 times its brightness), and the paths.
struct ImageFile {
    const char* format;  // "PNG gray", ...
    std::string path;
    int channels, bytesPerChannel;  // what the decoder gives
};
std::vector<ImageFile> writeEveryImageFormat(const std::string& directory, int side);

// A bad image file and what the viewer says of it: the whole reason, or its start when it
// ends in "...".
struct BadImage {
    const char* what;
    std::string path;
    const char* reason;
};
// Writes them (a FIFO and a directory among them; the missing file is only named).
std::vector<BadImage> writeBadImages(const std::string& directory);

// Every regular image file of the two lists above, for the fuzzers' seeds.
std::vector<std::string> writeTestImages(const std::string& directory);

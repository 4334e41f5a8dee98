// Reading a PNG the viewer wrote back into a Picture, through libpng's simplified API.
#pragma once

#include "support/picture.hpp"

#include <png.h>

#include <cstring>
#include <string>
#include <vector>

// The picture in the file, row by row from the top; empty when it cannot be read.
inline Picture readPng(const std::string& path) {
    Picture picture;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return picture;
    image.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> rgb(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) == 0) {
        png_image_free(&image);
        return picture;
    }
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    picture.pixels.reserve(rgb.size() / 3);
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
        picture.pixels.push_back((std::uint32_t{rgb[i]} << 16) | (std::uint32_t{rgb[i + 1]} << 8) |
                                 rgb[i + 2]);
    }
    return picture;
}

// What the file's header (its IHDR chunk, which a PNG must start with) says of each pixel:
// bits per channel, and the colour type (2 for RGB without alpha). Both 0 when the file
// does not start as a PNG.
struct PngPixelFormat {
    int bitDepth = 0;
    int colourType = 0;
};
inline PngPixelFormat pngPixelFormat(const std::string& bytes) {
    static const char kStart[] = "\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR";
    if (bytes.size() < 26 || bytes.compare(0, 16, kStart, 16) != 0) return {};
    return {static_cast<unsigned char>(bytes[24]), static_cast<unsigned char>(bytes[25])};
}

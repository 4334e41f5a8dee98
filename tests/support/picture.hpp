// A window's contents as read back from OpenGL or the X server, and what its pixels show.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

// 0xRRGGBB values, row by row from the top.
struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

inline int redOf(std::uint32_t rgb) { return static_cast<int>(rgb >> 16); }
inline int greenOf(std::uint32_t rgb) { return static_cast<int>((rgb >> 8) & 0xFF); }
inline int blueOf(std::uint32_t rgb) { return static_cast<int>(rgb & 0xFF); }

// The clear colour (0, 0.5, 0.9) in 8-bit channels; the driver may round 0.5 and 0.9 either way.
inline bool isBackground(std::uint32_t rgb) {
    return redOf(rgb) == 0 && std::abs(greenOf(rgb) - 128) <= 1 && std::abs(blueOf(rgb) - 230) <= 1;
}

// Red, green and blue equal: what white light on the gray walls gives.
inline bool isGray(std::uint32_t rgb) {
    return redOf(rgb) == greenOf(rgb) && redOf(rgb) == blueOf(rgb);
}

// Whether every pixel of the picture's outermost rows and columns is the clear colour: what it
// shows lies wholly inside the window.
inline bool borderIsBackground(const Picture& picture) {
    for (int x = 0; x < picture.width; ++x) {
        if (!isBackground(picture.at(x, 0)) || !isBackground(picture.at(x, picture.height - 1)))
            return false;
    }
    for (int y = 0; y < picture.height; ++y) {
        if (!isBackground(picture.at(0, y)) || !isBackground(picture.at(picture.width - 1, y)))
            return false;
    }
    return true;
}

// A picture that holds pixels, every one of them the clear colour.
inline bool isAllBackground(const Picture& picture) {
    return !picture.pixels.empty() &&
           std::all_of(picture.pixels.begin(), picture.pixels.end(), isBackground);
}

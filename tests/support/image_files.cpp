// Writing the test images: PNG through libpng, the other formats through stb_image_write,
// and the bad files by hand.
#include "support/image_files.hpp"

#include <png.h>
#include <stb_image_write.h>
#include <zlib.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

// Makes small pictures from a colour function, encodes them in several formats, and puts files
// beside them that a loader should refuse. Pixels start as interleaved 8-bit channels from
// pixelsOf; PNGs are encoded in memory and then written, while stb writes JPEG, TGA and BMP
// straight to their paths. The two table-building functions first list names and paths and then
// create the files, so a table row and the code that writes its file have to be changed together.
// Contents are computed without randomness, so repeated runs start from the same pixels.
void writeAllBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Most significant byte first, as PNG wants it, whatever the machine's order: 100000 is 0x000186A0
// and goes out as 00 01 86 A0.
void append32(std::string* bytes, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes->push_back(static_cast<char>(value >> shift));
}

// A PNG chunk: length, type, data, and the CRC of type and data.
void appendChunk(std::string* png, const char* type, const std::string& data) {
    // The length counts the data alone, so an empty IEND chunk has length 0 although its CRC still
    // covers the four type letters.
    append32(png, static_cast<std::uint32_t>(data.size()));
    const std::string typed = std::string(type, 4) + data;
    png->append(typed);
    append32(png, static_cast<std::uint32_t>(
                      crc32(0, reinterpret_cast<const Bytef*>(typed.data()),
                            static_cast<uInt>(typed.size()))));
}

// Colours that differ from pixel to pixel, so that compressed files stay large enough to
// be cut in their middle.
std::uint32_t noise(int x, int y, int /*width*/, int /*height*/) {
    // Unsigned arithmetic, so the products wrap around in a defined way and the same pixel gets
    // the same colour in each run.
    std::uint32_t h = static_cast<std::uint32_t>(x) * 73856093u ^ static_cast<std::uint32_t>(y) * 19349663u;
    h ^= h >> 13;
    return (h * 2654435761u) & 0xFFFFFF;
}

}  // namespace

std::uint32_t quadrantColour(int x, int y, int width, int height) {
    // Doubling the coordinate avoids a rounded half. At width 16, columns 0 to 7 are left; at
    // width 5, columns 0 to 2 are, so an odd middle column counts as left and a middle row as top.
    const bool left = 2 * x < width, top = 2 * y < height;
    return top ? (left ? kTopLeft : kTopRight) : (left ? kBottomLeft : kBottomRight);
}

// `channels` runs from 1 to 4. The one- and two-channel forms take the colour's red byte as their
// gray, and alpha is 255 wherever there is one.
std::vector<std::uint8_t> pixelsOf(int width, int height, int channels,
                                   std::uint32_t (*colour)(int x, int y, int width, int height)) {
    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(width) * height * channels);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint32_t c = colour(x, y, width, height);
            const std::uint8_t rgba[4] = {static_cast<std::uint8_t>(c >> 16),
                                          static_cast<std::uint8_t>(c >> 8),
                                          static_cast<std::uint8_t>(c), 255};
            if (channels == 1 || channels == 2) {
                out.push_back(rgba[0]);
                if (channels == 2) out.push_back(255);
            } else {
                out.insert(out.end(), rgba, rgba + channels);
            }
        }
    }
    return out;
}

// `rgb` holds `channels` interleaved values a pixel, despite its name. `palette` needs three
// channels and at most 256 distinct colours, because a pixel's index is stored in one byte; it has
// no effect when `sixteenBits` is set.
std::string pngBytes(int width, int height, int channels, const std::vector<std::uint8_t>& rgb,
                     bool sixteenBits, bool palette) {
    png_image image;
    // libpng's simplified interface wants the structure zeroed and its version set before any
    // other use.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    static const png_uint_32 formats[4] = {PNG_FORMAT_GRAY, PNG_FORMAT_GA, PNG_FORMAT_RGB,
                                           PNG_FORMAT_RGBA};
    image.format = formats[channels - 1];
    std::vector<std::uint8_t> data = rgb;
    std::vector<std::uint8_t> colourmap;
    if (sixteenBits) {
        // Each 8-bit value v as the 16-bit v * 257, in the machine's order as libpng takes it.
        image.format |= PNG_FORMAT_FLAG_LINEAR;
        data.clear();
        for (const std::uint8_t v : rgb) {
            // Multiplying by 257 repeats the byte and so stretches the full range: 0 stays 0, 128
            // becomes 0x8080 and 255 becomes 65535.
            const std::uint16_t wide = static_cast<std::uint16_t>(v * 257);
            data.insert(data.end(), reinterpret_cast<const std::uint8_t*>(&wide),
                        reinterpret_cast<const std::uint8_t*>(&wide) + 2);
        }
    } else if (palette) {
        // The distinct RGB colours, and each pixel's index.
        image.format = PNG_FORMAT_RGB_COLORMAP;
        data.clear();
        for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
            std::size_t entry = 0;
            // Looks for the colour among the entries found so far and stops one past the last when
            // it is new. The colour is then appended at exactly that index, so `entry` is right in
            // both cases.
            while (entry < colourmap.size() / 3 &&
                   std::memcmp(&colourmap[3 * entry], &rgb[i], 3) != 0)
                ++entry;
            if (entry == colourmap.size() / 3) colourmap.insert(colourmap.end(), &rgb[i], &rgb[i] + 3);
            data.push_back(static_cast<std::uint8_t>(entry));
        }
        image.colormap_entries = static_cast<png_uint_32>(colourmap.size() / 3);
    }
    png_alloc_size_t size = 0;
    // With no buffer given, libpng only reports the size needed; the second call, with the same
    // arguments otherwise, fills a string of that size. The row stride of 0 means rows packed
    // without gaps.
    png_image_write_to_memory(&image, nullptr, &size, 0, data.data(), 0,
                              colourmap.empty() ? nullptr : colourmap.data());
    std::string bytes(size, '\0');
    png_image_write_to_memory(&image, bytes.data(), &size, 0, data.data(), 0,
                              colourmap.empty() ? nullptr : colourmap.data());
    bytes.resize(size);
    png_image_free(&image);
    return bytes;
}

// Scales bytes to floats where 255 becomes `times`: with 3, a full channel is 3.0 and 128 is about
// 1.5, beyond the 0 to 1 that the 8-bit formats can express.
std::vector<float> brighter(const std::vector<std::uint8_t>& rgb, float times) {
    std::vector<float> out;
    out.reserve(rgb.size());
    for (const std::uint8_t v : rgb) out.push_back(times * static_cast<float>(v) / 255.0f);
    return out;
}

std::string quadrantPng(int side) {
    return pngBytes(side, side, 3, pixelsOf(side, side, 3, quadrantColour));
}

void writeJpeg(const std::string& path, int width, int height,
               const std::vector<std::uint8_t>& rgb) {
    // JPEG loses detail even at quality 95, so pixels read back are close to the given ones but
    // need not be equal.
    stbi_write_jpg(path.c_str(), width, height, 3, rgb.data(), 95);
}

void writeTga(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgb) {
    stbi_write_tga(path.c_str(), width, height, 3, rgb.data());
}

void writeBmp(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgb) {
    stbi_write_bmp(path.c_str(), width, height, 3, rgb.data());
}

void writeHdr(const std::string& path, int width, int height, const std::vector<float>& rgb) {
    // Radiance's header, then flat (not run-length) RGBE pixels: a shared exponent e, and
    // each channel's mantissa m, for the value m / 256 * 2^(e - 128).
    std::string bytes = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(height) +
                        " +X " + std::to_string(width) + "\n";
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
        // The largest channel sets the exponent that all three share. For (3, 1.5, 0), frexp gives
        // 0.75 and exponent 2, so the scale is 0.75 * 256 / 3 = 64 and the bytes are 192, 96, 0
        // and 130. Reading back, 192 / 256 * 2^2 is 3 again. A pixel that is black or nearly so
        // becomes four zero bytes, which also avoids dividing by zero.
        const float largest = std::max({rgb[i], rgb[i + 1], rgb[i + 2]});
        int exponent = 0;
        const float scale = largest > 1e-32f ? std::frexp(largest, &exponent) * 256.0f / largest : 0;
        for (int c = 0; c < 3; ++c) bytes += static_cast<char>(static_cast<int>(rgb[i + c] * scale));
        bytes += static_cast<char>(largest > 1e-32f ? exponent + 128 : 0);
    }
    writeAllBytes(path, bytes);
}

std::vector<ImageFile> writeEveryImageFormat(const std::string& directory, int side) {
    const std::string stem = directory + "/quadrants";
    const std::vector<std::uint8_t> rgb = pixelsOf(side, side, 3, quadrantColour);
    std::vector<ImageFile> files = {
        {"PNG gray", stem + "-gray.png", 1, 1},
        {"PNG gray and alpha", stem + "-ga.png", 2, 1},
        {"PNG RGB", stem + ".png", 3, 1},
        {"PNG RGBA", stem + "-rgba.png", 4, 1},
        {"PNG 16-bit RGB", stem + "-16.png", 3, 2},
        {"PNG palette", stem + "-palette.png", 3, 1},
        {"JPEG", stem + ".jpg", 3, 1},
        {"TGA", stem + ".tga", 3, 1},
        {"BMP", stem + ".bmp", 3, 1},
        {"HDR", stem + ".hdr", 3, 4},
    };
    // The first four rows of the table stand in order of channel count, so row c - 1 is the PNG
    // with c channels. The writes after this loop also pick their rows by position, so reordering
    // the table would put one format's bytes under another's name.
    for (int c = 1; c <= 4; ++c) {
        writeAllBytes(files[c - 1].path, pngBytes(side, side, c, pixelsOf(side, side, c, quadrantColour)));
    }
    writeAllBytes(files[4].path, pngBytes(side, side, 3, rgb, true));
    writeAllBytes(files[5].path, pngBytes(side, side, 3, rgb, false, true));
    writeJpeg(files[6].path, side, side, rgb);
    writeTga(files[7].path, side, side, rgb);
    writeBmp(files[8].path, side, side, rgb);
    writeHdr(files[9].path, side, side, brighter(rgb, 3));
    return files;
}

std::vector<BadImage> writeBadImages(const std::string& directory) {
    const std::string d = directory + "/";
    std::vector<BadImage> bad = {
        {"a missing file", d + "missing.png", "No such file or directory"},
        {"an empty file", d + "empty.png", "it is empty"},
        {"a directory", d + "directory.png", "it is a directory, not a regular file"},
        {"a FIFO", d + "fifo.png", "it is not a regular file"},
        {"a PNG that claims 100,000 x 100,000 pixels", d + "huge.png",
         "it is 100000 x 100000 pixels; the viewer takes 1 to 16384 on a side"},
        {"a truncated PNG", d + "truncated.png", "the image decoder cannot read it: ..."},
        {"a JPEG cut inside its header", d + "truncated.jpg", "the image decoder cannot read it: ..."},
        {"a GIF", d + "picture.gif", "it is not a PNG, JPEG, TGA, BMP or HDR image"},
        {"garbage", d + "garbage.png", "it is not a PNG, JPEG, TGA, BMP or HDR image"},
    };
    writeAllBytes(d + "empty.png", "");
    mkdir((d + "directory.png").c_str(), 0755);
    mkfifo((d + "fifo.png").c_str(), 0644);

    // Comes to 65 bytes in all, yet claims a picture of 30 GB at three bytes a pixel. The chunks
    // carry correct lengths and CRCs, so a reader gets as far as the claimed size.
    std::string huge = "\x89PNG\r\n\x1a\n";
    std::string header;
    append32(&header, 100000);
    append32(&header, 100000);
    // The length is given because the text contains zero bytes; without it the string would end
    // after the second byte, and the header would lack the 13 bytes PNG requires.
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, no interlace
    appendChunk(&huge, "IHDR", header);
    appendChunk(&huge, "IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8));
    appendChunk(&huge, "IEND", "");
    writeAllBytes(d + "huge.png", huge);

    // Noise keeps the file large, so the cut at half its size falls in the pixel data, after an
    // intact signature and header.
    const std::string png = pngBytes(64, 64, 3, pixelsOf(64, 64, 3, noise));
    writeAllBytes(d + "truncated.png", png.substr(0, png.size() / 2));
    writeJpeg(d + "whole.jpg", 64, 64, pixelsOf(64, 64, 3, noise));
    std::ifstream in(d + "whole.jpg", std::ios::binary);
    const std::string jpeg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The whole JPEG was only a source for the cut one; removing it leaves no good picture among
    // the bad files.
    std::remove((d + "whole.jpg").c_str());
    // Its markers end at the start of the scan (0xFF 0xDA); cut in the tables before it.
    const std::size_t scan = jpeg.find("\xFF\xDA");
    // A file without the marker is cut at 100 bytes instead.
    writeAllBytes(d + "truncated.jpg", jpeg.substr(0, scan == std::string::npos ? 100 : scan / 2));
    writeAllBytes(d + "picture.gif", std::string("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 13));
    std::string garbage;
    // A fixed pattern of values from 0 to 250 that starts 13, 151, which is not the start of a
    // PNG, JPEG, BMP or Radiance file.
    for (int i = 0; i < 4096; ++i) garbage += static_cast<char>((i * 7919 + 13) % 251);
    writeAllBytes(d + "garbage.png", garbage);
    return bad;
}

std::vector<std::string> writeTestImages(const std::string& directory) {
    std::vector<std::string> paths;
    for (const ImageFile& f : writeEveryImageFormat(directory, 16)) paths.push_back(f.path);
    for (const BadImage& bad : writeBadImages(directory)) {
        struct stat info {};
        // Keeps only regular files, which drops the missing file, the directory and the FIFO: 10
        // good and 6 bad paths remain. stat does not open the file, so the FIFO cannot block here
        // as a plain open for reading would.
        if (stat(bad.path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) paths.push_back(bad.path);
    }
    return paths;
}

// Decoding PNG, JPEG, TGA, BMP and Radiance HDR with stb_image in a child process, and
// sending the pixels, bottom row first, as a framed image.
#include "import/image_decoder.hpp"

#include "import/child.hpp"
#include "import/frames.hpp"
#include "import/model_mesh.hpp"

#include <stb_image.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace {

bool startsWith(const unsigned char* bytes, std::size_t size, const char* magic, std::size_t n) {
    return size >= n && std::memcmp(bytes, magic, n) == 0;
}

// stb_image reads more formats than the viewer takes (GIF, PSD, PIC, PNM); those are kept
// from its parsers, each one more way in for a hostile file. TGA has no signature: it is
// what is left.
bool isFormatTaken(const unsigned char* b, std::size_t size) {
    return !(startsWith(b, size, "GIF8", 4) || startsWith(b, size, "8BPS", 4) ||
             startsWith(b, size, "\x53\x80\xF6\x34", 4) || startsWith(b, size, "P5", 2) ||
             startsWith(b, size, "P6", 2));
}

// stb_image's own word for a failure, as the user reads it. Some of its loaders fail
// without a word of their own when an allocation fails (the word left is another format's
// test's): malloc's ENOMEM tells those.
std::string decoderReason() {
    if (errno == ENOMEM) return outOfMemoryReason();
    const char* why = stbi_failure_reason();
    if (why == nullptr) return "the image decoder cannot read it";
    if (std::strcmp(why, "outofmem") == 0) return outOfMemoryReason();
    if (std::strcmp(why, "unknown image type") == 0)
        return "it is not a PNG, JPEG, TGA, BMP or HDR image";
    return std::string("the image decoder cannot read it: ") + why;
}

// Pixels as stb_image (or the conversion of raw texels) left them, freed on the way out.
struct Pixels {
    ImageHeader header{};
    void* data = nullptr;
    Pixels() = default;
    Pixels(const Pixels&) = delete;
    Pixels& operator=(const Pixels&) = delete;
    ~Pixels() { stbi_image_free(data); }  // free(), as stb_image allocates with malloc
};

bool sidesTaken(long width, long height, std::string* whyNot) {
    if (width >= 1 && height >= 1 && width <= kMaxImageSide && height <= kMaxImageSide)
        return true;
    *whyNot = "it is " + std::to_string(width) + " x " + std::to_string(height) +
              " pixels; the viewer takes 1 to 16384 on a side";
    return false;
}

// The bytes of an image file decoded, rows from the bottom, in as many channels as it has.
bool decode(const unsigned char* bytes, std::size_t size, Pixels* out, std::string* whyNot) {
    if (size > static_cast<std::size_t>(INT32_MAX)) {
        *whyNot = "it is larger than the image decoder reads";
        return false;
    }
    const int length = static_cast<int>(size);
    int width = 0, height = 0, channels = 0;
    // A PNG's sides stand at a fixed place, where stb_image's refusal of sides it finds too
    // large would hide them.
    if (startsWith(bytes, size, "\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16) && size >= 24) {
        const auto side = [&](std::size_t at) {
            return (long{bytes[at]} << 24) | (long{bytes[at + 1]} << 16) |
                   (long{bytes[at + 2]} << 8) | long{bytes[at + 3]};
        };
        if (!sidesTaken(side(16), side(20), whyNot)) return false;
    }
    errno = 0;
    if (!isFormatTaken(bytes, size) ||
        stbi_info_from_memory(bytes, length, &width, &height, &channels) == 0) {
        *whyNot = isFormatTaken(bytes, size) ? decoderReason()
                                             : "it is not a PNG, JPEG, TGA, BMP or HDR image";
        return false;
    }
    if (!sidesTaken(width, height, whyNot)) return false;
    out->header.started = monotonicNanoseconds();
    stbi_set_flip_vertically_on_load(1);  // v = 0 is the bottom row, OpenGL's convention
    int depth = 1;
    errno = 0;
    if (stbi_is_hdr_from_memory(bytes, length) != 0) {
        out->data = stbi_loadf_from_memory(bytes, length, &width, &height, &channels, 0);
        depth = 4;
    } else if (stbi_is_16_bit_from_memory(bytes, length) != 0) {
        out->data = stbi_load_16_from_memory(bytes, length, &width, &height, &channels, 0);
        depth = 2;
    } else {
        out->data = stbi_load_from_memory(bytes, length, &width, &height, &channels, 0);
    }
    if (out->data == nullptr) {
        *whyNot = decoderReason();
        return false;
    }
    // What the header promised must be what came; channels stb_image gives are 1 to 4.
    if (!sidesTaken(width, height, whyNot)) return false;
    out->header.width = static_cast<std::uint32_t>(width);
    out->header.height = static_cast<std::uint32_t>(height);
    out->header.channels = static_cast<std::uint32_t>(channels);
    out->header.bytesPerChannel = static_cast<std::uint32_t>(depth);
    out->header.decoded = monotonicNanoseconds();
    return true;
}

// assimp's raw texels (B, G, R, A bytes, rows from the top) as RGBA rows from the bottom.
bool convertTexels(const std::uint8_t* texels, unsigned width, unsigned height, Pixels* out,
                   std::string* whyNot) {
    if (!sidesTaken(width, height, whyNot)) return false;
    out->header.started = monotonicNanoseconds();
    const std::size_t row = std::size_t{4} * width;
    auto* rgba = static_cast<std::uint8_t*>(std::malloc(row * height));
    if (rgba == nullptr) {
        *whyNot = outOfMemoryReason();
        return false;
    }
    out->data = rgba;
    for (unsigned y = 0; y < height; ++y) {
        const std::uint8_t* from = texels + (height - 1 - y) * row;
        std::uint8_t* to = rgba + y * row;
        for (std::size_t x = 0; x < row; x += 4) {
            to[x] = from[x + 2];
            to[x + 1] = from[x + 1];
            to[x + 2] = from[x];
            to[x + 3] = from[x + 3];
        }
    }
    out->header = {width, height, 4, 1, out->header.started, monotonicNanoseconds()};
    return true;
}

// The whole file in memory (allocated with malloc, freed by the caller), or why not.
unsigned char* readFile(const char* path, std::size_t* size, std::string* whyNot) {
    struct stat info {};
    const int fd = openRegularFile(path, &info, whyNot);
    if (fd < 0) {
        // Said as the other files that are no image file: not a regular one.
        if (S_ISDIR(info.st_mode)) *whyNot = "it is a directory, not a regular file";
        return nullptr;
    }
    *size = static_cast<std::size_t>(info.st_size);
    auto* bytes = static_cast<unsigned char*>(std::malloc(*size));
    std::size_t got = 0;
    while (bytes != nullptr && got < *size) {
        const ssize_t n = read(fd, bytes + got, *size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            *whyNot = n == 0 ? "it became shorter while it was read" : std::strerror(errno);
            std::free(bytes);
            bytes = nullptr;
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    if (bytes == nullptr && whyNot->empty()) *whyNot = outOfMemoryReason();
    close(fd);
    return bytes;
}

}  // namespace

Sent sendImage(const ImageSource& source, bool asNoImage, std::uint64_t* budget) {
    Pixels pixels;
    std::string whyNot;
    bool decoded = false;
    if (source.texels != nullptr) {
        decoded = convertTexels(source.texels, source.width, source.height, &pixels, &whyNot);
    } else if (source.bytes != nullptr) {
        decoded = decode(source.bytes, source.size, &pixels, &whyNot);
    } else {
        std::size_t size = 0;
        unsigned char* bytes = readFile(source.path, &size, &whyNot);
        decoded = bytes != nullptr && decode(bytes, size, &pixels, &whyNot);
        std::free(bytes);
    }
    const std::uint64_t count = std::uint64_t{pixels.header.width} * pixels.header.height *
                                pixels.header.channels * pixels.header.bytesPerChannel;
    if (decoded && count > *budget) {
        decoded = false;
        whyNot = "the model's images together are larger than the importer's memory limit";
    }
    if (!decoded) {
        const char (&tag)[4] = asNoImage ? kNoImageTag : kFailTag;
        const bool written = writeFrame(kChildOutput, tag, whyNot.data(),
                                        std::min(whyNot.size(), kMaxReasonBytes));
        return written ? Sent::reason : Sent::nothing;
    }
    *budget -= count;
    // The pixels go into the pipe by reference, without a copy: they must stay as they are
    // until the viewer has read them, so they are kept until this process exits.
    const bool written =
        writeFrameByReference(kChildOutput, kImageTag, {&pixels.header, sizeof pixels.header},
                              {pixels.data, static_cast<std::size_t>(count)});
    pixels.data = nullptr;
    return written ? Sent::image : Sent::nothing;
}

bool isImageDecoderCall(int argc, char** argv) {
    return argc >= 2 && std::strcmp(argv[1], kImageDecoderArgument) == 0;
}

int runImageDecoder(int argc, char** argv) {
    const char* file = nullptr;
    if (const int status = enterChildMode(argc, argv, &file); status != 0) return status;
    std::uint64_t budget = childMemoryLimit() > 0 ? childMemoryLimit() : std::uint64_t{1} << 46;
    ImageSource source;
    source.path = file;
    // Without an image, a FAIL frame says why.
    return sendImage(source, false, &budget) == Sent::image ? 0 : 1;
}

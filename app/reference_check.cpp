// --reference: each frame against its reference image, decoded in a child process; the share of
// pixels that differ, the line that says whether they match, and the --diff picture.
#include "app/reference_check.hpp"

#include "app/frames_out.hpp"
#include "app/picture_file.hpp"
#include "report/messages.hpp"
#include "view/camera.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A 16-bit level as the nearest 8-bit one.
unsigned char eightBitOf(std::uint16_t level) {
    // Adding 32767, half the divisor, before the division rounds to nearest: 128 gives 65407 /
    // 65535 = 0, and 129 gives 65662 / 65535 = 1. The largest sum, 16744192 for level 65535, fits
    // in 32 bits and gives 255.
    return static_cast<unsigned char>((level * 255u + 32767u) / 65535u);
}

// A float level, 0 to 1 after clamping, as the nearest 8-bit one.
unsigned char eightBitOf(float level) {
    // HDR values above 1 are cut here, so 4.0 ends as 255; without the clamp the narrowing cast
    // below would wrap.
    const float clamped = std::min(std::max(level, 0.0f), 1.0f);
    return static_cast<unsigned char>(std::lround(clamped * 255.0f));
}

// Channel c (0 to 3) of pixel i of the image, as an 8-bit level.
unsigned char levelAt(const DecodedImage& image, std::size_t i, std::uint32_t c) {
    // An index in channels, not bytes; the cases below scale it by the channel's size. Channel 1
    // of pixel 2 in a four-channel image is at 9, so byte 18 when levels take 2 bytes.
    const std::size_t at = i * image.channels + c;
    switch (image.bytesPerChannel) {
    case 2: {
        std::uint16_t level = 0;
        // Copied rather than read through a cast pointer, so neither alignment nor aliasing of the
        // byte buffer matters.
        std::memcpy(&level, image.pixels.get() + 2 * at, sizeof level);
        return eightBitOf(level);
    }
    case 4: {
        float level = 0;
        std::memcpy(&level, image.pixels.get() + 4 * at, sizeof level);
        return eightBitOf(level);
    }
    default: return image.pixels[at];
    }
}

// The largest difference of the three channels of the pixel at byte i of both, levels.
int largestChannelDifference(const std::vector<unsigned char>& frame,
                             const std::vector<unsigned char>& reference, std::size_t i) {
    int worst = 0;
    for (std::size_t c = 0; c < 3; ++c) {
        // The levels widen to int first, so 3 against 250 gives -247 and then 247.
        worst = std::max(worst, std::abs(int{frame[i + c]} - int{reference[i + c]}));
    }
    return worst;
}

// The percentage of the pixels that differ; 0 of no pixels.
double differingPercentage(const Comparison& comparison) {
    // Without the zero case this would be 0 / 0, a NaN that no threshold compares with.
    return comparison.total == 0 ? 0.0
                                 : 100.0 * static_cast<double>(comparison.differing) /
                                       static_cast<double>(comparison.total);
}

}  // namespace

Comparison comparePixels(const std::vector<unsigned char>& frame,
                         const std::vector<unsigned char>& reference, int tolerance) {
    Comparison result;
    // The total comes from the frame alone, while the loop stops at the end of the shorter buffer,
    // so the share means something only for pictures of equal size.
    result.total = frame.size() / 3;
    for (std::size_t i = 0; i + 2 < frame.size() && i + 2 < reference.size(); i += 3) {
        const int worst = largestChannelDifference(frame, reference, i);
        // Taken before the tolerance is applied, so a picture with no differing pixel can still
        // report a largest difference above 0.
        result.largest = std::max(result.largest, worst);
        if (worst > tolerance) ++result.differing;
    }
    return result;
}

bool comparisonMatches(const Comparison& comparison, double threshold) {
    // The threshold itself still matches: 1 pixel of 1000 is 0.1 %, which passes a threshold of
    // 0.1.
    return comparison.total == 0 || differingPercentage(comparison) <= threshold;
}

std::string comparisonLine(const std::string& image, const Comparison& comparison, int tolerance,
                           double threshold) {
    char text[64];
    // Rounded for display only; the verdict uses the full value. With a threshold of 0.1, a share
    // of 0.1004 % prints as 0.100 and still differs.
    std::snprintf(text, sizeof text, "%.3f", differingPercentage(comparison));
    std::string line = "mirrowen: " + image + ": ";
    if (comparisonMatches(comparison, threshold)) {
        line += std::string("matches (") + text + " % of pixels differ";
    } else {
        char limit[32];
        // to_chars writes no terminating null, so the text is taken below as the range from limit
        // to end.
        char* end = std::to_chars(limit, limit + sizeof limit, threshold).ptr;
        line += std::string("differs (") + text + " % of pixels differ by more than " +
                std::to_string(tolerance) + ", threshold " + std::string(limit, end) + " %";
    }
    return line + "; largest difference " + std::to_string(comparison.largest) + ")\n";
}

std::string sizeMismatchLine(const std::string& image, int frameWidth, int frameHeight,
                             int referenceWidth, int referenceHeight) {
    return "mirrowen: " + image + ": differs (the sizes are " + std::to_string(frameWidth) + "x" +
           std::to_string(frameHeight) + " and " + std::to_string(referenceWidth) + "x" +
           std::to_string(referenceHeight) + ")\n";
}

std::vector<unsigned char> rgbOf(const DecodedImage& image) {
    const std::size_t count = std::size_t{image.width} * image.height;
    std::vector<unsigned char> rgb(3 * count);
    // Gray, with or without alpha, in all three; red, green and blue otherwise.
    const bool gray = image.channels < 3;
    // Pixels keep their order, with no flip here: the rows come out in the order the decoded image
    // holds them.
    for (std::size_t i = 0; i < count; ++i) {
        for (std::uint32_t c = 0; c < 3; ++c) rgb[3 * i + c] = levelAt(image, i, gray ? 0 : c);
    }
    return rgb;
}

std::vector<unsigned char> differencePicture(const std::vector<unsigned char>& frame,
                                             const std::vector<unsigned char>& reference,
                                             int tolerance) {
    std::vector<unsigned char> picture(frame.size());
    for (std::size_t i = 0; i + 2 < frame.size() && i + 2 < reference.size(); i += 3) {
        // The same test as comparePixels, so with the same tolerance the red pixels are exactly
        // those counted as differing.
        const bool differs = largestChannelDifference(frame, reference, i) > tolerance;
        // Luma in thousandths, then a third of it, rounded: 3000 parts in all.
        const unsigned luma =
            299u * reference[i] + 587u * reference[i + 1] + 114u * reference[i + 2];
        // White gives (255000 + 1500) / 3000 = 85, the brightest gray possible here, so the red
        // stands out on any picture.
        const auto dim = static_cast<unsigned char>((luma + 1500u) / 3000u);
        picture[i] = differs ? 255 : dim;
        picture[i + 1] = differs ? 0 : dim;
        picture[i + 2] = differs ? 0 : dim;
    }
    return picture;
}

// Only a reference is kept, so the options must outlive this object.
ReferenceCheck::ReferenceCheck(const Options& options) : options_(options) {}

ReferenceCheck::~ReferenceCheck() {
    // A run that stopped early leaves the next reference's decoder: it is reaped unread.
    if (started_ < 0) return;
    DecodedImage unused;
    std::string why;
    finishImageDecoder(&decoder_, &unused, &why);
}

std::string ReferenceCheck::referenceFor(int frame) const {
    return options_.frameCount > 0 ? framePath(options_.referencePattern, frame)
                                   : options_.referenceFile;
}

std::string ReferenceCheck::diffFor(int frame) const {
    // An empty diffFile turns the pictures off for a sequence too, although the names then come
    // from diffPattern.
    if (options_.diffFile.empty()) return {};
    return options_.frameCount > 0 ? framePath(options_.diffPattern, frame) : options_.diffFile;
}

bool ReferenceCheck::start(int frame) {
    const std::string image = referenceFor(frame);
    std::string why;
    if (!startImageDecoder(image, options_.importLimits, &decoder_, &why)) {
        say("%s: cannot be loaded (%s)", image.c_str(), why.c_str());
        return false;
    }
    // Set only once the decoder runs, so a failed start leaves the destructor nothing to reap.
    // There is one decoder_, so check() must take this frame before the next start().
    started_ = frame;
    return true;
}

bool ReferenceCheck::check(int frame, const std::vector<unsigned char>& pixels) {
    // The frame is not compared with started_: it has to be the number given to start(), or the
    // messages and the diff file would carry another image's name.
    const std::string image = referenceFor(frame);
    DecodedImage reference;
    std::string why;
    // Cleared before the decoder is finished, so that the destructor does not finish it a second
    // time, whichever way this returns.
    started_ = -1;
    if (!finishImageDecoder(&decoder_, &reference, &why)) {
        say("%s: cannot be loaded (%s)", image.c_str(), why.c_str());
        return false;
    }
    const auto width = static_cast<int>(reference.width);
    const auto height = static_cast<int>(reference.height);
    // comparePixels sees only byte counts, and 200x100 and 100x200 both have 60000, so the shapes
    // are compared here first.
    if (width != windowWidth || height != windowHeight) {
        std::fputs(sizeMismatchLine(image, windowWidth, windowHeight, width, height).c_str(),
                   stdout);
        std::fflush(stdout);
        allMatched_ = false;
        // Another size is a result, not a failure: the run may go on, allMatched() stays false
        // from here, and no diff picture is written.
        return true;
    }
    const std::vector<unsigned char> rgb = rgbOf(reference);
    const Comparison comparison = comparePixels(pixels, rgb, options_.tolerance);
    std::fputs(comparisonLine(image, comparison, options_.tolerance, options_.threshold).c_str(),
               stdout);
    std::fflush(stdout);
    // One mismatch is kept for the rest of the run; later matches cannot undo it.
    allMatched_ = allMatched_ && comparisonMatches(comparison, options_.threshold);
    const std::string diff = diffFor(frame);
    if (diff.empty()) return true;
    // Written for matching frames too, where pixels over the tolerance but within the threshold
    // still show red. By now the line is printed and the verdict kept, so a failed write changes
    // neither.
    if (!writePngFile(diff, differencePicture(pixels, rgb, options_.tolerance), width, height,
                      &why)) {
        say("%s: cannot be written (%s)", diff.c_str(), why.c_str());
        return false;
    }
    return true;
}

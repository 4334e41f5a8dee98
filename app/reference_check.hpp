// Comparing frames with reference images (--reference): the pixels that differ, the line that
// says whether the pictures match, and the picture of the comparison (--diff).
#pragma once

#include "app/options.hpp"
#include "import/import.hpp"
#include "import/model_mesh.hpp"

#include <cstdint>
#include <string>
#include <vector>

// A frame against its reference, both width x height pixels, 8-bit RGB, rows from the
// bottom. A pixel differs when any channel differs by more than the tolerance, in levels.
struct Comparison {
    std::uint64_t differing = 0;  // pixels
    std::uint64_t total = 0;      // pixels
    int largest = 0;              // the largest difference of any channel of any pixel, levels
};
Comparison comparePixels(const std::vector<unsigned char>& frame,
                         const std::vector<unsigned char>& reference, int tolerance);

// The pictures match when at most `threshold` percent of the pixels differ.
bool comparisonMatches(const Comparison& comparison, double threshold);

// The result's line, as standard output gets it (with its newline):
//   mirrowen: IMAGE: matches (0.012 % of pixels differ; largest difference 3)
//   mirrowen: IMAGE: differs (4.310 % of pixels differ by more than 2, threshold 0.1 %;
//   largest difference 255)
// the share with three decimals, the threshold in the shortest text that reads back as it.
std::string comparisonLine(const std::string& image, const Comparison& comparison, int tolerance,
                           double threshold);

// The line for a reference of another size than the frame's:
//   mirrowen: IMAGE: differs (the sizes are 1024x786 and 800x600)
// the frame's first.
std::string sizeMismatchLine(const std::string& image, int frameWidth, int frameHeight,
                             int referenceWidth, int referenceHeight);

// A decoded image as 8-bit RGB rows from the bottom: gray in all three channels, alpha
// left out, 16-bit levels rounded to the nearest 8-bit one, floats (HDR) clamped to 0 to 1.
std::vector<unsigned char> rgbOf(const DecodedImage& image);

// The picture of a comparison, as the frame's rows: each pixel that differs pure red, each
// other one the reference's gray (luma, 0.299 R + 0.587 G + 0.114 B) at a third of its
// brightness, rounded.
std::vector<unsigned char> differencePicture(const std::vector<unsigned char>& frame,
                                             const std::vector<unsigned char>& reference,
                                             int tolerance);

// --reference's run, frame after frame: each frame's reference decoded in a child process
// (import/import.hpp, under the import limits), the frame compared with it, the line
// printed on standard output and the --diff picture written. The next frame's reference is
// decoded while the frame before it is drawn.
class ReferenceCheck {
public:
    explicit ReferenceCheck(const Options& options);
    ReferenceCheck(const ReferenceCheck&) = delete;
    ReferenceCheck& operator=(const ReferenceCheck&) = delete;
    ~ReferenceCheck();

    // Starts decoding frame k's reference (with --frames, the PATTERN's file for k; else
    // the one file). False, having said why, when the decoder cannot start:
    //   mirrowen: IMAGE: cannot be loaded (reason)
    bool start(int frame);

    // Frame k's pixels (readFramePixels') checked against the reference start(k) began:
    // the line printed, the --diff file written. False, having said why on stderr, when the
    // reference cannot be loaded or the --diff file written: a run-time failure, and the
    // run goes no further.
    bool check(int frame, const std::vector<unsigned char>& pixels);

    // Whether every frame checked so far matched its reference.
    bool allMatched() const { return allMatched_; }

private:
    std::string referenceFor(int frame) const;
    std::string diffFor(int frame) const;

    const Options& options_;
    ImporterChild decoder_;
    int started_ = -1;  // the frame whose reference decoder_ decodes; -1 for none
    bool allMatched_ = true;
};

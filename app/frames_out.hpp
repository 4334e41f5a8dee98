// Frame sequences out (--frames N): frame after frame of the shaders' clock at --fps F,
// drawn in a window that is never shown and written as PNG files by --screenshot's PATTERN,
// the encoding spread over several threads.
#pragma once

#include "view/clock.hpp"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The frames' rate when --fps gives none. Frames a second.
constexpr double kDefaultFramesPerSecond = 60.0;

// --screenshot's PATTERN with --frames: a file name holding exactly one printf-style
// integer conversion, "%" then any of the flags "-", "+", " " and "0", a width and a
// precision (".N") of at most two digits each, and "d", "i" or "u"; "%%" stands for "%".
struct FramePattern {
    std::string before, after;  // the text around the conversion, each "%%" made "%"
    std::string conversion;     // "%04d"
};

// False for a text without exactly one such conversion, or with any other "%".
bool parseFramePattern(std::string_view text, FramePattern* pattern);

// Frame k's file name: the conversion applied to k.
std::string framePath(const FramePattern& pattern, int frame);

// Frame k's clock: "frame" is k, "time_delta" 1 / fps, and "time" start + k / fps, worked
// out in double precision and then read as --time reads its value: the float that
// std::from_chars gives for the shortest decimal text of that double (std::to_chars). So
// --time with that text (0.016666666666666666 for frame 1 at 60 frames a second) gives
// frame k's picture, bit for bit, of a shader that does not read "frame" or "time_delta".
ClockReading sequenceFrameClock(float start, double fps, int frame);

// With the scene set up in the window, at the sequence's size: holds the clock at
// `reading`, draws the frame and reads it back (readFramePixels: windowWidth x
// windowHeight, rows from the bottom).
std::vector<unsigned char> renderSequenceFrame(const ClockReading& reading);

// Called with each frame's number and pixels (renderSequenceFrame's), in order, as soon as
// the frame is read back; false, having said why, stops the sequence there.
using FrameCheck = std::function<bool(int frame, const std::vector<unsigned char>& pixels)>;

// Renders frames 0 to count - 1 in turn, hands each to `check` when there is one, and,
// with a pattern, writes each to framePath(*pattern, k) as --screenshot writes its file
// (writeEncodedPngFile), while a few worker threads encode the frames read back. At the
// first file that cannot be written it says
//   mirrowen: FILE: cannot be written (reason)
// draws no more and returns false; the files already written stay (frames are written as
// they come out of the encoders, not always in order). False too when `check` stops it.
bool writeFrameSequence(const FramePattern* pattern, int count, float start, double fps,
                        const FrameCheck& check = {});

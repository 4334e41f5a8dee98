// What failed and is not mended yet, read from the viewer's own messages as they reach
// stderr: the blocks the panel shows over the picture.
#pragma once

#include "shading/shader_source.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One line of a failure block as stderr shows it, and where it names a line of a file,
// that line of the file (made printable, tabs as spaces) for a caret under the column.
struct FailureLine {
    std::string text;
    bool placed = false;
    EditorPlace place;
    std::string sourceLine;
    std::size_t caret = 0;  // the column's place in sourceLine, from 0
};

// A failure of the shaders' build (subject "shaders"), or of a file's load on a reload
// (subject the file): its heading line and what follows it.
struct Failure {
    std::string subject;
    std::vector<FailureLine> lines;
};

// The message listener (report/messages.hpp): a failure heading
//   mirrowen: FILE: does not compile ...   mirrowen: the shaders do not link ...
//   mirrowen: FILE: cannot be read (...)    mirrowen: FILE: cannot be loaded (...)
// opens its subject's block, in place of the one before, and the driver's log after it
// joins it; "mirrowen: shaders reloaded" ends the shaders' failure, "mirrowen: FILE:
// texture reloaded" FILE's, and "mirrowen: model reloaded" every file's but the
// --texture files'. A change asks for a frame.
void noteMessages(std::string_view lines);

// The --texture files, whose failures only their own reload ends.
void setTextureFilesForFailures(std::vector<std::string> files);

const std::vector<Failure>& failures();

// How many times the failures have changed so far.
std::uint64_t failureChanges();

// Forgets every failure.
void clearFailures();

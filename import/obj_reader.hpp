// The importer's own reader of OBJ files made of geometry alone: the file mapped, read on all
// cores in pieces of whole lines, every index checked. It gives exactly the mesh assimp
// gives for the files it takes, and declines the rest (materials, lines, points, curves,
// polygons of more than four corners, ...), which assimp then reads.
#pragma once

#include "import/scan_reader.hpp"

#include <cstddef>
#include <string>

// Reads the bytes of a file named .obj when they hold only these lines: `v` with x y z, x y z
// w (divided by a w other than 0) or x y z r g b (every `v` of the file the same kind); `vt`
// with 2 or 3 numbers; `vn` with 3; `f` with 3 or 4 corners, every corner of the file in the
// same one of the forms v, v/vt, v//vn, v/vt/vn, each index counting from 1 or, negative, back
// from the last of its kind so far; `o`, `g`, `s`, comments and blank lines, their ends '\n'
// or "\r\n". A quad is split as assimp splits it, from its concave corner. Refused with a
// reason: an index of 0 or outside its array, or a word of a `v`, `vt` or `vn` line that is
// not a number.
ScanRead readObj(const char* data, std::size_t size, ScanModel* model, std::string* whyNot);

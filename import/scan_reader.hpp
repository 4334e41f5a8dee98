// The importer's own reader of PLY and STL, the formats of scanned models (and, through
// obj_reader.hpp, of OBJ): little more than arrays, read from the mapped file with every count
// checked against its size. It gives exactly the meshes assimp gives for the files it takes, and
// declines the variants it does not know (other elements, polygons, a texture file, ...), which
// assimp then reads.
#pragma once

#include "import/model_build.hpp"
#include "import/source_mesh.hpp"

#include <cstdint>
#include <string>
#include <vector>

// The meshes read and the arrays they point into.
struct ScanModel {
    std::vector<SourceMesh> meshes;  // one material for all, the file's default
    std::vector<Array<float>> floats;
    std::vector<Array<std::uint32_t>> triangles;
};

// One mesh's arrays as a reader fills them: positions (x, y, z) and triangles (three vertex
// indices each), and normals, colours (r, g, b) and texture coordinates (u, v) where the
// file has them, else empty.
struct ScanArrays {
    Array<float> positions, normals, colours, uvs;
    Array<std::uint32_t> triangles;
};

// The mesh of the arrays, added to the model, which keeps them; `colour` is every vertex's
// where there are no colours.
void addScanMesh(ScanArrays arrays, Vec3 colour, ScanModel* model);

enum class ScanRead {
    read,      // *model holds the file's meshes
    declined,  // not a file for this reader: assimp reads it
    refused,   // cut short or lying about its counts: *whyNot says so
};

// Reads the file when it is PLY (by its first line) or STL (an ASCII "solid", or a binary
// file of exactly 84 bytes and 50 a triangle), named .ply or .stl or by no extension that
// assimp reads otherwise:
// - PLY, ASCII or binary of either byte order: one element vertex with scalar properties
//   x, y and z of any type (and where given nx, ny, nz; red, green, blue, alpha or r, g, b;
//   u, v or s, t or tx, ty or texture_u, texture_v; others are skipped), then one element
//   face with one list property vertex_indices (or vertex_index) of integers, every face a
//   triangle; comments and obj_info lines;
// - STL: binary with its facet colours (VisCAM's and Materialise's), or ASCII with one
//   solid or more, their facet normals read and dropped as for every STL.
// A binary PLY, or a file named .stl that is not ASCII, whose header announces more than the
// file holds is refused ("it is cut short: ..."). A file named .obj is readObj's
// (obj_reader.hpp).
ScanRead readScanFile(const std::string& path, ScanModel* model, std::string* whyNot);

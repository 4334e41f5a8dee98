// The importer's own PLY and STL reader against assimp on the same files: the same meshes,
// value for value, in every variant it takes; the variants it declines; and its refusals of
// files cut short or lying about their counts.
#include "import/assimp_reader.hpp"
#include "import/scan_reader.hpp"
#include "support/files.hpp"
#include "support/model_files.hpp"
#include "support/same_meshes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Builds PLY and STL files in memory from a test mesh and checks how readScanFile answers them:
// read, declined or refused. plyOf and stlOf lay the bytes out through append, which copies a
// value as it stands in memory and reverses it for big-endian, so the helpers count on a
// little-endian machine. readBytes writes the bytes to a scratch file and hands its path back,
// which lets assimp read the very same file for the comparison. The refusal test depends on the
// sphere having 1106 vertices and 2208 triangles: both counts stand in its search strings and
// expected messages.
template <typename T>
void append(std::string* bytes, T value, bool bigEndian = false) {
    char raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof raw);
    if (bigEndian) std::reverse(raw, raw + sizeof raw);
    bytes->append(raw, sizeof raw);
}

// A PLY of the mesh's triangles (fanned) with the vertex properties given, each one's
// value made from the vertex by `value`: "x", "y", "z", "nx", "ny", "nz", "red", "u", ...
struct PlyProperty {
    const char* type;  // "float", "double", "uchar", "ushort", ...
    const char* name;
};

// The value depends on the property's name, the vertex and its number, not on the type it is
// stored as. A name not listed, such as "quality" or "confidence", falls through to the last line.
double valueOf(const char* name, const PolygonMesh& mesh, std::size_t v) {
    const Point3 p = mesh.positions[v];
    const std::string n = name;
    if (n == "x") return p.x;
    if (n == "y") return p.y;
    if (n == "z") return p.z;
    if (n == "nx") return p.x / 3;  // any numbers will do, as long as both readers get them
    if (n == "ny") return -p.y / 7;
    if (n == "nz") return 0.25;
    // Steps of 1/8 and 1/16 are exact in binary, so storing them as float rounds nothing. Both
    // stay within 0 to 1: vertex 10 gets u = 0.125 and v = 1 - 0.625 = 0.375.
    if (n == "u" || n == "s") return 0.125 * static_cast<double>(v % 9);
    if (n == "v" || n == "t") return 1 - 0.0625 * static_cast<double>(v % 17);
    // Whole numbers from 0 to 199, so that they fit a uchar: vertex 6 gets 222 % 200 = 22.
    return static_cast<double>((v * 37) % 200);  // colours and anything else
}

// Writes the header, then a record for each vertex, then one for each triangle. A format other
// than "ascii" or "binary_big_endian" is written in little-endian order. With three float
// properties and the default list types a vertex takes 12 bytes and a face 1 + 3 * 4 = 13, the
// sizes behind the byte counts in the refusal test.
std::string plyOf(const PolygonMesh& mesh, const std::string& format,
                  const std::vector<PlyProperty>& properties, const char* countType = "uchar",
                  const char* indexType = "int") {
    const std::vector<std::uint32_t> tri = triangles(mesh);
    std::string bytes = "ply\nformat " + format +
                        " 1.0\ncomment made by the tests\nelement vertex " +
                        std::to_string(mesh.positions.size()) + "\n";
    // The header must declare the properties in the order in which the vertex loop below writes
    // them, since a reader finds a value only by its place in the record.
    for (const PlyProperty& p : properties)
        bytes += std::string("property ") + p.type + " " + p.name + "\n";
    bytes += "element face " + std::to_string(tri.size() / 3) + "\nproperty list " + countType +
             " " + indexType + " vertex_indices\nend_header\n";
    const bool ascii = format == "ascii", big = format == "binary_big_endian";
    // Writes one value as the header declares it. The integer casts need a value in the type's
    // range, so coordinates and normals, which can be negative or fractional, are given float or
    // double in these tests.
    const auto put = [&](const std::string& type, double value) {
        if (ascii) {
            char text[40];
            // Nine significant digits bring a float back bit for bit. "%.0f" rounds where the
            // binary casts below cut off: the uchar "t" of vertex 1 is 0.9375, which becomes 1 in
            // text and 0 in binary. That does no harm, as the two readers are compared on one file
            // at a time.
            std::snprintf(text, sizeof text,
                          type == "float" || type == "double" ? "%.9g " : "%.0f ", value);
            bytes += text;
        } else if (type == "float") {
            append(&bytes, static_cast<float>(value), big);
        } else if (type == "double") {
            append(&bytes, value, big);
        } else if (type == "char") {
            append(&bytes, static_cast<std::int8_t>(value), big);
        } else if (type == "uchar") {
            append(&bytes, static_cast<std::uint8_t>(value), big);
        } else if (type == "ushort") {
            append(&bytes, static_cast<std::uint16_t>(value), big);
        } else if (type == "short") {
            append(&bytes, static_cast<std::int16_t>(value), big);
        } else if (type == "int") {
            append(&bytes, static_cast<std::int32_t>(value), big);
        } else {
            // "uint" ends up here, and so would a type name not listed above, as four bytes.
            append(&bytes, static_cast<std::uint32_t>(value), big);
        }
    };
    for (std::size_t v = 0; v < mesh.positions.size(); ++v) {
        for (const PlyProperty& p : properties) put(p.type, valueOf(p.name, mesh, v));
        // Each value has left a space behind it, so a text line ends with a space and then the
        // newline. The refusal test relies on this when it replaces the last index.
        if (ascii) bytes += "\n";
    }
    for (std::size_t t = 0; t < tri.size(); t += 3) {
        // A face is its index count, 3, in the list's count type, followed by the three indices in
        // its index type.
        put(countType, 3);
        for (int k = 0; k < 3; ++k) put(indexType, tri[t + k]);
        if (ascii) bytes += "\n";
    }
    return bytes;
}

// A binary STL of the mesh's triangles with the given header and each facet's attribute.
std::string stlOf(const PolygonMesh& mesh, const std::string& header,
                  std::uint16_t (*attribute)(std::size_t facet)) {
    const std::vector<std::uint32_t> tri = triangles(mesh);
    std::string bytes = header;
    // The header of a binary STL is exactly 80 bytes: a shorter one is padded with spaces and a
    // longer one cut, which puts the facet count at byte 80 and the first facet at byte 84.
    bytes.resize(80, ' ');
    append(&bytes, static_cast<std::uint32_t>(tri.size() / 3));
    for (std::size_t t = 0; t < tri.size(); t += 3) {
        // The facet's normal is left at zero. With it a facet takes 12 bytes of normal, 36 of
        // corners and 2 of attribute, 50 in all.
        for (int k = 0; k < 3; ++k) append(&bytes, 0.0f);
        for (int k = 0; k < 3; ++k) {
            const Point3 p = mesh.positions[tri[t + k]];
            // The width written is that of Point3's own members. They must stay four-byte floats,
            // or the facets would no longer be 50 bytes long.
            append(&bytes, p.x);
            append(&bytes, p.y);
            append(&bytes, p.z);
        }
        append(&bytes, attribute(t / 3));
    }
    return bytes;
}

std::uint16_t noColour(std::size_t /*facet*/) { return 0; }
// Facets 0, 3, 6 and so on get the top bit and a scattered value from 0 to 0x7FFE below it, the
// others plain 0. Facet 0 gives 0x8000 and facet 3 gives 0x8000 | 8807 = 0xA267, so a reader that
// mixes up facets shows a difference.
std::uint16_t everyThirdColoured(std::size_t facet) {
    return facet % 3 == 0 ? static_cast<std::uint16_t>(0x8000u | (facet * 2654435761u % 0x7FFFu))
                          : 0;
}

// Googletest makes a new fixture for each test, so each test has a scratch directory of its own.
class ScanReaderTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test's body from running without a directory to write to.
    void SetUp() override { ASSERT_TRUE(scratch.made()); }

    // The bytes as a scratch file of the name, read by the own reader.
    ScanRead readBytes(const char* name, const std::string& bytes, std::string* path,
                       ScanModel* model, std::string* whyNot) {
        *path = scratch.file(name);
        // The name's ending matters as well as the bytes: a PLY under an .obj name is declined, as
        // a test below shows.
        writeFileInPlace(*path, bytes);
        return readScanFile(*path, model, whyNot);
    }

    ScratchDirectory scratch{"mirrowen-scan"};
};

// Each case is read twice from the same path, by the own reader and by assimp, and the meshes are
// compared. What the values are does not matter, only that both readers find the same ones.
TEST_F(ScanReaderTest, GivesTheMeshesAssimpGivesForEveryVariantItTakes) {
    const PolygonMesh sphere = testSphere();
    const std::vector<PlyProperty> xyz = {{"float", "x"}, {"float", "y"}, {"float", "z"}};
    // A record of 40 bytes in binary, with four one-byte colours between the floats and a property
    // at the end that is neither position, normal, colour nor texture coordinate.
    const std::vector<PlyProperty> everything = {
        {"float", "x"},      {"float", "y"},     {"float", "z"},   {"float", "nx"},
        {"float", "ny"},     {"float", "nz"},    {"uchar", "red"}, {"uchar", "green"},
        {"uchar", "blue"},   {"uchar", "alpha"}, {"float", "u"},   {"float", "v"},
        {"float", "quality"}};
    // Mixed widths with a stranger between y and z: in binary x lies at byte 0, y at 8,
    // "confidence" at 16 and z at 18, and a record takes 45 bytes. A reader that takes x, y and z
    // as neighbours, or as floats, fails here.
    const std::vector<PlyProperty> odd = {{"double", "x"}, {"double", "y"}, {"short", "confidence"},
                                          {"double", "z"}, {"ushort", "r"}, {"float", "g"},
                                          {"int", "b"},    {"double", "s"}, {"uchar", "t"}};
    struct Case {
        const char* name;
        std::string bytes;
    };
    std::string twoSolids;
    writeStl(scratch.file("one.stl"), sphere, false);
    // The same text solid twice over makes one file with two solids in it.
    twoSolids = fileBytes(scratch.file("one.stl")) + fileBytes(scratch.file("one.stl"));
    writeStl(scratch.file("binary.stl"), sphere, true);
    writeStl(scratch.file("ascii.stl"), sphere, false);
    writePly(scratch.file("plain.ply"), sphere, true);
    // The bytes are taken from the helper files now, before the loop writes files under some of
    // the same names.
    const Case cases[] = {
        {"ascii.ply", plyOf(sphere, "ascii", xyz)},
        {"binary.ply", fileBytes(scratch.file("plain.ply"))},
        {"normals-colours-uv.ply", plyOf(sphere, "binary_little_endian", everything)},
        {"normals-colours-uv-ascii.ply", plyOf(sphere, "ascii", everything)},
        {"big-endian.ply", plyOf(sphere, "binary_big_endian", odd, "uint", "uint")},
        {"short-indices.ply", plyOf(sphere, "binary_little_endian", xyz, "char", "ushort")},
        {"odd-ascii.ply", plyOf(sphere, "ascii", odd, "int", "int")},
        {"binary.stl", fileBytes(scratch.file("binary.stl"))},
        {"ascii.stl", fileBytes(scratch.file("ascii.stl"))},
        {"two-solids.stl", twoSolids},
        {"viscam-colours.stl", stlOf(sphere, "a header", everyThirdColoured)},
        {"materialise-colours.stl",
         stlOf(sphere, "made with COLOR=\x20\x40\x60\xff and more", everyThirdColoured)},
        {"materialise-material.stl", stlOf(sphere, "COLOR=\x20\x40\x60\xff", noColour)},
        {"solid-in-a-binary-header.stl", stlOf(sphere, "solid binary", noColour)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path, whyNot;
        ScanModel ours;
        // An assertion, so the first case that is not read ends the test; there would be no meshes
        // to compare.
        ASSERT_EQ(readBytes(c.name, c.bytes, &path, &ours, &whyNot), ScanRead::read) << whyNot;
        AssimpModel theirs;
        const bool stl = std::string(c.name).find(".stl") != std::string::npos;
        ASSERT_TRUE(readWithAssimp(path, stl, &theirs, &whyNot)) << whyNot;
        expectSameMeshes(ours.meshes, theirs.meshes);
    }
}

// Declined is not refused: the file may be sound, but it is left to assimp. Except for the quads
// and the OBJ, the files start from a plain triangle PLY and differ in one thing, which must then
// be the ground for declining.
TEST_F(ScanReaderTest, DeclinesWhatItDoesNotKnowForAssimpToRead) {
    const PolygonMesh cube = testCube();  // quads
    const std::vector<PlyProperty> xyz = {{"float", "x"}, {"float", "y"}, {"float", "z"}};
    writePly(scratch.file("quads.ply"), cube, true);
    std::string withEdges = plyOf(cube, "ascii", xyz);
    // The element has a count of 0 and so adds no data; its declaration in the header alone has to
    // be enough.
    withEdges.replace(withEdges.find("end_header"), 10,
                      "element edge 0\nproperty int vertex1\nend_header");
    std::string withTexture = plyOf(cube, "ascii", xyz);
    withTexture.replace(withTexture.find("comment made"), 12,
                        "comment TextureFile a.png\ncomment made");
    writeObj(scratch.file("named.obj"), cube);
    // The old contents are read while the argument is built, before the write to the same file
    // begins.
    writeFileInPlace(scratch.file("named.obj"),
                     "mtllib cube.mtl\n" + fileBytes(scratch.file("named.obj")));
    const std::string plyNamedObj = scratch.file("ply-named.obj");
    writeFileInPlace(plyNamedObj, plyOf(cube, "ascii", xyz));
    struct Case {
        const char* name;
        std::string path;
    };
    writeFileInPlace(scratch.file("edges.ply"), withEdges);
    writeFileInPlace(scratch.file("texture.ply"), withTexture);
    const Case cases[] = {
        {"a PLY of quads", scratch.file("quads.ply")},
        {"a PLY with another element", scratch.file("edges.ply")},
        {"a PLY that names a texture file", scratch.file("texture.ply")},
        {"an OBJ with materials", scratch.file("named.obj")},
        {"a PLY named as another format assimp reads", plyNamedObj},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScanModel ours;
        std::string whyNot;
        // The files are already on disk, so readScanFile is called directly. It must leave the
        // model empty, or meshes from a half-done attempt could mix with those read afterwards.
        EXPECT_EQ(readScanFile(c.path, &ours, &whyNot), ScanRead::declined) << whyNot;
        EXPECT_TRUE(ours.meshes.empty());
    }
}

// Counts are checked against the file's size before anything is allocated for them, so a
// header that lies about a count of billions costs nothing; a text file too short for its
// counts says how many lines it has. A face that names no vertex is refused, named.
TEST_F(ScanReaderTest, RefusesFilesCutShortOrLyingAboutTheirCounts) {
    const PolygonMesh sphere = testSphere();
    const std::vector<PlyProperty> xyz = {{"float", "x"}, {"float", "y"}, {"float", "z"}};
    const std::string binary = plyOf(sphere, "binary_little_endian", xyz);
    const std::string ascii = plyOf(sphere, "ascii", xyz);
    std::string lyingPly = binary;
    // The false count has six more digits, but only the header grows: 41976 bytes still follow it,
    // as the expected message says.
    lyingPly.replace(lyingPly.find("vertex 1106"), 11, "vertex 4000000000");
    std::string lyingAscii = ascii;
    lyingAscii.replace(lyingAscii.find("face 2208"), 9, "face 4000000000");
    writeStl(scratch.file("whole.stl"), sphere, true);
    const std::string stl = fileBytes(scratch.file("whole.stl"));
    // The header, the count and a single facet: 134 bytes.
    std::string lyingStl = stl.substr(0, 84 + 50);
    // The last face's last index one past the vertices, in each form.
    std::string outside = binary;
    const std::uint32_t past = 1106;
    // The file ends with the last face's third index, a little-endian int, so its last four bytes
    // are that index.
    outside.replace(outside.size() - 4, 4, reinterpret_cast<const char*>(&past), 4);
    std::string outsideAscii = ascii;
    // Its lines end with a space.
    outsideAscii.replace(outsideAscii.rfind(' ', outsideAscii.size() - 3) + 1, std::string::npos,
                         "1106 \n");
    const std::string tiny =
        "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\n"
        "property float y\nproperty float z\nelement face 2\n"
        "property list uchar int vertex_indices\nend_header\n"
        "0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n";
    // The count field becomes 0x7FFFFFFF, little-endian. 2147483647 * 50 + 84 = 107374182434 no
    // longer fits 32 bits, so the expected message also shows that the size is worked out in a
    // wider type.
    lyingStl.replace(80, 4, std::string("\xff\xff\xff\x7f", 4));
    struct Case {
        const char* name;
        std::string bytes;
        std::string reason;
    };
    const std::string header = "it is cut short: its header announces ";
    // The PLY sizes count what follows the header: 1106 * 12 + 2208 * 13 = 41976. A quarter of the
    // first file is 10544 bytes, of which 201 are header, leaving 10343. The STL sizes count the
    // whole file: 84 + 2208 * 50 = 110484. Text files are counted in lines after the header, 1106
    // + 2208 = 3314 for the sphere.
    const Case cases[] = {
        {"inside-vertices.ply", binary.substr(0, binary.size() / 4),
         header + "1106 vertices and 2208 triangles, which take 41976 bytes, and 10343 follow it"},
        {"inside-faces.ply", binary.substr(0, binary.size() - 1),
         header + "1106 vertices and 2208 triangles, which take 41976 bytes, and 41975 follow it"},
        {"lying.ply", lyingPly,
         header + "4000000000 vertices and 2208 triangles, which take 48000028704 bytes, and "
                  "41976 follow it"},
        {"inside-ascii.ply", ascii.substr(0, ascii.size() / 2),
         header + "1106 vertices and 2208 triangles, and the file ends at line 1053 of them"},
        {"lying-ascii.ply", lyingAscii,
         header + "1106 vertices and 4000000000 triangles, and the file ends at line 3314 of them"},
        {"tiny-ascii.ply", tiny,
         header + "3 vertices and 2 triangles, and the file ends at line 4 of them"},
        {"outside.ply", outside,
         "its face 2208 names vertex 1106, and it has 1106 vertices (0 to 1105)"},
        {"outside-ascii.ply", outsideAscii,
         "its face 2208 names vertex 1106, and it has 1106 vertices (0 to 1105)"},
        {"inside.stl", stl.substr(0, stl.size() - 10),
         header + "2208 triangles, which take 110484 bytes, and the file has 110474"},
        {"lying.stl", lyingStl,
         header + "2147483647 triangles, which take 107374182434 bytes, and the file has 134"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path, whyNot;
        ScanModel ours;
        EXPECT_EQ(readBytes(c.name, c.bytes, &path, &ours, &whyNot), ScanRead::refused);
        // The whole message is compared, so a change in the reader's wording or arithmetic has to
        // be made here too.
        EXPECT_EQ(whyNot, c.reason);
    }
}

}  // namespace

// The importer's own OBJ reader against assimp on the same files: the same mesh and the same
// built arrays, bit for bit, in every form of corner it takes, across the pieces it reads on
// separate cores; the files it leaves to assimp; and its refusals of indices and numbers.
#include "import/assimp_reader.hpp"
#include "import/model_build.hpp"
#include "import/scan_reader.hpp"
#include "support/files.hpp"
#include "support/model_files.hpp"
#include "support/same_meshes.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// How the OBJ text of a mesh is written.
struct ObjStyle {
    bool uvs = false, normals = false, colours = false, w = false;
    bool relative = false;  // indices counted back from the last vertex
    bool extras = false;    // objects, groups, smoothing, comments, blank lines, CRLF
};

std::string number(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

// The mesh's positions, and where asked texture coordinates, normals and colours made from
// them (any numbers do, as long as both readers get them), and its faces, quads kept.
std::string objOf(const PolygonMesh& mesh, const ObjStyle& style, std::size_t copies = 1) {
    const std::string end = style.extras ? "\r\n" : "\n";
    std::string text = "# made by the tests" + end;
    const std::size_t n = mesh.positions.size();
    for (std::size_t copy = 0; copy < copies; ++copy) {
        if (style.extras) {
            text += copy % 2 == 0 ? "o part" : "g side";
            text.append(std::to_string(copy)).append(end).append(end);
        }
        for (std::size_t v = 0; v < n; ++v) {
            const Point3 p = mesh.positions[v];
            const double shift = 3.0 * static_cast<double>(copy);
            text += "v " + number(p.x + shift) + " " + number(p.y) + " " + number(p.z);
            if (style.w) text += " " + number(0.5 + 0.25 * static_cast<double>(v % 3));
            if (style.colours)
                text += " " + number(0.1 * static_cast<double>(v % 10)) + " 0.5 " + number(p.x / 4);
            text += end;
            if (style.uvs)
                text += "vt " + number(0.125 * static_cast<double>(v % 9)) + " " +
                        number(1 - p.y / 3) + end;
            if (style.normals)
                text += "vn " + number(p.x / 3) + " " + number(-p.y / 7) + " 0.25" + end;
        }
        if (style.extras) {
            for (const char* line : {"s 1", "# the faces", "  "}) text.append(line).append(end);
        }
        for (const auto& face : mesh.faces) {
            text += "f";
            for (const std::uint32_t i : face) {
                // The index as written: from 1 over all copies, or back from this copy's end.
                const std::string index =
                    style.relative ? std::to_string(static_cast<long>(i) - static_cast<long>(n))
                                   : std::to_string(copy * n + i + 1);
                text += " " + index;
                if (style.uvs || style.normals) text += "/";
                if (style.uvs) text += index;
                if (style.normals) text += "/" + index;
            }
            text += end;
        }
    }
    return text;
}

// What the importer sends for the meshes: every vertex's bytes and the indices.
std::vector<unsigned char> builtBytes(std::vector<SourceMesh> meshes) {
    fitPositions(&meshes);
    ModelArrays arrays;
    buildArrays(meshes, &arrays, [] {});
    std::vector<unsigned char> bytes;
    for (const auto& block : arrays.blocks) {
        const auto* from = reinterpret_cast<const unsigned char*>(block.data());
        bytes.insert(bytes.end(), from, from + block.size() * sizeof(ModelVertex));
    }
    const auto* from = reinterpret_cast<const unsigned char*>(arrays.indices.data());
    bytes.insert(bytes.end(), from, from + arrays.indices.size() * sizeof(std::uint32_t));
    return bytes;
}

class ObjReaderTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(scratch.made()); }

    std::string fileOf(const char* name, const std::string& bytes) {
        std::string path = scratch.file(name);
        writeFileInPlace(path, bytes);
        return path;
    }

    ScratchDirectory scratch{"mirrowen-obj"};
};

TEST_F(ObjReaderTest, GivesTheMeshAndArraysAssimpGivesForEveryFormItTakes) {
    const PolygonMesh sphere = testSphere();
    // A box of quads, one of them bent so that assimp splits it from its concave corner.
    PolygonMesh box = testCube();
    box.positions.push_back({2.0f, 2.2f, 2.0f});
    box.positions.push_back({4.0f, 2.0f, 4.0f});
    box.positions.push_back({2.0f, 1.0f, 4.0f});
    box.positions.push_back({3.0f, 1.5f, 3.2f});
    box.faces.push_back({8, 9, 10, 11});
    struct Case {
        const char* name;
        std::string bytes;
    };
    ObjStyle plain, uvs, normals, both, colours, relative, extras;
    uvs.uvs = true;
    normals.normals = true;
    both.uvs = both.normals = true;
    colours.colours = true;
    relative.relative = relative.normals = true;
    extras.extras = extras.uvs = true;
    ObjStyle w;
    w.w = true;
    // Copies enough for a file of several pieces, the relative indices crossing them.
    const Case cases[] = {
        {"positions.obj", objOf(sphere, plain)},
        {"quads.obj", objOf(box, plain)},
        {"uvs.obj", objOf(sphere, uvs)},
        {"normals.obj", objOf(box, normals)},
        {"uvs-normals.obj", objOf(sphere, both)},
        {"colours.obj", objOf(sphere, colours)},
        {"w.obj", objOf(box, w)},
        {"relative-in-pieces.obj", objOf(sphere, relative, 40)},
        {"objects-groups-crlf.obj", objOf(box, extras, 3)},
        {"not-finite-uv.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt nan 1\nvt 0 inf\nf 1/1 2/2 3/1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = fileOf(c.name, c.bytes);
        std::string whyNot;
        ScanModel ours;
        ASSERT_EQ(readScanFile(path, &ours, &whyNot), ScanRead::read) << whyNot;
        AssimpModel theirs;
        ASSERT_TRUE(readWithAssimp(path, false, &theirs, &whyNot)) << whyNot;
        ASSERT_EQ(ours.meshes.size(), 1u);
        expectSameMeshes(ours.meshes, theirs.meshes);
        EXPECT_EQ(builtBytes(ours.meshes), builtBytes(theirs.meshes));
    }
}

TEST_F(ObjReaderTest, LeavesWhatItDoesNotTakeToAssimp) {
    const std::string triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nv 2 2 0\n";
    const char* const cases[][2] = {
        {"material.obj", "mtllib a.mtl\nusemtl red\nf 1 2 3\n"},
        {"line.obj", "f 1 2 3\nl 1 2\n"},
        {"point.obj", "p 1\nf 1 2 3\n"},
        {"pentagon.obj", "f 1 2 3 4 5\n"},
        {"two-corners.obj", "f 1 2\n"},
        {"mixed-forms.obj", "vn 0 0 1\nf 1 2 3\nf 1//1 2//1 3//1\n"},
        {"leading-zero.obj", "f 01 2 3\n"},
        {"plus.obj", "f +1 2 3\n"},
        {"continued.obj", "f 1 2 \\\n3\n"},
        {"mixed-vertices.obj", "v 1 1 1 0.5 0.5 0.5\nf 1 2 3\n"},
        {"w-of-zero.obj", "v 1 1 1 0\nf 1 2 3\n"},
        {"no-faces.obj", ""},
        {"indented.obj", " v 1 1 1\nf 1 2 3\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c[0]);
        ScanModel ours;
        std::string whyNot;
        EXPECT_EQ(readScanFile(fileOf(c[0], triangle + c[1]), &ours, &whyNot), ScanRead::declined)
            << whyNot;
        EXPECT_TRUE(ours.meshes.empty());
    }
}

TEST_F(ObjReaderTest, RefusesIndicesOutsideTheirArraysAndWordsThatAreNoNumbers) {
    const std::string start = "# a triangle\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvn 0 0 1\n";
    const char* const cases[][3] = {
        {"zero.obj", "f 0 1 2\n", "its face at line 7 names vertex 0, and OBJ counts from 1"},
        {"past-the-end.obj", "f 1 2 4\n", "its face at line 7 names vertex 4, and the file has 3"},
        {"before-the-start.obj", "f -1 -2 -4\n",
         "its face at line 7 names vertex -4, and 3 come before it"},
        {"uv.obj", "f 1/1 2/2 3/1\n",
         "its face at line 7 names texture coordinate 2, and the file has 1"},
        {"normal.obj", "f 1//1 2//1 3//-2\n",
         "its face at line 7 names normal -2, and 1 come before it"},
        {"huge.obj", "f 1 2 99999999999999999999\n",
         "its face at line 7 names vertex 99999999999999999999, and the file has 3"},
        {"word.obj", "v 1 2 x3\nf 1 2 3\n", "its line 7 has \"x3\" where a number belongs"},
        {"two-points.obj", "vn 1..5 0 0\nf 1 2 3\n",
         "its line 7 has \"1..5\" where a number belongs"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c[0]);
        ScanModel ours;
        std::string whyNot;
        EXPECT_EQ(readScanFile(fileOf(c[0], start + c[1]), &ours, &whyNot), ScanRead::refused);
        EXPECT_EQ(whyNot, c[2]);
        EXPECT_TRUE(ours.meshes.empty());
    }
    // A coordinate that is not finite is read, for the importer's check to refuse.
    ScanModel ours;
    std::string whyNot;
    ASSERT_EQ(
        readScanFile(fileOf("nan.obj", "v nan 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"), &ours, &whyNot),
        ScanRead::read);
    EXPECT_EQ(emptyReason(ours.meshes), "it has a coordinate that is not a finite number");
}

}  // namespace

// Writing the test models in OBJ, PLY, STL, glTF and OFF, and the bad files, from meshes
// built here.
#include "support/model_files.hpp"

#include "support/files.hpp"
#include "support/image_files.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Shortest text that reads back as the same float.
std::string number(float value) {
    // 32 characters hold the longest result with room to spare, such as "-1.17549435e-38" at 15.
    // Nine significant digits tell any two floats apart, so 0.1f is written as 0.100000001 and
    // reads back with the same bits.
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return text;
}

// No line end and no space at either side: callers put their own keyword before it and "\n" after
// it.
std::string point(Point3 p) { return number(p.x) + " " + number(p.y) + " " + number(p.z); }

// Copies the object's memory as it lies, so numbers take the byte order of the host, and the
// little-endian files written here need a little-endian one. T must be trivially copyable and
// without padding. Its type alone sets how many bytes go out, hence the casts to exact widths at
// the calls.
template <typename T>
void append(std::string* bytes, const T& value) {
    bytes->append(reinterpret_cast<const char*>(&value), sizeof value);
}

// Unit normal from the cross product of b - a and c - a, pointing to the side from which a, b, c
// run counter-clockwise: (0,0,0), (1,0,0), (0,1,0) gives (0,0,1). The three points must span an
// area; otherwise the length is 0 and the division yields NaN.
Point3 facetNormal(Point3 a, Point3 b, Point3 c) {
    const double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
    const double vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
    const double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
    const double l = std::sqrt(nx * nx + ny * ny + nz * nz);
    return {static_cast<float>(nx / l), static_cast<float>(ny / l), static_cast<float>(nz / l)};
}

// Each 3 bytes make a 24-bit block, cut into four 6-bit digits. A last group of 1 or 2 bytes is
// filled up with zero bits, and "=" takes the place of the digits that carry no data: "M" gives
// "TQ==", "Ma" gives "TWE=". Empty input gives empty text.
std::string base64(const std::string& bytes) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // The cast to an unsigned byte comes before the shift: where char is signed, a byte of
        // 0x80 or more would be negative and set the bits above its own.
        std::uint32_t block = static_cast<std::uint8_t>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) block |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) block |= static_cast<std::uint8_t>(bytes[i + 2]);
        out += digits[(block >> 18) & 63];
        out += digits[(block >> 12) & 63];
        out += i + 1 < bytes.size() ? digits[(block >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? digits[block & 63] : '=';
    }
    return out;
}

}  // namespace

// Eight shared corners and six quads, each counter-clockwise seen from outside. That holds while
// low is below high on all three axes; swapping them on one axis mirrors the box and turns its
// faces inwards.
PolygonMesh boxMesh(Point3 low, Point3 high) {
    PolygonMesh mesh;
    // Corner i has x from bit 0, y from bit 1, z from bit 2.
    for (std::uint32_t i = 0; i < 8; ++i) {
        // Corner 5, binary 101, is thus (high.x, low.y, high.z).
        mesh.positions.push_back({(i & 1) != 0 ? high.x : low.x, (i & 2) != 0 ? high.y : low.y,
                                  (i & 4) != 0 ? high.z : low.z});
    }
    // The order within a face decides its normal: for 0, 4, 6 the edges are +z and +y+z, whose
    // cross product points to -x, out of the box. New faces must keep this.
    mesh.faces = {{0, 4, 6, 2}, {1, 3, 7, 5},   // x low, x high
                  {0, 1, 5, 4}, {2, 6, 7, 3},   // y low, y high
                  {0, 2, 3, 1}, {4, 5, 7, 6}};  // z low, z high
    return mesh;
}

// Sides of 2 around the centre (2, 3, 4), so a model put back at the origin by mistake shows up.
PolygonMesh testCube() { return boxMesh({1, 2, 3}, {3, 4, 5}); }

// Poles lie on the y axis: vertex 0 is the north pole, then come stacks - 1 rings of `slices`
// vertices, then the south pole. That makes (stacks - 1) * slices + 2 vertices and 2 * slices *
// (stacks - 1) triangles. Needs at least 2 stacks and 3 slices to enclose a volume.
PolygonMesh uvSphere(Point3 centre, float radius, int stacks, int slices) {
    PolygonMesh mesh;
    const double pi = std::acos(-1.0);
    mesh.positions.push_back({centre.x, centre.y + radius, centre.z});
    for (int s = 1; s < stacks; ++s) {
        // The angle down from the north pole. s runs from 1 to stacks - 1, leaving out both poles,
        // which would otherwise be repeated once for each slice.
        const double polar = pi * s / stacks;
        for (int k = 0; k < slices; ++k) {
            const double around = 2 * pi * k / slices;
            mesh.positions.push_back(
                {static_cast<float>(centre.x + radius * std::sin(polar) * std::sin(around)),
                 static_cast<float>(centre.y + radius * std::cos(polar)),
                 static_cast<float>(centre.z + radius * std::sin(polar) * std::cos(around))});
        }
    }
    mesh.positions.push_back({centre.x, centre.y - radius, centre.z});
    // Vertex number of place k on ring s, rings counted from 1 because vertex 0 is the pole. The
    // remainder closes the last slice onto the first: with 48 slices, ring(1, 48) is 1 again, and
    // ring(2, 0) is 49.
    const auto ring = [&](int s, int k) {
        return static_cast<std::uint32_t>(1 + (s - 1) * slices + (k % slices));
    };
    const auto south = static_cast<std::uint32_t>(mesh.positions.size() - 1);
    for (int k = 0; k < slices; ++k) {
        // One slice from pole to pole: a triangle at each pole and two for each band between
        // rings, all counter-clockwise from outside. With 2 stacks there is no band, and the
        // single ring joins both poles.
        mesh.faces.push_back({0, ring(1, k), ring(1, k + 1)});
        for (int s = 1; s + 1 < stacks; ++s) {
            mesh.faces.push_back({ring(s, k), ring(s + 1, k), ring(s + 1, k + 1)});
            mesh.faces.push_back({ring(s, k), ring(s + 1, k + 1), ring(s, k + 1)});
        }
        mesh.faces.push_back({ring(stacks - 1, k), south, ring(stacks - 1, k + 1)});
    }
    return mesh;
}

// 23 rings of 48 and two poles make 1106 vertices, and 2 * 48 * 23 makes 2208 triangles. The
// reasons expected for the truncated files in writeBadModels quote these counts, so a change here
// must be carried over there.
PolygonMesh testSphere() { return uvSphere({10, -5, 2}, 3, 24, 48); }

// A closed cone of height 2 on a base of radius 1 in the plane y = 0, two triangles for each
// segment: one on the side, one in the base. Needs at least 3 segments.
PolygonMesh cone(int segments) {
    PolygonMesh mesh;
    const double pi = std::acos(-1.0);
    mesh.positions.push_back({0, 2, 0});  // the apex
    mesh.positions.push_back({0, 0, 0});  // the centre of the base
    for (int k = 0; k < segments; ++k) {
        const double around = 2 * pi * k / segments;
        mesh.positions.push_back(
            {static_cast<float>(std::cos(around)), 0, static_cast<float>(std::sin(around))});
    }
    // Rim vertices start at 2, after the apex and the base's centre; the remainder makes the last
    // segment end at the first rim vertex.
    const auto rim = [&](int k) { return static_cast<std::uint32_t>(2 + k % segments); };
    for (int k = 0; k < segments; ++k) {
        // Seen from outside (and from below, for the base), counter-clockwise.
        mesh.faces.push_back({0, rim(k + 1), rim(k)});
        mesh.faces.push_back({1, rim(k), rim(k + 1)});
    }
    return mesh;
}

// Reversing a face's corners, {0, 4, 6, 2} to {2, 6, 4, 0}, flips the normal that facetNormal
// finds while the shape stays the same. The mesh comes by value, so the caller's own is left
// alone.
PolygonMesh turned(PolygonMesh mesh) {
    for (auto& face : mesh.faces) std::reverse(face.begin(), face.end());
    return mesh;
}

// Scales about the origin, not the mesh's centre: testCube by 2 also moves its centre from (2, 3,
// 4) to (4, 6, 8). A negative factor mirrors the mesh and so turns its faces inside out.
PolygonMesh scaled(PolygonMesh mesh, float factor) {
    for (Point3& p : mesh.positions) p = {p.x * factor, p.y * factor, p.z * factor};
    return mesh;
}

// Splits each face into a fan around its first corner, keeping its direction: {0, 4, 6, 2} gives 0
// 4 6 and 0 6 2. A face of n corners gives n - 2 triangles, one of fewer than 3 gives none. The
// fan covers the face properly only if it is convex.
std::vector<std::uint32_t> triangles(const PolygonMesh& mesh) {
    std::vector<std::uint32_t> out;
    for (const auto& face : mesh.faces) {
        for (std::size_t i = 1; i + 1 < face.size(); ++i) {
            out.insert(out.end(), {face[0], face[i], face[i + 1]});
        }
    }
    return out;
}

PolygonMesh triangulated(PolygonMesh mesh) {
    // Taken before the faces are cleared, since the fan is built from them. Positions and colours
    // keep their numbering.
    const std::vector<std::uint32_t> corners = triangles(mesh);
    mesh.faces.clear();
    for (std::size_t t = 0; t < corners.size(); t += 3)
        mesh.faces.push_back({corners[t], corners[t + 1], corners[t + 2]});
    return mesh;
}

// Faces go out as polygons, not split. Colours are not written.
void writeObj(const std::string& path, const PolygonMesh& mesh) {
    std::string text = "# test model\n";
    for (const Point3& p : mesh.positions) text += "v " + point(p) + "\n";
    for (const auto& face : mesh.faces) {
        text += "f";
        // OBJ counts vertices from 1, the mesh from 0.
        for (std::uint32_t i : face) text += " " + std::to_string(i + 1);
        text += "\n";
    }
    writeFileInPlace(path, text);
}

// The rows must follow the header's properties exactly, as binary PLY has no separators: 12 bytes
// a vertex, 3 more with colours, and for a face 1 byte plus 4 for each corner. testSphere takes
// 1106 * 12 + 2208 * 13 = 41976 bytes after the header.
void writePly(const std::string& path, const PolygonMesh& mesh, bool binary) {
    // If there are colours, there must be one for each position: they are looked up by the
    // vertex's number below.
    const bool colours = !mesh.colours.empty();
    std::string bytes = std::string("ply\nformat ") + (binary ? "binary_little_endian" : "ascii") +
                        " 1.0\nelement vertex " + std::to_string(mesh.positions.size()) +
                        "\nproperty float x\nproperty float y\nproperty float z\n";
    if (colours) bytes += "property uchar red\nproperty uchar green\nproperty uchar blue\n";
    bytes += "element face " + std::to_string(mesh.faces.size()) +
             "\nproperty list uchar int vertex_indices\nend_header\n";
    // Maps 0 to 1 onto 0 to 255, rounded: 0.8 becomes 204. Values outside that range do not fit
    // the byte and would wrap.
    const auto channel = [](float c) { return static_cast<std::uint8_t>(std::lround(c * 255)); };
    for (std::size_t v = 0; v < mesh.positions.size(); ++v) {
        const Point3 p = mesh.positions[v];
        if (binary) {
            // Written as one object, which matches the header only as long as Point3 is just three
            // floats in the order x, y, z.
            append(&bytes, p);
        } else {
            bytes += point(p);
        }
        if (colours) {
            const std::uint8_t rgb[3] = {channel(mesh.colours[v].r), channel(mesh.colours[v].g),
                                         channel(mesh.colours[v].b)};
            if (binary) {
                bytes.append(reinterpret_cast<const char*>(rgb), 3);
            } else {
                // to_string takes the byte as an integer, so 255 is written as digits and not as a
                // character.
                for (std::uint8_t c : rgb) bytes += " " + std::to_string(c);
            }
        }
        if (!binary) bytes += "\n";
    }
    for (const auto& face : mesh.faces) {
        if (binary) {
            // The header declares the count as uchar, so a binary face can have at most 255
            // corners.
            append(&bytes, static_cast<std::uint8_t>(face.size()));
            for (std::uint32_t i : face) append(&bytes, static_cast<std::int32_t>(i));
        } else {
            bytes += std::to_string(face.size());
            for (std::uint32_t i : face) bytes += " " + std::to_string(i);
            bytes += "\n";
        }
    }
    writeFileInPlace(path, bytes);
}

// STL shares no vertices: faces are split into triangles, and each repeats its three corners after
// its normal. Colours are lost. The binary form takes 84 + 50 bytes a triangle, so testSphere
// gives 84 + 2208 * 50 = 110484.
void writeStl(const std::string& path, const PolygonMesh& mesh, bool binary) {
    const std::vector<std::uint32_t> tri = triangles(mesh);
    std::string bytes;
    if (binary) {
        // The header must be exactly 80 bytes; the replacement swaps 10 characters for 10 and
        // keeps that length. It does not begin with "solid", the word that opens an ASCII STL.
        bytes.assign(80, ' ');
        bytes.replace(0, 10, "test model");
        append(&bytes, static_cast<std::uint32_t>(tri.size() / 3));
    } else {
        bytes = "solid test\n";
    }
    for (std::size_t t = 0; t < tri.size(); t += 3) {
        const Point3 a = mesh.positions[tri[t]], b = mesh.positions[tri[t + 1]],
                     c = mesh.positions[tri[t + 2]];
        const Point3 n = facetNormal(a, b, c);
        if (binary) {
            append(&bytes, n);
            append(&bytes, a);
            append(&bytes, b);
            append(&bytes, c);
            // The two-byte attribute count that ends a record, bringing the 48 bytes of floats to
            // 50.
            append(&bytes, std::uint16_t{0});
        } else {
            bytes += "facet normal " + point(n) + "\nouter loop\nvertex " + point(a) + "\nvertex " +
                     point(b) + "\nvertex " + point(c) + "\nendloop\nendfacet\n";
        }
    }
    if (!binary) bytes += "endsolid test\n";
    writeFileInPlace(path, bytes);
}

// The third number of the counts is the edges', written as 0. OFF counts vertices from 0, so the
// mesh's indices go out unchanged.
void writeOff(const std::string& path, const PolygonMesh& mesh) {
    std::string text = "OFF\n" + std::to_string(mesh.positions.size()) + " " +
                       std::to_string(mesh.faces.size()) + " 0\n";
    for (const Point3& p : mesh.positions) text += point(p) + "\n";
    for (const auto& face : mesh.faces) {
        text += std::to_string(face.size());
        for (std::uint32_t i : face) text += " " + std::to_string(i);
        text += "\n";
    }
    writeFileInPlace(path, text);
}

// The mesh hangs from two nodes, a translation above a scale by 2, with its positions
// written in the inner node's space, so that only a flattened hierarchy puts it back.
void writeGltf(const std::string& path, const PolygonMesh& mesh, bool flatNormals,
               const Rgb* materialColour) {
    // The outer node's translation; the inner node's scale of 2 is written out in the JSON below,
    // and both must agree with `inner`.
    const Point3 shift = {0.5f, -1.0f, 2.0f};
    // Undoes the two nodes, translation first: x = 3 is stored as (3 - 0.5) / 2 = 1.25, and the
    // nodes bring it back as 1.25 * 2 + 0.5 = 3.
    const auto inner = [&](Point3 p) {
        return Point3{(p.x - shift.x) / 2, (p.y - shift.y) / 2, (p.z - shift.z) / 2};
    };
    std::vector<Point3> positions, normals;
    std::vector<std::uint32_t> indices;
    // A glTF index picks position and normal together, so a corner shared by faces with different
    // normals has to be repeated for each: the cube's 8 positions become 24.
    if (flatNormals) {
        for (const auto& face : mesh.faces) {
            // Taken from the first three corners, so a face should be flat. The mesh's own
            // coordinates serve, as a shift and an even scale leave directions unchanged.
            const Point3 n = facetNormal(mesh.positions[face[0]], mesh.positions[face[1]],
                                         mesh.positions[face[2]]);
            const auto first = static_cast<std::uint32_t>(positions.size());
            for (std::uint32_t i : face) {
                positions.push_back(inner(mesh.positions[i]));
                normals.push_back(n);
            }
            // The same fan as in triangles(), but over the repeated corners, numbered from
            // `first`.
            for (std::size_t i = 1; i + 1 < face.size(); ++i) {
                indices.insert(indices.end(), {first, static_cast<std::uint32_t>(first + i),
                                               static_cast<std::uint32_t>(first + i + 1)});
            }
        }
    } else {
        for (const Point3& p : mesh.positions) positions.push_back(inner(p));
        indices = triangles(mesh);
    }
    // glTF requires the bounds of a POSITION accessor, in the stored coordinates, hence from the
    // converted points. The mesh must have at least one.
    Point3 low = positions[0], high = positions[0];
    for (const Point3& p : positions) {
        low = {std::fmin(low.x, p.x), std::fmin(low.y, p.y), std::fmin(low.z, p.z)};
        high = {std::fmax(high.x, p.x), std::fmax(high.y, p.y), std::fmax(high.z, p.z)};
    }
    // One buffer holds positions, normals and indices in that order. All of them are made of
    // 4-byte values, so each part starts at a multiple of 4 as glTF demands. Without normals, both
    // offsets are equal.
    std::string data;
    for (const Point3& p : positions) append(&data, p);
    const std::size_t normalOffset = data.size();
    for (const Point3& n : normals) append(&data, n);
    const std::size_t indexOffset = data.size();
    for (std::uint32_t i : indices) append(&data, i);

    std::ostringstream json;
    const auto list = [](Point3 p) { return number(p.x) + "," + number(p.y) + "," + number(p.z); };
    // The primitive names its accessors by fixed numbers: 0 for positions, 1 for normals, 2 for
    // indices. The accessors further down have to come in that order.
    json << R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],)"
         << R"("nodes":[{"translation":[)" << list(shift) << R"(],"children":[1]},)"
         << R"({"scale":[2,2,2],"mesh":0}],)"
         << R"("meshes":[{"primitives":[{"attributes":{"POSITION":0)"
         << (flatNormals ? R"(,"NORMAL":1)" : "") << R"(},"indices":2,"mode":4)"
         << (materialColour != nullptr ? R"(,"material":0)" : "") << "}]}],";
    if (materialColour != nullptr) {
        // metallicFactor is set because glTF's default is 1, which would make the surface a metal.
        json << R"("materials":[{"pbrMetallicRoughness":{"baseColorFactor":[)"
             << number(materialColour->r) << "," << number(materialColour->g) << ","
             << number(materialColour->b) << R"(,1],"metallicFactor":0},"name":"green"}],)";
    }
    json << R"("buffers":[{"byteLength":)" << data.size()
         << R"(,"uri":"data:application/octet-stream;base64,)" << base64(data) << R"("}],)"
         << R"("bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":)" << normalOffset << "}";
    // Without normals this view is left out, since glTF allows no view of zero bytes. The index
    // view then moves from number 2 to 1, which the last accessor allows for.
    if (flatNormals) {
        json << R"(,{"buffer":0,"byteOffset":)" << normalOffset << R"(,"byteLength":)"
             << indexOffset - normalOffset << "}";
    }
    json << R"(,{"buffer":0,"byteOffset":)" << indexOffset << R"(,"byteLength":)"
         << data.size() - indexOffset << "}],"
         << R"("accessors":[{"bufferView":0,"componentType":5126,"count":)" << positions.size()
         << R"(,"type":"VEC3","min":[)" << list(low) << R"(],"max":[)" << list(high) << "]}";
    if (flatNormals) {
        json << R"(,{"bufferView":1,"componentType":5126,"count":)" << normals.size()
             << R"(,"type":"VEC3"})";
    } else {
        // An accessor the primitive does not use keeps the index accessor at number 2.
        json << R"(,{"bufferView":0,"componentType":5126,"count":1,"type":"VEC3"})";
    }
    json << R"(,{"bufferView":)" << (flatNormals ? 2 : 1) << R"(,"componentType":5125,"count":)"
         << indices.size() << R"(,"type":"SCALAR"}]})";
    writeFileInPlace(path, json.str() + "\n");
}

// Writes one quad in the plane z = 0, facing +z, and a .mtl file beside it if there is a material.
// The path needs an ending, since the .mtl name is made by replacing what follows the last dot.
void writeQuadObj(const std::string& path, const TexturedQuad& quad) {
    const std::string stem = path.substr(0, path.rfind('.'));
    const std::string mtl = stem + ".mtl";
    std::string text;
    if (!quad.material.empty()) {
        // Only the file's name goes in, as an OBJ's material library is looked up relative to the
        // OBJ. With no slash in the path, rfind + 1 wraps to 0 and the whole name is kept.
        text += "mtllib " + mtl.substr(mtl.rfind('/') + 1) + "\n";
        writeFileInPlace(mtl, "newmtl quad\n" + quad.material + "\n");
    }
    text += "v -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\nvn 0 0 1\n";
    for (const auto& uv : quad.uv) text += "vt " + number(uv[0]) + " " + number(uv[1]) + "\n";
    if (!quad.material.empty()) text += "usemtl quad\n";
    // Corners are position/uv/normal. Without uv the middle is left empty, though the vt lines
    // stay in the file unused.
    text += quad.withUv ? "f 1/1/1 2/2/1 3/3/1 4/4/1\n" : "f 1//1 2//1 3//1 4//1\n";
    writeFileInPlace(path, text);
}

// Collects vertex data in one buffer, describes it in JSON, then ends in one of three ways: the
// buffer in a file of its own, inlined as base64, or in a GLB's binary chunk. The image is
// likewise a file, inlined, or inside the GLB's buffer.
void writeQuadGltf(const std::string& path, const GltfQuad& quad) {
    const float positions[] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
    const float uvs[] = {0, 1, 1, 1, 1, 0, 0, 0};  // glTF's v runs down from the image's top
    const float normals[] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    float tangents[16];
    for (int corner = 0; corner < 4; ++corner) {
        std::copy(quad.tangent, quad.tangent + 4, tangents + std::ptrdiff_t{4} * corner);
    }
    const std::uint32_t indices[] = {0, 1, 2, 0, 2, 3};
    std::string data;
    std::vector<std::size_t> offsets;
    // The order of the calls numbers the buffer views: positions 0, uvs 1, normals 2, tangents 3,
    // indices 4, and the PNG 5. The first five start at 0, 48, 80, 128 and 192, all multiples of
    // 4; the PNG, whose size can be anything, comes last so as not to upset them.
    const auto add = [&](const void* bytes, std::size_t size) {
        offsets.push_back(data.size());
        data.append(static_cast<const char*>(bytes), size);
    };
    add(positions, sizeof positions);
    add(uvs, sizeof uvs);
    add(normals, sizeof normals);
    add(tangents, sizeof tangents);
    add(indices, sizeof indices);
    if (quad.glb) add(quad.png.data(), quad.png.size());
    // The end of the last part, so that each view's length is the next offset less its own: for
    // the indices 216 - 192 = 24. Taken before the padding, which must not count as part of the
    // PNG.
    offsets.push_back(data.size());
    std::ostringstream json;
    // Tangents are in the buffer either way; the flag only decides whether the primitive names
    // them, so the indices stay at accessor 4. `pbr` and `material` are pasted in as raw JSON
    // after a finished member, so each must be empty or start with a comma.
    json << R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],)"
         << R"("meshes":[{"primitives":[{"attributes":{"POSITION":0,"TEXCOORD_0":1,"NORMAL":2)"
         << (quad.tangents ? R"(,"TANGENT":3)" : "") << R"(},"indices":4,"material":0}]}],)"
         << R"("materials":[{"name":"quad","pbrMetallicRoughness":{"baseColorTexture":{"index":0})"
         << quad.pbr << "}" << quad.material << "}],"
         << R"("textures":[{"source":0)" << (quad.sampler.empty() ? "" : R"(,"sampler":0)")
         << "}],";
    if (!quad.sampler.empty()) json << R"("samplers":[)" << quad.sampler << "],";
    // Keeps the trailing slash, and is empty when the path has none, so file names can be appended
    // directly.
    const std::string directory = path.substr(0, path.rfind('/') + 1);
    if (quad.glb) {
        json << R"("images":[{"bufferView":5,"mimeType":"image/png"}],)";
    } else if (!quad.imageFile.empty()) {
        writeFileInPlace(directory + quad.imageFile, quad.png);
        // The URI may differ from the name the file is written under; if none is given, the name
        // serves as both.
        json << R"("images":[{"uri":")" << (quad.imageUri.empty() ? quad.imageFile : quad.imageUri)
             << R"("}],)";
    } else {
        json << R"("images":[{"uri":"data:image/png;base64,)" << base64(quad.png) << R"("}],)";
    }
    json << R"("bufferViews":[)";
    // Stops one short, because the last offset is an end and not a start.
    for (std::size_t v = 0; v + 1 < offsets.size(); ++v) {
        json << (v > 0 ? "," : "") << R"({"buffer":0,"byteOffset":)" << offsets[v]
             << R"(,"byteLength":)" << offsets[v + 1] - offsets[v] << "}";
    }
    json << R"(],"accessors":[{"bufferView":0,"componentType":5126,"count":4,"type":"VEC3",)"
         << R"("min":[-1,-1,0],"max":[1,1,0]},)"
         << R"({"bufferView":1,"componentType":5126,"count":4,"type":"VEC2"},)"
         << R"({"bufferView":2,"componentType":5126,"count":4,"type":"VEC3"},)"
         << R"({"bufferView":3,"componentType":5126,"count":4,"type":"VEC4"},)"
         << R"({"bufferView":4,"componentType":5125,"count":6,"type":"SCALAR"}],)";
    while (data.size() % 4 != 0) data += '\0';
    // The padding is already in `data`, so the byteLength given in each of the three endings
    // counts it. For a GLB the file name is ignored.
    if (!quad.glb && !quad.bufferFile.empty()) {
        writeFileInPlace(directory + quad.bufferFile, data);
        json << R"("buffers":[{"byteLength":)" << data.size() << R"(,"uri":")"
             << (quad.bufferUri.empty() ? quad.bufferFile : quad.bufferUri) << R"("}]})";
        writeFileInPlace(path, json.str() + "\n");
        return;
    }
    if (!quad.glb) {
        json << R"("buffers":[{"byteLength":)" << data.size()
             << R"(,"uri":"data:application/octet-stream;base64,)" << base64(data) << R"("}]})";
        writeFileInPlace(path, json.str() + "\n");
        return;
    }
    // A first buffer without a URI stands for the GLB's binary chunk.
    json << R"("buffers":[{"byteLength":)" << data.size() << "}]}";
    // A GLB chunk's length must be a multiple of 4; JSON is filled up with spaces, which a parser
    // skips, and the binary chunk with zeros.
    std::string text = json.str();
    while (text.size() % 4 != 0) text += ' ';
    // GLB: its header, then the JSON chunk and the binary chunk, each length and type first.
    std::string glb = "glTF";
    append(&glb, std::uint32_t{2});
    // The length of the whole file: 12 bytes of header, then 8 bytes of length and type before
    // each chunk. Both chunks must have been padded by now.
    append(&glb, static_cast<std::uint32_t>(12 + 8 + text.size() + 8 + data.size()));
    append(&glb, static_cast<std::uint32_t>(text.size()));
    glb += "JSON" + text;
    append(&glb, static_cast<std::uint32_t>(data.size()));
    // The explicit length of 4 keeps the zero byte of the chunk's type; built from the bare
    // literal, the string would end before it.
    glb += std::string("BIN\0", 4) + data;
    writeFileInPlace(path, glb);
}

// Writes the same mesh in seven files and returns their paths. The calls below pick paths by their
// place in the list, so the list and the calls must be changed together.
std::vector<FormatFile> writeEveryFormat(const std::string& directory, const std::string& base,
                                         const PolygonMesh& mesh, bool gltfFlatNormals) {
    const std::string stem = directory + "/" + base;
    std::vector<FormatFile> files = {
        {"OBJ", stem + ".obj"},
        {"PLY ASCII", stem + "-ascii.ply"},
        {"PLY binary", stem + "-binary.ply"},
        {"STL ASCII", stem + "-ascii.stl"},
        {"STL binary", stem + "-binary.stl"},
        {"glTF", stem + ".gltf"},
        {"OFF", stem + ".off"},
    };
    writeObj(files[0].path, mesh);
    writePly(files[1].path, mesh, false);
    writePly(files[2].path, mesh, true);
    writeStl(files[3].path, mesh, false);
    writeStl(files[4].path, mesh, true);
    writeGltf(files[5].path, mesh, gltfFlatNormals);
    writeOff(files[6].path, mesh);
    return files;
}

std::vector<std::string> writeTestModels(const std::string& directory) {
    std::vector<std::string> paths;
    // The cube has flat normals in its glTF, the sphere shared vertices without normals, so both
    // branches of writeGltf are covered.
    for (const FormatFile& f : writeEveryFormat(directory, "cube", testCube(), true)) {
        paths.push_back(f.path);
    }
    for (const FormatFile& f : writeEveryFormat(directory, "sphere", testSphere(), false)) {
        paths.push_back(f.path);
    }
    PolygonMesh coloured = testCube();
    // One colour for each position, as writePly requires.
    for (std::size_t v = 0; v < coloured.positions.size(); ++v) {
        coloured.colours.push_back({1.0f, 0.0f, 0.0f});
    }
    paths.push_back(directory + "/cube-red-vertices.ply");
    writePly(paths.back(), coloured, true);
    const Rgb green = {0.0f, 0.8f, 0.0f};
    paths.push_back(directory + "/cube-green-material.gltf");
    writeGltf(paths.back(), testCube(), true, &green);
    paths.push_back(directory + "/box.obj");
    // Sides of 4, 2 and 1, so that no two axes can be mistaken for each other.
    writeObj(paths.back(), boxMesh({-1, 0, 0}, {3, 2, 1}));
    // Textured quads that bring their images along.
    GltfQuad quad;
    quad.png = quadrantPng(8);
    quad.tangents = true;
    paths.push_back(directory + "/textured-quad.gltf");
    writeQuadGltf(paths.back(), quad);
    // The same quad again, now with its PNG inside the buffer rather than as a data URI.
    quad.glb = true;
    paths.push_back(directory + "/textured-quad.glb");
    writeQuadGltf(paths.back(), quad);
    for (const BadModel& bad : writeBadModels(directory)) {
        struct stat info {};
        // Drops the missing file, for which stat fails, and the directory and the FIFO, which are
        // not regular files. A reader opening a FIFO without a writer would block.
        if (stat(bad.path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            paths.push_back(bad.path);
        }
    }
    return paths;
}

// Lists the bad files with the reasons expected, then writes them. "missing.obj" is listed and not
// written. The reasons quote line numbers, counts and sizes of the files below, so a change to
// their text, to testSphere or to the headers of writePly and writeStl has to be matched here.
std::vector<BadModel> writeBadModels(const std::string& directory) {
    const std::string d = directory + "/";
    std::vector<BadModel> bad = {
        {"a missing file", d + "missing.obj", "No such file or directory"},
        {"an empty file", d + "empty.obj", "it is empty"},
        {"garbage", d + "garbage.ply", "the importer cannot read it: ..."},
        {"a directory", d + "directory.obj", "it is a directory"},
        {"a FIFO", d + "fifo.obj", "it is not a regular file"},
        {"a truncated binary PLY", d + "truncated.ply",
         "it is cut short: its header announces 1106 vertices and 2208 triangles, which take "
         "41976 bytes, and 20900 follow it"},
        {"a truncated binary STL", d + "truncated.stl",
         "it is cut short: its header announces 2208 triangles, which take 110484 bytes, and "
         "the file has 55242"},
        {"OBJ face indices out of range", d + "out-of-range.obj",
         "its face at line 5 names vertex 9, and the file has 3"},
        {"OBJ face indices out of range, with a material for assimp to read",
         d + "out-of-range-material.obj", "the importer cannot read it: ..."},
        {"NaN coordinates", d + "nan.obj", "it has a coordinate that is not a finite number"},
        {"a single point", d + "point.obj", "it has no triangles"},
        {"lines only", d + "lines.obj", "it has no triangles"},
        {"a triangle at one point", d + "one-point.obj", "all its vertices are at one point"},
        {"triangles without area", d + "flat.obj", "none of its triangles has any area"},
        {"PLY face indices out of range", d + "out-of-range.ply",
         "its face 2 names vertex 7, and it has 3 vertices (0 to 2)"},
        {"an ASCII STL of empty solids", d + "empty.stl", "it has no triangles"},
        {"a glTF of no asset", d + "no-asset.gltf",
         "it is malformed: its JSON has no \"asset\", which every glTF has"},
        {"a glTF whose buffer is a FIFO", d + "fifo-buffer.gltf",
         "the importer cannot read it: GLTF: could not open referenced file \"fifo.bin\""},
    };
    writeFileInPlace(d + "empty.obj", "");
    std::string garbage;
    // A fixed sequence, the same on each run, with values from 0 to 250. It begins with byte 13,
    // so the file lacks the "ply" that its ending promises.
    for (int i = 0; i < 4096; ++i) garbage += static_cast<char>((i * 7919 + 13) % 251);
    writeFileInPlace(d + "garbage.ply", garbage);
    mkdir((d + "directory.obj").c_str(), 0755);
    mkfifo((d + "fifo.obj").c_str(), 0644);

    // Whole spheres written only to be cut, and removed again in the loop.
    const std::string sphere = d + "sphere-for-truncation";
    writePly(sphere + ".ply", testSphere(), true);
    writeStl(sphere + ".stl", testSphere(), true);
    for (const char* ext : {".ply", ".stl"}) {
        const std::string whole = fileBytes(sphere + ext);
        // Half of the file keeps the header whole and cuts the data. The PLY has 175 + 41976 =
        // 42151 bytes: half is 21075, of which 20900 follow the header. The STL keeps 55242 of
        // 110484.
        writeFileInPlace(d + "truncated" + ext, whole.substr(0, whole.size() / 2));
        std::remove((sphere + ext).c_str());
    }
    writeFileInPlace(d + "out-of-range.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nf 1 2 9\n");
    writeFileInPlace(d + "out-of-range-material.obj",
                     "mtllib none.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nf 1 2 9\n");
    writeFileInPlace(d + "nan.obj", "v 0 0 0\nv 1 0 0\nv 0 nan 0\nf 1 2 3\n");
    writeFileInPlace(d + "point.obj", "# one point, nothing else\nv 1 2 3\np 1\n");
    writeFileInPlace(d + "lines.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nl 1 2\nl 2 3\n");
    writeFileInPlace(d + "one-point.obj", "v 1 2 3\nv 1 2 3\nv 1 2 3\nf 1 2 3\n");
    // The points differ but all lie on the line x = y = z, so each triangle's cross product is
    // zero. The file before it has three equal points instead.
    writeFileInPlace(d + "flat.obj", "v 0 0 0\nv 1 1 1\nv 2 2 2\nv 3 3 3\nf 1 2 3\nf 2 3 4\n");
    // PLY indices count from 0, so 7 is out of range for 3 vertices; the reason counts faces from
    // 1 and calls the second one face 2.
    writeFileInPlace(d + "out-of-range.ply",
                     "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\n"
                     "property float y\nproperty float z\nelement face 2\n"
                     "property list uchar int vertex_indices\nend_header\n"
                     "0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n3 0 1 7\n");
    writeFileInPlace(d + "empty.stl", "solid x\nendsolid x\n");
    writeFileInPlace(d + "no-asset.gltf", "{}");  // shorter than the 4 bytes looked at first
    // Opened, a FIFO would hold the import up until its timeout.
    writeFileInPlace(d + "fifo-buffer.gltf",
                     R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],)"
                     R"("nodes":[{"mesh":0}],"meshes":[{"primitives":[{"attributes":)"
                     R"({"POSITION":0}}]}],"bufferViews":[{"buffer":0,"byteLength":36}],)"
                     R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,)"
                     R"("type":"VEC3","min":[0,0,0],"max":[1,1,0]}],)"
                     R"("buffers":[{"byteLength":36,"uri":"fifo.bin"}]})");
    // Has the name in the buffer's URI above, in the same directory, so that the reference leads
    // to it.
    mkfifo((d + "fifo.bin").c_str(), 0644);
    return bad;
}

std::vector<int> importersOf(int parent) { return childrenOf(parent, "--mirrowen-importer-child"); }

// Ids of the direct children of `parent` whose command line contains `argument`, read from Linux's
// /proc. Grandchildren are not found. The result is a snapshot: a process may start or end while
// the directory is being walked.
std::vector<int> childrenOf(int parent, const std::string& argument) {
    std::vector<int> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        // Process directories are named by their id, digits only; other entries of /proc are
        // passed over.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = fileBytes((entry.path() / "stat").string());
        // The stat line reads: id, name in parentheses, state, parent's id. The name may itself
        // hold spaces and parentheses, so the fields are counted from the last one: "42 (a) b) S
        // 7" leaves "S 7", state S and parent 7.
        const std::size_t close = stat.rfind(')');
        // Also guards the substr below, which throws if it starts beyond the end of the text.
        if (close == std::string::npos || close + 2 > stat.size()) continue;
        std::istringstream fields(stat.substr(close + 2));
        std::string state;
        long ppid = 0;
        fields >> state >> ppid;
        if (ppid != parent) continue;
        // The arguments are separated by zero bytes, which find passes over like others. It
        // matches part of an argument too.
        if (fileBytes((entry.path() / "cmdline").string()).find(argument) != std::string::npos)
            found.push_back(std::stoi(name));
    }
    return found;
}

// A single face of n corners, lying alternately at radius 1.0 and 1.3. From n = 10 on, for even n,
// the inner corners are concave: at n = 12 the line between two outer neighbours passes at 1.3 *
// cos 30° = 1.13, outside the inner corner at 1. Such a face cannot be split as a simple fan from
// any corner.
void writeSlowPolygon(const std::string& path, int n) {
    std::string text;
    for (int i = 0; i < n; ++i) {
        const double angle = 2 * std::acos(-1.0) * i / n, radius = i % 2 == 0 ? 1.0 : 1.3;
        text += "v " + std::to_string(radius * std::cos(angle)) + " " +
                std::to_string(radius * std::sin(angle)) + " 0\n";
    }
    text += "f";
    // Runs to n inclusive, as OBJ counts from 1; the face closes by itself from the last corner to
    // the first.
    for (int i = 1; i <= n; ++i) text += " " + std::to_string(i);
    writeFileInPlace(path, text + "\n");
}

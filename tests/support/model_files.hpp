// Test models written on the spot in every format the viewer reads: a cube, a box and a
// sphere, and the bad files the importer must refuse.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Point3 {
    float x, y, z;
};
struct Rgb {
    float r, g, b;
};

// Polygons as counter-clockwise (seen from outside) lists of indices into the positions.
struct PolygonMesh {
    std::vector<Point3> positions;
    std::vector<std::vector<std::uint32_t>> faces;
    std::vector<Rgb> colours;  // one per position, or none
};

// The box from `low` to `high`: eight shared corners, six quads.
PolygonMesh boxMesh(Point3 low, Point3 high);
// The test cube: side 2, from (1, 2, 3) to (3, 4, 5), off the origin so that the fit's
// centring shows.
PolygonMesh testCube();
// A UV sphere of `stacks` bands and `slices` segments, shared vertices, a single vertex at
// each pole: 2 * slices * (stacks - 1) triangles.
PolygonMesh uvSphere(Point3 centre, float radius, int stacks, int slices);
// The test sphere: radius 3 round (10, -5, 2), 24 bands of 48 segments.
PolygonMesh testSphere();
// A closed cone of `segments` segments: a side and a base triangle for each, apex at (0, 2, 0)
// over a base of radius 1 round the origin, wound counter-clockwise seen from outside. Its
// apex and the centre of its base each meet `segments` triangles.
PolygonMesh cone(int segments);
// The mesh with every face's winding turned: wound inward where it was outward.
PolygonMesh turned(PolygonMesh mesh);
// The mesh with every position multiplied by `factor`.
PolygonMesh scaled(PolygonMesh mesh, float factor);
// The polygons fanned into triangles from their first corner, each wound as its polygon:
// three indices a triangle.
std::vector<std::uint32_t> triangles(const PolygonMesh& mesh);
// The mesh with those triangles for its faces.
PolygonMesh triangulated(PolygonMesh mesh);

// Writers. STL gets the polygons fanned into triangles with their facet normals; glTF gets
// them fanned and indexed, with unshared vertices and flat normals when `flatNormals` (as
// exporters write hard-edged models), and an optional material colour. The others keep the
// polygons and write no normals.
void writeObj(const std::string& path, const PolygonMesh& mesh);
void writePly(const std::string& path, const PolygonMesh& mesh, bool binary);
void writeStl(const std::string& path, const PolygonMesh& mesh, bool binary);
void writeOff(const std::string& path, const PolygonMesh& mesh);
void writeGltf(const std::string& path, const PolygonMesh& mesh, bool flatNormals,
               const Rgb* materialColour = nullptr);

// The quad from (-1, -1, 0) to (1, 1, 0), facing +z, with texture coordinates at its
// corners (counter-clockwise from the bottom left) as OBJ means them, v up from the image's
// bottom: by default the image's own corners.
struct TexturedQuad {
    float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    bool withUv = true;
    // The lines of its one material ("map_Kd quadrants.png"); none when empty.
    std::string material;
};
// As OBJ, with the material in a .mtl file beside it (path's stem + ".mtl").
void writeQuadObj(const std::string& path, const TexturedQuad& quad);
// As glTF (or GLB), its texture coordinates in glTF's sense (v down from the top) so that
// the image shows the same way round: the PNG embedded as a data: URI (glTF) or in a
// buffer view (GLB) as its base colour texture, with `tangents` the TANGENT `tangent` at
// every corner, and `material` more members of its material's JSON object after
// pbrMetallicRoughness (such as ,"emissiveFactor":[1,0,0]), and `pbr` more members of that
// one after its baseColorTexture (,"metallicFactor":0.5).
struct GltfQuad {
    std::string png;
    bool glb = false;
    bool tangents = false;
    float tangent[4] = {1, 0, 0, 1};
    std::string pbr;
    std::string material;
    std::string sampler;  // the texture's sampler object, "{...}"; none when empty
    // glTF only: the buffer, or the image, in this file beside it, not in a data: URI,
    // named by that name or by the URI given (such as "my%20image.png").
    std::string bufferFile, bufferUri;
    std::string imageFile, imageUri;
};
void writeQuadGltf(const std::string& path, const GltfQuad& quad);

// One file of each format for a mesh, named base + extension.
struct FormatFile {
    const char* format;  // "OBJ", "PLY ASCII", ...
    std::string path;
};
std::vector<FormatFile> writeEveryFormat(const std::string& directory, const std::string& base,
                                         const PolygonMesh& mesh, bool gltfFlatNormals);

// The whole seed set into a directory: the cube and sphere in every format, the coloured
// and material-coloured cubes, the box, and the bad files that are files (see
// writeBadModels). Returns the paths.
std::vector<std::string> writeTestModels(const std::string& directory);

// A bad file and the reason the viewer gives for it.
struct BadModel {
    const char* what;
    std::string path;
    const char* reason;  // the whole reason, or its start when it ends in "..."
};
// Writes the bad files (a directory and a FIFO among them; the missing file is only named).
std::vector<BadModel> writeBadModels(const std::string& directory);

// An OBJ file of one star-shaped polygon of n corners: assimp's ear-clipping triangulation
// takes time that grows with the square of n, seconds for 30000, with a file of a megabyte.
void writeSlowPolygon(const std::string& path, int n);

// The importers (the viewer's executable in import mode) whose parent is `parent`, from /proc.
std::vector<int> importersOf(int parent);
// The same for the children of `parent` started with `argument` ("--mirrowen-shader-compiler").
std::vector<int> childrenOf(int parent, const std::string& argument);

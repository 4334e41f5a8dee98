// The importer's geometry through the real child: normals where many triangles meet at a
// vertex, inward winding turned outward, the same arrays on one core as on all, and a model
// of any finite size fitted as its unit-size twin.
#include "import/import.hpp"
#include "support/files.hpp"
#include "support/model_files.hpp"

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <iomanip>
#include <string>
#include <vector>

namespace {

class ModelBuildTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.made());
        setImporterExecutable(MIRROWEN_BINARY);
    }

    // The mesh the importer makes of the file.
    static ModelMesh imported(const std::string& path, const ImportLimits& limits = {}) {
        ModelMesh mesh;
        std::string whyNot;
        EXPECT_TRUE(importModel(path, limits, &mesh, &whyNot)) << path << ": " << whyNot;
        return mesh;
    }

    ScratchDirectory scratch{"mirrowen-build"};
};

struct Wide {
    double x, y, z;
};
Wide wide(Vec3 v) { return {v.x, v.y, v.z}; }
Wide minus(Wide a, Wide b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Wide crossOf(Wide a, Wide b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double dotOf(Wide a, Wide b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Wide unit(Wide a) {
    const double l = std::sqrt(dotOf(a, a));
    return {a.x / l, a.y / l, a.z / l};
}

// Each triangle's edge cross product (area-weighted normal), as the mesh holds it.
Wide faceOf(const ModelMesh& mesh, std::size_t t) {
    const Wide a = wide(mesh.vertices[mesh.indices[t]].position);
    const Wide b = wide(mesh.vertices[mesh.indices[t + 1]].position);
    const Wide c = wide(mesh.vertices[mesh.indices[t + 2]].position);
    return crossOf(minus(b, a), minus(c, a));
}

// The triangles with each one's corners rotated to start at its smallest index.
std::vector<std::uint32_t> rotatedTriangles(const ModelMesh& mesh) {
    std::vector<std::uint32_t> out(mesh.indices, mesh.indices + mesh.indexCount);
    for (std::size_t t = 0; t < out.size(); t += 3) {
        while (out[t] > out[t + 1] || out[t] > out[t + 2])
            std::rotate(&out[t], &out[t + 1], &out[t + 3]);
    }
    return out;
}

bool sameArrays(const ModelMesh& a, const ModelMesh& b) {
    return a.vertexCount == b.vertexCount && a.indexCount == b.indexCount &&
           std::memcmp(a.vertices, b.vertices, a.vertexCount * sizeof(ModelVertex)) == 0 &&
           std::memcmp(a.indices, b.indices, a.indexCount * sizeof(std::uint32_t)) == 0;
}

// At a cone's apex every corner's normal is the sum of the faces there within 60 degrees of
// its own, as the rule says pair by pair: checked against that sum made here, for an apex
// of 200 faces (a tree of their normals answers) and one of 80,000, whose pairs, counted
// one by one, would take the importer past its timeout.
TEST_F(ModelBuildTest, NormalsWhereManyTrianglesMeetFollowTheRuleInLinearTime) {
    const std::string small = scratch.file("cone-200.ply");
    writePly(small, cone(200), true);
    const ModelMesh mesh = imported(small);
    ASSERT_EQ(mesh.indexCount, 3u * 400);
    const Vec3 apex = mesh.vertices[mesh.indices[0]].position;  // the first face's first corner
    std::vector<std::size_t> apexFaces;
    for (std::size_t t = 0; t < mesh.indexCount; t += 3) {
        for (int k = 0; k < 3; ++k) {
            const Vec3 p = mesh.vertices[mesh.indices[t + k]].position;
            if (p.x == apex.x && p.y == apex.y && p.z == apex.z) apexFaces.push_back(t + k);
        }
    }
    ASSERT_EQ(apexFaces.size(), 200u);
    double worst = 1;
    for (const std::size_t corner : apexFaces) {
        const Wide own = unit(faceOf(mesh, corner / 3 * 3));
        Wide sum = {0, 0, 0};
        for (const std::size_t other : apexFaces) {
            const Wide face = faceOf(mesh, other / 3 * 3);
            if (dotOf(own, unit(face)) >= 0.5)
                sum = {sum.x + face.x, sum.y + face.y, sum.z + face.z};
        }
        worst = std::min(worst, dotOf(unit(sum), wide(mesh.vertices[mesh.indices[corner]].normal)));
    }
    // Float normals: a face more or less would turn one by about a degree (1 - 1.5e-4).
    EXPECT_GT(worst, 1 - 1e-6) << std::setprecision(17) << worst;

    const std::string large = scratch.file("cone-80000.ply");
    writePly(large, cone(80000), true);
    const auto started = std::chrono::steady_clock::now();
    const ModelMesh big = imported(large);
    EXPECT_EQ(big.indexCount, 3u * 160000);
    std::printf("the 160,000-triangle cone took %.2f s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
}

// A closed mesh wound inward is turned before its normals are made: it gives the arrays of
// its outward twin. An open one, and one that brings its own normals, stay as they are.
TEST_F(ModelBuildTest, AClosedMeshWoundInwardIsTurnedAndNoOtherIs) {
    const PolygonMesh box = triangulated(testCube());
    writePly(scratch.file("outward.ply"), box, true);
    writePly(scratch.file("inward.ply"), turned(box), true);
    writeOff(scratch.file("inward.off"), turned(testCube()));
    writeOff(scratch.file("outward.off"), testCube());
    // The same vertices; the same triangles, each wound as its twin's.
    const ModelMesh in = imported(scratch.file("inward.ply")),
                    out = imported(scratch.file("outward.ply"));
    ASSERT_EQ(in.vertexCount, out.vertexCount);
    EXPECT_EQ(std::memcmp(in.vertices, out.vertices, in.vertexCount * sizeof(ModelVertex)), 0);
    EXPECT_EQ(rotatedTriangles(in), rotatedTriangles(out));
    const ModelMesh off = imported(scratch.file("inward.off"));
    for (std::size_t t = 0; t < off.indexCount; t += 3) {
        const Vec3 corner = off.vertices[off.indices[t]].position;  // the cube is centred
        EXPECT_GT(dotOf(faceOf(off, t), wide(corner)), 0) << "triangle " << t / 3;
        EXPECT_GT(dotOf(wide(off.vertices[off.indices[t]].normal), wide(corner)), 0);
    }

    PolygonMesh open = box;
    open.faces.pop_back();
    open.faces.pop_back();
    writePly(scratch.file("open.ply"), turned(open), true);
    const ModelMesh stays = imported(scratch.file("open.ply"));
    for (std::size_t t = 0; t < stays.indexCount; t += 3) {
        const Vec3 corner = stays.vertices[stays.indices[t]].position;
        EXPECT_LT(dotOf(faceOf(stays, t), wide(corner)), 0) << "triangle " << t / 3;
    }

    // Normals of its own, pointing in as its faces wind: kept.
    std::string obj = "vn 0 0 -1\n";
    for (const Point3& p : testCube().positions)
        obj += "v " + std::to_string(p.x) + " " + std::to_string(p.y) + " " + std::to_string(p.z) +
               "\n";
    for (const auto& face : triangulated(turned(testCube())).faces) {
        obj += "f " + std::to_string(face[0] + 1) + "//1 " + std::to_string(face[1] + 1) + "//1 " +
               std::to_string(face[2] + 1) + "//1\n";
    }
    writeFileInPlace(scratch.file("own-normals.obj"), obj);
    const ModelMesh own = imported(scratch.file("own-normals.obj"));
    for (std::size_t v = 0; v < own.vertexCount; ++v) EXPECT_EQ(own.vertices[v].normal.z, -1.0f);
}

// Work is cut into chunks of a fixed size, whatever the cores: one core gives what all give.
TEST_F(ModelBuildTest, TheSameFileGivesTheSameArraysOnOneCoreAsOnAll) {
    const std::string path = scratch.file("cone.ply");
    writePly(path, cone(20000), true);  // positions in several chunks, a tree at two of them
    const ModelMesh all = imported(path);
    cpu_set_t before, one;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &before)) {
            CPU_SET(cpu, &one);
            break;
        }
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);  // the child inherits it
    const ModelMesh single = imported(path);
    ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
    EXPECT_TRUE(sameArrays(single, all));
}

// The fit is made in double precision in the importer: a cube of any finite size arrives as
// its unit twin does, bit for bit when the sizes differ by a power of two, within float
// rounding otherwise, with the same normals.
TEST_F(ModelBuildTest, AnyFiniteSizeArrivesFittedAsItsUnitTwin) {
    writePly(scratch.file("unit.ply"), testCube(), true);
    const ModelMesh unit = imported(scratch.file("unit.ply"));
    struct Case {
        float factor;
        bool exact;
    };
    const Case cases[] = {{0x1p-100f, true}, {0x1p+120f, true}, {1e-30f, false},
                          {1e-11f, false},   {1e15f, false},    {1e38f / 5, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.factor);
        const std::string path = scratch.file("scaled.ply");
        writePly(path, scaled(testCube(), c.factor), true);
        const ModelMesh mesh = imported(path);
        if (c.exact) {
            EXPECT_TRUE(sameArrays(mesh, unit));
            continue;
        }
        ASSERT_EQ(mesh.vertexCount, unit.vertexCount);
        for (std::size_t v = 0; v < mesh.vertexCount; ++v) {
            const ModelVertex &a = mesh.vertices[v], &b = unit.vertices[v];
            EXPECT_NEAR(a.position.x, b.position.x, 1e-4);
            EXPECT_NEAR(a.position.y, b.position.y, 1e-4);
            EXPECT_NEAR(a.position.z, b.position.z, 1e-4);
            EXPECT_NEAR(dot(a.normal, b.normal), 1.0f, 1e-6f);
        }
    }
}

}  // namespace

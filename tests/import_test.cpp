// The importer's containment with real child processes: the bad-file table, a child that
// hangs or hits its limits, one killed mid-write, children that crash or lie, and
// hand-made malformed output fed to the reader.
#include "import/frames.hpp"
#include "import/import.hpp"
#include "import/importer.hpp"
#include "support/files.hpp"
#include "support/floats.hpp"
#include "support/model_files.hpp"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

class ImportTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.made());
        setImporterExecutable(MIRROWEN_BINARY);
    }

    // Imports with the given limits; the reason, or "" when a mesh came.
    static std::string reasonFor(const std::string& path, const ImportLimits& limits = {}) {
        ModelMesh mesh;
        std::string whyNot;
        if (importModel(path, limits, &mesh, &whyNot)) return "";
        EXPECT_EQ(mesh.vertices, nullptr);
        EXPECT_EQ(mesh.indexCount, 0u);
        return whyNot;
    }

    // A shell script to run in the importer's place; it gets the importer's arguments.
    std::string script(const std::string& name, const std::string& body) const {
        std::string path = scratch.file(name);
        writeFileInPlace(path, "#!/bin/sh\n" + body + "\n");
        chmod(path.c_str(), 0755);
        return path;
    }

    ScratchDirectory scratch{"mirrowen-import"};
};

bool matches(const std::string& reason, const std::string& expected) {
    const std::string dots = "...";
    if (expected.size() > dots.size() && expected.compare(expected.size() - 3, 3, dots) == 0) {
        return reason.compare(0, expected.size() - 3, expected, 0, expected.size() - 3) == 0 &&
               reason.size() > expected.size() - 3;
    }
    return reason == expected;
}

// Hand-made importer output, each stream with the reason it gets: through the reader alone,
// and through a real child that writes it.
struct Stream {
    std::string bytes;
    Stream& frame(const char (&tag)[4], const std::string& payload) {
        return header(tag, payload.size()).raw(payload);
    }
    Stream& header(const char (&tag)[4], std::uint64_t length) {
        FrameHeader h{};
        std::memcpy(h.tag, tag, 4);
        h.length = length;
        return raw(std::string(reinterpret_cast<const char*>(&h), sizeof h));
    }
    Stream& raw(const std::string& more) {
        bytes += more;
        return *this;
    }
};

template <typename T>
std::string bytesOf(const std::vector<T>& values) {
    return {reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T)};
}

std::string meshFrame(std::uint64_t vertices, std::uint64_t indices, std::uint64_t materials = 1,
                      std::uint64_t textures = 0) {
    const MeshFrame m = {vertices, indices, materials, textures, 0, 0, 0, 0, 0};
    return {reinterpret_cast<const char*>(&m), sizeof m};
}

// A triangle with an area, and its indices.
const std::vector<ModelVertex> kTriangle = {
    {{0, 0, 0}, {1, 1, 1}, {0, 0, 1}, {0, 0}, {1, 0, 0, 1}},
    {{1, 0, 0}, {1, 1, 1}, {0, 0, 1}, {1, 0}, {1, 0, 0, 1}},
    {{0, 1, 0}, {1, 1, 1}, {0, 0, 1}, {0, 1}, {1, 0, 0, 1}}};
const std::vector<std::uint32_t> kCorners = {0, 1, 2};

// One material over the whole index array; its diffuse slot takes texture `diffuse`.
std::vector<ModelMaterial> oneMaterial(std::uint32_t indexCount, std::int32_t diffuse = -1) {
    ModelMaterial m;
    m.indexCount = indexCount;
    m.slots[kDiffuseSlot].texture = diffuse;
    return {m};
}

// The NAME frame's payload for these names.
std::string namesOf(const std::vector<std::string>& names) {
    std::string bytes;
    for (const std::string& name : names) {
        const auto length = static_cast<std::uint32_t>(name.size());
        bytes.append(reinterpret_cast<const char*>(&length), 4);
        bytes += name;
    }
    return bytes;
}

// An IMAG frame's payload: a width x height image of channels x depth bytes a pixel, all
// of `fill`, unless the pixels are given.
std::string imageHeader(std::uint32_t width, std::uint32_t height, std::uint32_t channels = 4,
                        std::uint32_t depth = 1) {
    const ImageHeader h = {width, height, channels, depth, 0, 0};
    return {reinterpret_cast<const char*>(&h), sizeof h};
}
std::string imagePayload(std::uint32_t width, std::uint32_t height, std::uint32_t channels = 4,
                         std::uint32_t depth = 1) {
    return imageHeader(width, height, channels, depth) +
           std::string(std::size_t{width} * height * channels * depth, '\x7f');
}

Stream goodStream(const std::vector<ModelVertex>& v = kTriangle,
                  const std::vector<std::uint32_t>& i = kCorners,
                  const std::vector<ModelMaterial>& materials = oneMaterial(3)) {
    return Stream()
        .frame(kMeshTag, meshFrame(v.size(), i.size(), materials.size()))
        .frame(kVertexTag, bytesOf(v))
        .frame(kIndexTag, bytesOf(i))
        .frame(kMaterialTag, bytesOf(materials));
}

// A whole model: the triangle, and its material's diffuse texture, as `texture` sends it
// (an IMAG or NOIM frame, or whatever follows the names).
Stream texturedStream(const std::string& texture) {
    return Stream()
        .frame(kMeshTag, meshFrame(3, 3, 1, 1))
        .frame(kVertexTag, bytesOf(kTriangle))
        .frame(kIndexTag, bytesOf(kCorners))
        .frame(kMaterialTag, bytesOf(oneMaterial(3, 0)))
        .frame(kNameTag, namesOf({"wood.png"}))
        .raw(texture);
}

struct MalformedCase {
    const char* what;
    std::string bytes;
    std::string reason;  // what the viewer says in the end
};

std::vector<MalformedCase> malformedCases() {
    std::vector<ModelVertex> nan = kTriangle;
    nan[1].position.y = NAN;
    std::vector<ModelVertex> infiniteNormal = kTriangle;
    infiniteNormal[2].normal.z = INFINITY;
    std::vector<ModelVertex> nanColour = kTriangle;
    nanColour[0].colour.x = NAN;
    std::vector<ModelVertex> nanUv = kTriangle;
    nanUv[0].uv[1] = NAN;
    std::vector<ModelVertex> longTangent = kTriangle;
    longTangent[1].tangent[0] = 2;
    std::vector<ModelVertex> noHandedness = kTriangle;
    noHandedness[2].tangent[3] = 0;
    const std::string names = Stream().frame(kNameTag, "").bytes;
    const std::string good = goodStream().bytes + names;
    std::vector<ModelMaterial> gap = oneMaterial(3);
    gap[0].firstIndex = 3;
    std::vector<ModelMaterial> two = oneMaterial(3);
    two.push_back(two[0]);
    two[1].firstIndex = 3;
    std::vector<ModelMaterial> nanFactor = oneMaterial(3);
    nanFactor[0].roughness = NAN;
    std::vector<ModelMaterial> badMode = oneMaterial(3);
    badMode[0].slots[kNormalSlot].modes.wrapS = 0x1234;
    const std::string sixteenBytes(16, '\0');
    const auto withImage = [](const std::string& payload) {
        return texturedStream(Stream().frame(kImageTag, payload).bytes).bytes;
    };
    const auto bad = [](const std::string& what) {
        return "the importer's output is malformed (" + what + ")";
    };
    return {
        {"a good stream", good, ""},
        {"a truncated frame header", good.substr(0, 10),
         bad("it ends inside the first frame's header after 10 of 16 bytes")},
        {"a truncated MESH frame", good.substr(0, 16 + 20),
         bad("it ends inside the MESH frame after 20 of 72 bytes")},
        {"truncated vertices", good.substr(0, 16 + 72 + 16 + 50),
         bad("it ends inside the vertices after 50 of 180 bytes")},
        {"truncated indices", good.substr(0, 16 + 72 + 16 + 180 + 16 + 11),
         bad("it ends inside the indices after 11 of 12 bytes")},
        {"no NAME frame", goodStream().bytes,
         bad("it ends inside the NAME frame's header after 0 of 16 bytes")},
        {"more vertices counted than sent",
         Stream()
             .frame(kMeshTag, meshFrame(1000, 3))
             .header(kVertexTag, 60000)
             .raw(bytesOf(kTriangle))
             .bytes,
         bad("it ends inside the vertices after 180 of 60000 bytes")},
        {"counts beyond what the importer could hold",
         Stream().frame(kMeshTag, meshFrame(std::uint64_t{1} << 31, 3)).bytes,
         bad("its counts are larger than the importer could hold")},
        {"counts beyond any model", Stream().frame(kMeshTag, meshFrame(~std::uint64_t{0}, 3)).bytes,
         bad("its counts are larger than any model")},
        {"more materials than triangles", Stream().frame(kMeshTag, meshFrame(3, 3, 2)).bytes,
         bad("its counts are larger than any model")},
        {"more textures than slots", Stream().frame(kMeshTag, meshFrame(3, 3, 1, 7)).bytes,
         bad("its counts are larger than any model")},
        {"a VERT size that is not the count's",
         Stream()
             .frame(kMeshTag, meshFrame(3, 3))
             .frame(kVertexTag, bytesOf(kTriangle) + "x")
             .bytes,
         bad("its VERT frame's size does not match the vertex count")},
        {"materials that leave a gap", goodStream(kTriangle, kCorners, gap).bytes + names,
         bad("its materials' ranges do not tile the indices")},
        {"a MATL size that is not the count's",
         Stream()
             .frame(kMeshTag, meshFrame(3, 6, 2))
             .frame(kVertexTag, bytesOf(kTriangle))
             .frame(kIndexTag, bytesOf(std::vector<std::uint32_t>{0, 1, 2, 0, 2, 1}))
             .frame(kMaterialTag, bytesOf(oneMaterial(6)))
             .bytes,
         bad("its MATL frame's size does not match the material count")},
        {"a material past the indices",
         goodStream(kTriangle, kCorners, oneMaterial(6)).bytes + names,
         bad("its materials' ranges do not tile the indices")},
        {"two materials tiling the indices",
         Stream()
             .frame(kMeshTag, meshFrame(3, 6, 2))
             .frame(kVertexTag, bytesOf(kTriangle))
             .frame(kIndexTag, bytesOf(std::vector<std::uint32_t>{0, 1, 2, 0, 2, 1}))
             .frame(kMaterialTag, bytesOf(two))
             .frame(kNameTag, "")
             .bytes,
         ""},
        {"a factor that is not finite", goodStream(kTriangle, kCorners, nanFactor).bytes + names,
         bad("a material factor is not a finite number")},
        {"a sampling mode OpenGL does not know",
         goodStream(kTriangle, kCorners, badMode).bytes + names,
         bad("a material's sampling modes are unknown")},
        {"a material naming a texture that is not there",
         goodStream(kTriangle, kCorners, oneMaterial(3, 0)).bytes + names,
         bad("a material names no texture")},
        {"a name longer than its frame",
         Stream()
             .frame(kMeshTag, meshFrame(3, 3, 1, 1))
             .frame(kVertexTag, bytesOf(kTriangle))
             .frame(kIndexTag, bytesOf(kCorners))
             .frame(kMaterialTag, bytesOf(oneMaterial(3, 0)))
             .frame(kNameTag, namesOf({"wood.png"}).substr(0, 8))
             .bytes,
         bad("its names overrun their frame")},
        {"a textured model", withImage(imagePayload(2, 2)), ""},
        {"a texture that could not be loaded",
         texturedStream(Stream().frame(kNoImageTag, "it is empty").bytes).bytes, ""},
        {"an image of no pixels", withImage(imagePayload(0, 2)),
         bad("an image's sides are not 1 to 16384 pixels")},
        {"an image wider than 16384 pixels", withImage(imagePayload(16385, 1)),
         bad("an image's sides are not 1 to 16384 pixels")},
        {"an image of five channels", withImage(imagePayload(1, 1, 5)),
         bad("an image has channels or a depth the viewer does not know")},
        {"an image of three bytes a channel", withImage(imagePayload(1, 1, 1, 3)),
         bad("an image has channels or a depth the viewer does not know")},
        {"an image whose bytes do not match its sides", withImage(imagePayload(2, 2) + "x"),
         bad("its IMAG frame's size does not match the image's")},
        {"an image header claiming more than could be held",
         texturedStream(Stream()
                            .header(kImageTag, 32 + std::uint64_t{16384} * 16384 * 16)
                            .raw(imageHeader(16384, 16384, 4, 4))
                            .bytes)
             .bytes,
         bad("its images are larger than the importer could hold")},
        {"a texture frame of another kind",
         texturedStream(Stream().frame(kVertexTag, "").bytes).bytes,
         bad("a texture's frame is neither IMAG nor NOIM")},
        {"an image cut short",
         withImage(imagePayload(2, 2)).substr(0, withImage(imagePayload(2, 2)).size() - 1),
         bad("it ends inside its textures")},
        {"bytes after the textures", withImage(imagePayload(1, 1)) + sixteenBytes,
         bad("bytes follow its last frame")},
        {"frames out of order",
         Stream().frame(kMeshTag, meshFrame(3, 3)).frame(kIndexTag, bytesOf(kCorners)).bytes,
         bad("no VERT frame follows MESH")},
        {"an unknown first frame", Stream().frame({'J', 'U', 'N', 'K'}, "").bytes,
         bad("its first frame is neither MESH nor FAIL")},
        {"a MESH frame of the wrong size", Stream().frame(kMeshTag, "short").bytes,
         bad("its MESH frame has the wrong size")},
        {"bytes after the last frame", good + "?", bad("bytes follow its last frame")},
        {"an index out of range", goodStream(kTriangle, {0, 1, 3}).bytes + names,
         bad("an index names no vertex")},
        {"an index count not a multiple of three",
         goodStream(kTriangle, {0, 1}, oneMaterial(2)).bytes + names,
         bad("the index count is not a multiple of three")},
        {"a NaN coordinate", goodStream(nan).bytes + names,
         "it has a coordinate that is not a finite number"},
        {"an infinite normal", goodStream(infiniteNormal).bytes + names,
         "it has a coordinate that is not a finite number"},
        {"a NaN colour", goodStream(nanColour).bytes + names,
         "it has a colour that is not a finite number"},
        {"a NaN texture coordinate", goodStream(nanUv).bytes + names,
         "it has a texture coordinate that is not a finite number"},
        {"a tangent that is not a unit vector", goodStream(longTangent).bytes + names,
         bad("a tangent is not a unit vector with a sign")},
        {"a tangent without handedness", goodStream(noHandedness).bytes + names,
         bad("a tangent is not a unit vector with a sign")},
        {"no triangles", goodStream(kTriangle, {}, oneMaterial(0)).bytes + names,
         "it has no triangles"},
        {"a reason with a terminal escape", Stream().frame(kFailTag, "bad\x1b[2Jfile\n").bytes,
         "bad\\x1b[2Jfile\\x0a"},
        {"a reason of the largest length", Stream().frame(kFailTag, std::string(1024, 'x')).bytes,
         std::string(1024, 'x')},
        {"a reason one byte too long", Stream().frame(kFailTag, std::string(1025, 'x')).bytes,
         bad("its reason is too long")},
        {"a reason too long", Stream().frame(kFailTag, std::string(2000, 'x')).bytes,
         bad("its reason is too long")},
        {"a FAIL frame cut short", Stream().header(kFailTag, 100).raw("why").bytes,
         bad("it ends inside the reason after 3 of 100 bytes")},
        {"the files read, then the model",
         Stream().frame(kReadTag, namesOf({"a.mtl"})).raw(good).bytes, ""},
        {"the files read, then a refusal",
         Stream().frame(kReadTag, namesOf({"a.bin"})).frame(kFailTag, "why").bytes, "why"},
        {"the files read, then nothing", Stream().frame(kReadTag, namesOf({"a.mtl"})).bytes,
         bad("it ends inside the header of the frame after READ after 0 of 16 bytes")},
        {"the files read twice",
         Stream().frame(kReadTag, namesOf({"a"})).frame(kReadTag, namesOf({"b"})).raw(good).bytes,
         bad("no MESH or FAIL frame follows READ")},
        {"files that overrun their READ frame",
         Stream().frame(kReadTag, namesOf({"a.mtl"}).substr(0, 6)).raw(good).bytes,
         bad("its READ frame's files overrun it")},
        {"more files read than are watched",
         Stream()
             .frame(kReadTag, namesOf(std::vector<std::string>(kMaxReadFiles + 1, "a")))
             .raw(good)
             .bytes,
         bad("its READ frame names too many files")},
        {"a file read by an empty name",
         Stream().frame(kReadTag, namesOf({"a.mtl", ""})).raw(good).bytes,
         bad("its READ frame names a file by no path")},
        {"a file read by a name with a NUL",
         Stream().frame(kReadTag, namesOf({std::string("a\0b", 3)})).raw(good).bytes,
         bad("its READ frame names a file by no path")},
        {"a READ frame larger than its files could be",
         Stream().header(kReadTag, kMaxReadFiles * (4 + kMaxNameBytes) + 1).bytes,
         bad("its READ frame is larger than the files it may name")},
    };
}

TEST_F(ImportTest, EveryBadFileGivesItsReason) {
    for (const BadModel& bad : writeBadModels(scratch.path())) {
        SCOPED_TRACE(bad.what);
        const std::string reason = reasonFor(bad.path);
        EXPECT_PRED2(matches, reason, bad.reason);
        // The reason is one line for the user, without the path they already see.
        EXPECT_EQ(reason.find('\n'), std::string::npos) << reason;
        EXPECT_EQ(reason.find(scratch.path()), std::string::npos) << reason;
    }
}

// The files a model's import read besides the model come with the model, and with its
// refusal, so that the viewer can watch them: an OBJ's material library, a glTF's buffer
// (by its URI, escapes and all); one cut short or missing too, which a save may mend or
// bring. A PLY and an OBJ of geometry
// alone read none.
TEST_F(ImportTest, TheFilesAnImportReadComeWithItsModelOrItsRefusal) {
    TexturedQuad red;
    red.material = "Kd 1 0 0";
    writeQuadObj(scratch.file("quad.obj"), red);
    writeQuadObj(scratch.file("lost.obj"), red);
    fs::remove(scratch.file("lost.mtl"));
    GltfQuad buffered;
    buffered.bufferFile = "quad.bin";
    writeQuadGltf(scratch.file("quad.gltf"), buffered);
    buffered.bufferFile = "cut.bin";
    writeQuadGltf(scratch.file("cut.gltf"), buffered);
    fs::resize_file(scratch.file("cut.bin"), 20);
    buffered.bufferFile = "gone.bin";
    writeQuadGltf(scratch.file("gone.gltf"), buffered);
    fs::remove(scratch.file("gone.bin"));
    buffered.bufferFile = "sp ace.bin";  // named by its URI, as glTF names files
    buffered.bufferUri = "sp%20ace.bin";
    writeQuadGltf(scratch.file("escaped.gltf"), buffered);
    writePly(scratch.file("cube.ply"), testCube(), true);
    writeObj(scratch.file("cube.obj"), testCube());
    struct Case {
        const char* model;
        bool loads;
        std::vector<std::string> read;  // in the scratch directory
    };
    const Case cases[] = {
        {"quad.obj", true, {"quad.mtl"}},
        {"lost.obj", true, {"lost.mtl"}},
        {"quad.gltf", true, {"quad.bin"}},
        {"cut.gltf", false, {"cut.bin"}},
        {"gone.gltf", false, {"gone.bin"}},
        {"escaped.gltf", true, {"sp ace.bin"}},
        {"cube.ply", true, {}},
        {"cube.obj", true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        ModelMesh mesh;
        std::string whyNot;
        EXPECT_EQ(importModel(scratch.file(c.model), {}, &mesh, &whyNot), c.loads) << whyNot;
        std::vector<std::string> read;
        for (const std::string& file : mesh.readFiles) {
            read.push_back(fs::weakly_canonical(file).string());
        }
        std::vector<std::string> expected;
        for (const std::string& name : c.read) {
            expected.push_back(fs::weakly_canonical(scratch.file(name)).string());
        }
        EXPECT_EQ(read, expected);
    }
}

// The importer's message loses the path only where the path stands as a word: a file named
// as a part of a word, or of "the file" itself, leaves the message readable.
TEST_F(ImportTest, ShortFileNamesLeaveTheImportersMessageWhole) {
    writeBadModels(scratch.path());
    const std::string message = reasonFor(scratch.file("out-of-range-material.obj"));
    ASSERT_EQ(chdir(scratch.path().c_str()), 0);
    for (const char* name : {"e", "o", "file", "the"}) {
        SCOPED_TRACE(name);
        std::filesystem::copy_file("out-of-range-material.obj", name);
        EXPECT_EQ(reasonFor(name), message);
    }
    ASSERT_EQ(chdir("/"), 0);
}

// A PLY whose header the importer's own reader declines makes assimp 5.2.5 read past its
// buffer: the importer dies, and the viewer says so. Through the same door come the children
// that do anything at all.
TEST_F(ImportTest, ChildrenThatCrashExitOrLieGiveTheirReasons) {
    EXPECT_EQ(reasonFor(MODEL_CORPUS_DIR "/ply-small-crash.ply"),
              "the importer was killed by signal 11");

    const std::string cube = scratch.file("cube.obj");
    writeObj(cube, testCube());
    struct Case {
        const char* body;
        const char* reason;
    };
    const Case cases[] = {
        {"kill -SEGV $$", "the importer was killed by signal 11"},
        {"exit 3", "the importer exited with status 3"},
        {"printf garbage",
         "the importer's output is malformed (it ends inside the first "
         "frame's header after 7 of 16 bytes)"},
        {"head -c 100 /dev/zero",
         "the importer's output is malformed (its first frame is "
         "neither MESH nor FAIL)"},
        {"exit 0", "the importer's output is malformed (it is empty)"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        setImporterExecutable(script("child" + std::to_string(n++), c.body));
        EXPECT_EQ(reasonFor(cube), c.reason);
    }
    setImporterExecutable(scratch.file("no-such-importer"));
    EXPECT_EQ(reasonFor(cube), "the importer " + scratch.file("no-such-importer") +
                                   " cannot be started (No such file or directory)");
}

TEST_F(ImportTest, AChildThatHangsIsKilledAtTheTimeoutOrItsCpuLimit) {
    const std::string slow = scratch.file("slow.obj");
    writeSlowPolygon(slow, 30000);

    ImportLimits wallClock;
    wallClock.timeoutSeconds = 0.5;
    wallClock.cpuSeconds = 0;
    const auto start = std::chrono::steady_clock::now();
    ImporterChild child;
    std::string whyNot;
    ASSERT_TRUE(startImporter(slow, wallClock, &child, &whyNot)) << whyNot;
    const pid_t pid = child.pid;
    ModelMesh mesh;
    EXPECT_FALSE(finishImporter(&child, &mesh, &whyNot));
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(whyNot, "the importer took longer than 0.5 s");
    EXPECT_GE(took, 0.5);
    EXPECT_LT(took, 2.0);
    // Killed and reaped: no process, not even a zombie, is left.
    EXPECT_EQ(kill(pid, 0), -1);
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);

    ImportLimits cpu;
    cpu.timeoutSeconds = 30;
    cpu.cpuSeconds = 1;
    EXPECT_EQ(reasonFor(slow, cpu), "the importer used more than 1 s of CPU time");

    // A timeout of 0 is none: a child that takes its time still gets its model through.
    const std::string cube = scratch.file("cube.frames");
    writeFileInPlace(cube, goodStream().bytes + Stream().frame(kNameTag, "").bytes);
    setImporterExecutable(script("leisurely", "sleep 0.5; exec cat \"$4\""));
    ImportLimits none;
    none.timeoutSeconds = 0;
    EXPECT_EQ(reasonFor(cube, none), "");
    setImporterExecutable(MIRROWEN_BINARY);

    // A child that sends a whole model, closes its output and lingers is still held to the
    // timeout.
    const std::string model = scratch.file("model.frames");
    writeFileInPlace(model, goodStream().bytes + Stream().frame(kNameTag, "").bytes);
    setImporterExecutable(script("linger", "cat \"$4\"; exec >&-; sleep 30"));
    EXPECT_EQ(reasonFor(model, wallClock), "the importer took longer than 0.5 s");
}

// The limits as the child itself holds them, from /proc/PID/limits: "Max cpu time" and
// "Max address space", soft and hard.
std::string limitsOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/limits");
    std::string kept;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Max cpu time", 0) == 0 || line.rfind("Max address space", 0) == 0) {
            std::istringstream words(line.substr(26));
            std::string soft, hard;
            words >> soft >> hard;
            kept.append(line.substr(0, line.find("  "))).append(" ").append(soft);
            kept.append(" ").append(hard).append("\n");
        }
    }
    return kept;
}

// Limits past their largest reach the child as the largest there is, not as none: a year
// of CPU time (SIGKILL a second later), 64 TiB of address space.
TEST_F(ImportTest, LimitsPastTheLargestReachTheChildAsTheLargest) {
    const std::string slow = scratch.file("slow.obj");
    writeSlowPolygon(slow, 30000);
    ImportLimits limits;
    limits.memoryMiB = UINT64_MAX;
    limits.cpuSeconds = UINT64_MAX;
    ImporterChild child;
    std::string whyNot;
    ASSERT_TRUE(startImporter(slow, limits, &child, &whyNot)) << whyNot;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // it has set its limits
    const std::string seen = limitsOf(child.pid);
    kill(child.pid, SIGKILL);
    ModelMesh mesh;
    finishImporter(&child, &mesh, &whyNot);
    EXPECT_NE(seen.find("Max cpu time 32000000 32000001\n"), std::string::npos) << seen;
#ifndef MIRROWEN_SANITIZED  // which sets no address-space limit
    EXPECT_NE(seen.find("Max address space 70368744177664 70368744177664\n"), std::string::npos)
        << seen;
#endif
}

TEST_F(ImportTest, AChildThatRunsOutOfAddressSpaceSaysSo) {
#ifdef MIRROWEN_SANITIZED
    GTEST_SKIP() << "sanitizer builds set no address-space limit (AddressSanitizer's shadow "
                    "memory needs terabytes of it)";
#else
    const std::string big = scratch.file("big.ply");
    writePly(big, uvSphere({0, 0, 0}, 1, 400, 800), true);
    ImportLimits tiny;
    tiny.memoryMiB = 64;
    EXPECT_EQ(reasonFor(big, tiny), "the importer ran out of memory (limit 64 MiB)");
    EXPECT_EQ(reasonFor(big), "");
#endif
}

// The viewer reads what the importer sent only once its window and shaders are made, which
// may be after the timeout: a model that came in time is taken all the same.
TEST_F(ImportTest, AModelSentInTimeIsTakenWhenTheViewerReadsItLate) {
    const std::string cube = scratch.file("cube.obj");
    writeObj(cube, testCube());
    ImportLimits limits;
    limits.timeoutSeconds = 0.3;
    ImporterChild child;
    std::string whyNot;
    ASSERT_TRUE(startImporter(cube, limits, &child, &whyNot)) << whyNot;
    std::this_thread::sleep_for(std::chrono::seconds(2));  // the importer is long done
    ModelMesh mesh;
    EXPECT_TRUE(finishImporter(&child, &mesh, &whyNot)) << whyNot;
    EXPECT_GT(mesh.indexCount, 0u);
}

// The child fills its pipes (the stream and its lanes) with a model larger than they hold
// and waits for the viewer to read; it is killed there, in the middle of its write.
TEST_F(ImportTest, AChildKilledMidWriteGivesItsSignal) {
    const std::string big = scratch.file("big.ply");
    writePly(big, uvSphere({0, 0, 0}, 1, 300, 700), true);  // 17 MB: twice what the pipes hold
    ImporterChild child;
    std::string whyNot;
    ASSERT_TRUE(startImporter(big, ImportLimits(), &child, &whyNot)) << whyNot;
    int queued = 0;
    for (int wait = 0; wait < 1000 && queued < (512 << 10); ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        queued = 0;
        std::vector<int> pipes = child.lanes;
        pipes.push_back(child.output);
        for (const int fd : pipes) {
            int bytes = 0;
            ioctl(fd, FIONREAD, &bytes);
            queued += bytes;
        }
    }
    ASSERT_GE(queued, 512 << 10) << "the importer did not fill its pipes";
    kill(child.pid, SIGKILL);
    ModelMesh mesh;
    EXPECT_FALSE(finishImporter(&child, &mesh, &whyNot));
    EXPECT_EQ(whyNot, "the importer was killed by signal 9");
}

// The reader's outcome for a whole stream held in memory.
ImporterOutput readStream(const std::string& bytes, ModelMesh* mesh, std::string* text) {
    const int fd = memfd_create("importer-output", MFD_CLOEXEC);
    EXPECT_GE(fd, 0);
    EXPECT_TRUE(writeAll(fd, bytes.data(), bytes.size()));
    lseek(fd, 0, SEEK_SET);
    const ImporterOutput output = readImporterOutput(fd, -1, std::uint64_t{1} << 30, mesh, text);
    close(fd);
    return output;
}

TEST_F(ImportTest, MalformedOutputFedToTheReaderIsRefusedWithWhatIsWrong) {
    for (const MalformedCase& c : malformedCases()) {
        SCOPED_TRACE(c.what);
        ModelMesh mesh;
        std::string text;
        const ImporterOutput output = readStream(c.bytes, &mesh, &text);
        std::string reason;
        bool malformed = false;
        if (output == ImporterOutput::malformed) {
            reason = "the importer's output is malformed (" + text + ")";
        } else if (output == ImporterOutput::refusal) {
            reason = text;
        } else if (output == ImporterOutput::mesh && !checkMesh(&mesh, &text, &malformed)) {
            reason = malformed ? "the importer's output is malformed (" + text + ")" : text;
        }
        EXPECT_EQ(reason, c.reason);
    }
}

// The files read come byte for byte, a control byte in a name too: they are only watched,
// never shown. Before a refusal they come all the same.
TEST_F(ImportTest, TheFilesReadAreKeptByteForByte) {
    const std::vector<std::string> files = {"lib\x01.mtl", "dir/\xff.bin"};
    for (const std::string& after : {goodStream().bytes + Stream().frame(kNameTag, "").bytes,
                                     Stream().frame(kFailTag, "why").bytes}) {
        ModelMesh mesh;
        std::string text;
        readStream(Stream().frame(kReadTag, namesOf(files)).raw(after).bytes, &mesh, &text);
        EXPECT_EQ(mesh.readFiles, files) << text;
    }
}

// Arrays of several of the checks' chunks: what is wrong is found in any chunk, the first
// vertex's fault wins as in one pass, and the box is one pass's, bit for bit, its sides
// set in later chunks and a -0 met before +0 kept.
TEST_F(ImportTest, LargeArraysAreCheckedAsInOnePass) {
    constexpr std::size_t kVertices = 200000;  // three chunks and a part
    std::vector<ModelVertex> vertices(kVertices, kTriangle[0]);
    for (std::size_t v = 0; v < kVertices; ++v) {
        vertices[v].position = {static_cast<float>(v % 1000) / 1000, static_cast<float>(v) / 1e5f,
                                0.5f};
    }
    vertices[70000].position.z = -0.0f;  // the first at the low side; +0 follows
    vertices[150000].position.z = 0.0f;
    vertices[199999].position = {-3, 7, 9};  // every other side, in the last chunk
    std::vector<std::uint32_t> indices(3 * kVertices);
    for (std::size_t i = 0; i < indices.size(); ++i) {
        indices[i] = static_cast<std::uint32_t>(i % kVertices);  // the -0 met in chunk 1
    }
    Vec3 low{}, high{};
    std::string why;
    bool malformed = false;
    ASSERT_TRUE(checkArrays(vertices.data(), kVertices, indices.data(), indices.size(), &low, &high,
                            &why, &malformed))
        << why;
    Vec3 lo = vertices[indices[0]].position, hi = lo;
    for (const std::uint32_t i : indices) {
        const Vec3 p = vertices[i].position;
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    // Bit for bit, so that -0 and +0 differ.
    const auto bits = [](Vec3 v) {
        return std::vector<std::uint32_t>{bitsOf(v.x), bitsOf(v.y), bitsOf(v.z)};
    };
    EXPECT_EQ(bits(low), bits(lo));
    EXPECT_EQ(bits(high), bits(hi));
    EXPECT_TRUE(std::signbit(low.z)) << "the -0 met first";
    EXPECT_EQ(hi.x, 0.999f);
    EXPECT_EQ(lo.x, -3.0f);

    struct Fault {
        const char* what;
        std::size_t colourAt, tangentAt;  // the vertices made wrong
        const char* reason;
        bool malformed;
    };
    const Fault faults[] = {
        {"a colour first", 70000, 140000, "it has a colour that is not a finite number", false},
        {"a tangent first", 140000, 70000, "a tangent is not a unit vector with a sign", true},
    };
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.what);
        std::vector<ModelVertex> wrong = vertices;
        wrong[f.colourAt].colour.y = NAN;
        wrong[f.tangentAt].tangent[3] = 0.5f;
        EXPECT_FALSE(checkArrays(wrong.data(), kVertices, indices.data(), indices.size(), &low,
                                 &high, &why, &malformed));
        EXPECT_EQ(why, f.reason);
        EXPECT_EQ(malformed, f.malformed);
    }
    indices.back() = kVertices;
    EXPECT_FALSE(checkArrays(vertices.data(), kVertices, indices.data(), indices.size(), &low,
                             &high, &why, &malformed));
    EXPECT_EQ(why, "an index names no vertex");
}

TEST_F(ImportTest, MalformedOutputFromARealChildIsRefusedTheSameWay) {
    // The child writes the file named as its model, whatever it holds.
    setImporterExecutable(script("writer", "exec cat \"$4\""));
    ImportLimits limits;
    limits.memoryMiB = 1024;
    int n = 0;
    for (const MalformedCase& c : malformedCases()) {
        SCOPED_TRACE(c.what);
        const std::string output = scratch.file("output" + std::to_string(n++));
        writeFileInPlace(output, c.bytes);
        EXPECT_EQ(reasonFor(output, limits), c.reason);
    }
}

// A split frame's payload, its parts of any sizes, is cut at the lanes' shares in order.
TEST_F(ImportTest, ASplitFrameCutsItsPayloadAcrossTheLanesInOrder) {
    const std::string a(100, 'a'), b = "bbbbbbb", c(50, 'c');
    int stream[2], lanes[3][2];
    ASSERT_EQ(pipe(stream), 0);
    for (auto& lane : lanes) ASSERT_EQ(pipe(lane), 0);
    const int writing[3] = {lanes[0][1], lanes[1][1], lanes[2][1]};
    ASSERT_TRUE(writeSplitFrame(stream[1], kSplitVertexTag,
                                {{a.data(), a.size()}, {b.data(), b.size()}, {c.data(), c.size()}},
                                {writing, 3}));
    FrameHeader header{};
    ASSERT_EQ(read(stream[0], &header, sizeof header), static_cast<ssize_t>(sizeof header));
    EXPECT_EQ(std::memcmp(header.tag, kSplitVertexTag, 4), 0);
    EXPECT_EQ(header.length, 157u);
    std::string joined;
    for (std::size_t k = 0; k < 3; ++k) {
        close(lanes[k][1]);
        const LanePart part = partOfLanes(157, 3, k);
        EXPECT_EQ(part.size, k < 2 ? 52u : 53u);
        char bytes[64];
        ssize_t got = 0;
        for (ssize_t n; (n = read(lanes[k][0], bytes + got, sizeof bytes - got)) > 0;) got += n;
        EXPECT_EQ(static_cast<std::uint64_t>(got), part.size) << "lane " << k;
        joined.append(bytes, static_cast<std::size_t>(got));
        close(lanes[k][0]);
    }
    EXPECT_EQ(joined, a + b + c);
    close(stream[0]);
    close(stream[1]);
}

// Split frames through a real child's lanes (a script in the importer's place, given the
// viewer's eight): what comes whole is the model; a lane cut short, a lane with a byte
// more, and a lane left silent and open are refused as such; and fed to the reader with no
// lanes, a split frame is malformed.
TEST_F(ImportTest, SplitFramesComeOnTheLanes) {
    constexpr std::size_t kLanes = 8;
    const std::string vertices = bytesOf(kTriangle), indices = bytesOf(kCorners);
    const std::string stream = Stream()
                                   .frame(kMeshTag, meshFrame(3, 3))
                                   .header(kSplitVertexTag, vertices.size())
                                   .header(kSplitIndexTag, indices.size())
                                   .frame(kMaterialTag, bytesOf(oneMaterial(3)))
                                   .frame(kNameTag, "")
                                   .bytes;
    std::vector<std::string> lanes(kLanes);
    for (std::size_t k = 0; k < kLanes; ++k) {
        for (const std::string* payload : {&vertices, &indices}) {
            const LanePart part = partOfLanes(payload->size(), kLanes, k);
            lanes[k] += payload->substr(part.first, part.size);
        }
    }
    struct Case {
        const char* what;
        std::size_t lane;
        std::string bytes;  // lane `lane`'s, in place of its own
        const char* after;  // what the child does once it has written
        std::string reason;
    };
    const std::string lastLane = lanes[kLanes - 1];
    const Case cases[] = {
        {"whole", 0, lanes[0], "", ""},
        {"a lane cut short", kLanes - 1,
         lastLane.substr(0, partOfLanes(vertices.size(), kLanes, kLanes - 1).size - 1), "",
         "the importer's output is malformed (it ends inside the vertices after 179 of 180 "
         "bytes)"},
        {"a byte more on a lane", 0, lanes[0] + "x", "",
         "the importer's output is malformed (bytes follow on a lane after its last part)"},
        {"a lane silent and open", 0, "", "exec >&-; sleep 30",
         "the importer took longer than 0.5 s"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string model = scratch.file("split" + std::to_string(n));
        writeFileInPlace(model, stream);
        for (std::size_t k = 0; k < kLanes; ++k) {
            writeFileInPlace(model + ".lane" + std::to_string(k), k == c.lane ? c.bytes : lanes[k]);
        }
        const bool silent = c.after[0] != '\0';
        ImportLimits limits;  // the default timeout, but for the child that stays silent
        if (silent) limits.timeoutSeconds = 0.5;
        setImporterExecutable(script("lanes" + std::to_string(n++),
                                     std::string("[ \"$5\" = 8 ] || exit 3\ncat \"$4\"\n") +
                                         (silent ? ""
                                                 : "for k in 0 1 2 3 4 5 6 7; do cat \"$4.lane$k\" "
                                                   "> /dev/fd/$((k + 3)); done\n") +
                                         c.after));
        ModelMesh mesh;
        std::string whyNot;
        const bool loaded = importModel(model, limits, &mesh, &whyNot);
        EXPECT_EQ(whyNot, c.reason);
        if (loaded) {
            ASSERT_EQ(mesh.vertexCount, 3u);
            EXPECT_EQ(std::memcmp(mesh.vertices, kTriangle.data(), vertices.size()), 0);
            EXPECT_EQ(std::memcmp(mesh.indices, kCorners.data(), indices.size()), 0);
        }
    }

    const int fd = memfd_create("split-stream", MFD_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(writeAll(fd, stream.data(), stream.size()));
    lseek(fd, 0, SEEK_SET);
    ModelMesh mesh;
    std::string text;
    EXPECT_EQ(readImporterOutput(fd, -1, std::uint64_t{1} << 30, &mesh, &text),
              ImporterOutput::malformed);
    EXPECT_EQ(text, "the vertices come on lanes the importer was not given");
    close(fd);
}

// A model whose meshes make their normals and bring their own in turn: the corners of those
// that bring normals are joined after the others, and each material's range still holds its
// own triangles. Material "made" (glowing red) makes its normals; "given" (green) gives them.
TEST_F(ImportTest, EachMaterialKeepsItsTrianglesWhenSomeMeshesBringNormals) {
    writeFileInPlace(scratch.file("two.mtl"), "newmtl made\nKe 1 0 0\nnewmtl given\nKe 0 1 0\n");
    const std::string path = scratch.file("two.obj");
    writeFileInPlace(path,
                     "mtllib two.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 5\nv 1 0 5\nv 0 1 5\n"
                     "vn 0 0 1\nusemtl made\nf 1 2 3\nusemtl given\nf 4//1 5//1 6//1\n");
    ModelMesh mesh;
    std::string whyNot;
    ASSERT_TRUE(importModel(path, ImportLimits(), &mesh, &whyNot)) << whyNot;
    ASSERT_EQ(mesh.materialCount, 2u);
    for (std::size_t m = 0; m < 2; ++m) {
        const ModelMaterial& material = mesh.materials[m];
        SCOPED_TRACE(material.emissive[0] == 1 ? "made" : "given");
        ASSERT_EQ(material.indexCount, 3u);
        // The fit centres the box: "made" lies at its low z, "given" at its high z.
        const bool made = material.emissive[0] == 1;
        for (std::uint32_t i = material.firstIndex; i < material.firstIndex + 3; ++i) {
            const float z = mesh.vertices[mesh.indices[i]].position.z;
            EXPECT_EQ(z < 0, made) << "index " << i;
        }
    }
}

// Normals made where a file has none weigh each face by its area: at the corner two faces
// share, 30 degrees apart, the large face's normal counts 16 times the small one's. Faces
// counted alike (unit normals) would give a normal 13 degrees away; a symmetric sphere
// cannot tell the two apart.
TEST_F(ImportTest, NormalsAreMadeFromAreaWeightedFaceNormals) {
    const std::string path = scratch.file("two-faces.obj");
    // A: area 1/2, facing +z. B: area 8, facing (sin 30, 0, cos 30).
    writeFileInPlace(path,
                     "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 4 0\nv -3.4641016 0 2\n"
                     "f 1 2 3\nf 1 4 5\n");
    ModelMesh mesh;
    std::string whyNot;
    ASSERT_TRUE(importModel(path, ImportLimits(), &mesh, &whyNot)) << whyNot;
    // The sum of the faces' edge cross products, (0, 0, 1) and (8, 0, 8 sqrt 3).
    const double wx = 8, wz = 1 + 8 * std::sqrt(3.0);
    const double length = std::hypot(wx, wz);
    // The corner both triangles name, one vertex with one normal.
    ASSERT_EQ(mesh.indexCount, 6u);
    const std::uint32_t* i = mesh.indices;
    const std::uint32_t* shared = std::find_first_of(i, i + 3, i + 3, i + 6);
    ASSERT_NE(shared, i + 3) << "the shared corner is one vertex";
    const ModelVertex& v = mesh.vertices[*shared];
    EXPECT_NEAR(v.normal.x, wx / length, 1e-6);
    EXPECT_NEAR(v.normal.y, 0, 1e-6);
    EXPECT_NEAR(v.normal.z, wz / length, 1e-6);
}

// One triangle as glTF: 36 bytes of positions, then 12 of indices, in one buffer, each
// value of `change` ("{{NAME}}" in the template) in place of its default.
std::string triangleGltf(const std::vector<std::pair<std::string, std::string>>& change,
                         const std::string& bufferUri) {
    std::string json =
        R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],)"
        R"("meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":1}]}],)"
        R"("buffers":[{{{URI}}"byteLength":{{BUFFER}}}],)"
        R"("bufferViews":[{"buffer":{{VIEW_BUFFER}},"byteOffset":{{VIEW_OFFSET}},"byteLength":36},)"
        R"({"buffer":0,"byteOffset":36,"byteLength":12}],)"
        R"("accessors":[{"bufferView":0,"byteOffset":{{ACCESSOR_OFFSET}},"componentType":5126,)"
        R"("count":{{COUNT}},"type":"VEC3","min":[0,0,0],"max":[1,1,0]},)"
        R"({"bufferView":1,"componentType":5125,"count":3,"type":"SCALAR"}]})";
    std::vector<std::pair<std::string, std::string>> values = {
        {"URI", bufferUri.empty() ? "" : R"("uri":")" + bufferUri + R"(",)"},
        {"BUFFER", "48"},
        {"VIEW_BUFFER", "0"},
        {"VIEW_OFFSET", "0"},
        {"ACCESSOR_OFFSET", "0"},
        {"COUNT", "3"}};
    for (auto& [name, value] : values) {
        for (const auto& [changed, to] : change) {
            if (changed == name) value = to;
        }
        const std::string mark = "{{" + name + "}}";
        json.replace(json.find(mark), mark.size(), value);
    }
    return json;
}

std::string triangleBytes() {
    const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const std::uint32_t indices[3] = {0, 1, 2};
    return std::string(reinterpret_cast<const char*>(positions), sizeof positions) +
           std::string(reinterpret_cast<const char*>(indices), sizeof indices);
}

// The JSON and the buffer in one .glb: header, JSON chunk (padded with spaces), BIN chunk.
std::string glb(std::string json, const std::string& binary) {
    while (json.size() % 4 != 0) json += ' ';
    const auto u32 = [](std::size_t value) {
        const auto word = static_cast<std::uint32_t>(value);
        return std::string(reinterpret_cast<const char*>(&word), 4);
    };
    const std::size_t length = 12 + 8 + json.size() + 8 + binary.size();
    return "glTF" + u32(2) + u32(length) + u32(json.size()) + "JSON" + json + u32(binary.size()) +
           std::string("BIN\0", 4) + binary;
}

// Buffer views and accessors that reach outside their buffers are refused before assimp
// reads them (assimp's own checks miss most of these, and read heap bytes instead), in a
// .gltf, in a .glb, or in JSON under another name; the triangle as it is loads.
TEST_F(ImportTest, GltfRangesOutsideTheirBuffersAreRefused) {
    writeFileInPlace(scratch.file("triangle.bin"), triangleBytes());
    const std::string view = "its buffer view 0 lies outside its buffer";
    const std::string accessor = "its accessor 0 lies outside its buffer view";
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> change;
        std::string reason;
    };
    const Case cases[] = {
        {"as it is", {}, ""},
        {"a view's offset 8 short of 2^64", {{"VIEW_OFFSET", "18446744073709551608"}}, view},
        {"a view one byte past its buffer", {{"VIEW_OFFSET", "13"}}, view},
        {"a view of a buffer that is not there",
         {{"VIEW_BUFFER", "1"}},
         "its buffer view 0 names no buffer"},
        {"a negative offset",
         {{"VIEW_OFFSET", "-4"}},
         "its buffer view 0 has a byteOffset that is negative"},
        // The first of two members is the one assimp reads.
        {"an offset given twice", {{"VIEW_OFFSET", "18446744073709551608,\"byteOffset\":0"}}, view},
        // Four positions of 12 bytes in 36: assimp checks only 4 bytes a position.
        {"one position more than its view holds", {{"COUNT", "4"}}, accessor},
        {"an accessor offset at 2^64 - 1", {{"ACCESSOR_OFFSET", "18446744073709551615"}}, accessor},
        {"an accessor count near 2^64", {{"COUNT", "1537228672809129302"}}, accessor},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string gltf = scratch.file("triangle.gltf");
        writeFileInPlace(gltf, triangleGltf(c.change, "triangle.bin"));
        EXPECT_EQ(reasonFor(gltf), c.reason);
        const std::string binary = scratch.file("triangle.glb");
        writeFileInPlace(binary, glb(triangleGltf(c.change, ""), triangleBytes()));
        EXPECT_EQ(reasonFor(binary), c.reason);
    }
    // Named as no model format, JSON with an "asset" is checked as glTF all the same.
    const std::string other = scratch.file("triangle.model");
    writeFileInPlace(other,
                     triangleGltf({{"VIEW_OFFSET", "18446744073709551608"}}, "triangle.bin"));
    EXPECT_EQ(reasonFor(other), view);
    // A .glb's buffer must fit in its binary chunk.
    const std::string shortChunk = scratch.file("short.glb");
    writeFileInPlace(shortChunk, glb(triangleGltf({}, ""), triangleBytes().substr(0, 40)));
    EXPECT_EQ(reasonFor(shortChunk), "its buffer is longer than the file's binary chunk");
}

TEST(ImporterCall, OnlyTheHiddenFirstArgumentStartsImportMode) {
    char exe[] = "mirrowen", hidden[] = "--mirrowen-importer-child", other[] = "model.obj";
    char* importer[] = {exe, hidden, nullptr};
    char* viewer[] = {exe, other, hidden, nullptr};
    EXPECT_TRUE(isImporterCall(2, importer));
    EXPECT_FALSE(isImporterCall(3, viewer));
    EXPECT_FALSE(isImporterCall(1, importer));
}

}  // namespace

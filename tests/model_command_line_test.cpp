// The real viewer with a model from a file: named on the command line, drawn in place of the
// walls, reloaded on save, refused with its reason before any window shows, and imported
// under the limits the command line and the environment give.
#include "support/files.hpp"
#include "support/model_files.hpp"
#include "support/png_file.hpp"
#include "support/predicted_walls.hpp"
#include "support/viewer_checks.hpp"

#include <X11/keysym.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kTimeoutMs = 20000;

// The test cube fitted: centred on the origin, the sphere round it of radius 50. The tests
// look from further away than the start, where it shows smaller.
const WorldBox kFittedCube = fittedBox({{1, 2, 3}, {3, 4, 5}});
const Orbit kAway = {15, 45, 500};
const std::vector<std::string> kFromAway = {"--camera", "15,45,500"};

// Whether the picture shows the fitted cube where the camera, from kAway, puts it.
bool showsTheCube(const Picture& p) {
    return p.width == 1024 && p.height == 786 &&
           near(observedWalls(p), predictedBoxes(kAway, 1024, 786, &kFittedCube, 1));
}

// The model's picture from `camera`, as --screenshot draws it into `png`.
Picture screenshotOf(const PrivateXServer& x, const std::string& model, const char* camera,
                     const std::string& png) {
    const Finished run = runWithDisplay(x, {model, "--camera", camera, "--screenshot", png});
    EXPECT_EQ(run.status, 0) << run.err;
    return readPng(png);
}

// Every bad file is a start-up failure: exit 1, one line with the reason, no window shown,
// and for --screenshot no file.
TEST(BadModelFiles, ExitOneWithTheirReasonAndShowNoWindow) {
    const ScratchDirectory dir("mirrowen-bad-models");
    ASSERT_TRUE(dir.made());
    PrivateXServer x;
    ASSERT_TRUE(x.running());
    anyWindowMapped(x.display());
    for (const BadModel& bad : writeBadModels(dir.path())) {
        SCOPED_TRACE(bad.what);
        for (const bool screenshot : {false, true}) {
            // A directory, whatever its name, is SHADERS: --model names it as the model.
            std::vector<std::string> args = {bad.path};
            if (fs::is_directory(bad.path)) args.insert(args.begin(), "--model");
            if (screenshot) args.insert(args.end(), {"--screenshot", dir.file("shot.png")});
            expectStartUpRefusal(x, args, bad.path, bad.reason);
        }
        EXPECT_FALSE(fs::exists(dir.file("shot.png")));
    }
}

// A model named by its ending or by --model, with the shipped shaders or a directory of
// one's own, shows where the camera puts the fitted cube; --model takes any name.
TEST(ModelFiles, AreDrawnInPlaceOfTheWallsHoweverTheyAreNamed) {
    const ScratchDirectory dir("mirrowen-models");
    ASSERT_TRUE(dir.made());
    writeObj(dir.file("cube.OBJ"), testCube());
    writePly(dir.file("cube.scan"), testCube(), true);
    fs::create_directory(dir.file("red"));
    writeFileInPlace(dir.file("red/Mirrowen.vert"), fileBytes(SHADER_DIR "/Mirrowen.vert"));
    writeFileInPlace(dir.file("red/Mirrowen.frag"),
                     "#version 450 core\nout vec4 fragColour;\n"
                     "void main() { fragColour = vec4(1, 0, 0, 1); }\n");
    PrivateXServer x;
    ASSERT_TRUE(x.running());
    const auto shot = [&](std::vector<std::string> args) {
        args.insert(args.end(), kFromAway.begin(), kFromAway.end());
        args.insert(args.end(), {"--screenshot", dir.file("shot.png")});
        const Finished run = runWithDisplay(x, args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        return readPng(dir.file("shot.png"));
    };
    const Picture byEnding = shot({dir.file("cube.OBJ")});
    EXPECT_TRUE(showsTheCube(byEnding)) << observedWalls(byEnding);
    const Picture byOption = shot({"--model", dir.file("cube.scan")});
    EXPECT_TRUE(byOption.pixels == byEnding.pixels) << "--model drew another picture";
    const Picture red = shot({dir.file("red"), dir.file("cube.OBJ")});
    EXPECT_TRUE(showsTheCube(red));
    EXPECT_TRUE(std::all_of(red.pixels.begin(), red.pixels.end(), [](std::uint32_t c) {
        return c == 0xFF0000 || isBackground(c);
    })) << "not the shaders given";
}

// Saved while the viewer runs, the model is imported again and drawn from the camera as it
// stands; a save that cannot be loaded keeps the last good model and is said once.
TEST(ModelFiles, AreReloadedOnSaveAndABrokenSaveKeepsThePicture) {
    const ScratchDirectory dir("mirrowen-model-reload");
    ASSERT_TRUE(dir.made());
    const std::string model = dir.file("model.obj");
    writeObj(model, testCube());
    ViewerSession session(MIRROWEN_BINARY, {model, kFromAway[0], kFromAway[1]}, {});
    ASSERT_NE(session.window, 0u) << session.viewer.errors();
    EXPECT_TRUE(
        showsTheCube(captureWhen(session.x.display(), session.window, kTimeoutMs, showsTheCube)));
    tapKey(session.x.display(), XK_Right, 10);

    // The sphere from the camera as it stands, as --screenshot draws it there.
    writeObj(dir.file("sphere.obj"), testSphere());
    const Picture sphere =
        screenshotOf(session.x, dir.file("sphere.obj"), "15,55,500", dir.file("sphere.png"));
    saveWhileStopped(session, [&] { writeObj(model, testSphere()); });
    const Picture reloaded =
        captureWhen(session.x.display(), session.window, kTimeoutMs,
                    [&](const Picture& p) { return p.pixels == sphere.pixels; });
    EXPECT_TRUE(reloaded.pixels == sphere.pixels) << "not the sphere from the camera as it stood";
    EXPECT_TRUE(session.viewer.waitForErrors("mirrowen: model reloaded\n", 1, kTimeoutMs));

    saveWhileStopped(session, [&] {
        writeFileInPlace(model, "v 0 0 0\nv 1 0 0\nv 0 1 0\nl 1 2\nl 2 3\n");  // lines only
    });
    const std::string failure = "mirrowen: " + model + ": cannot be loaded (it has no triangles)";
    EXPECT_TRUE(session.viewer.waitForErrors(failure + "\n", 1, kTimeoutMs))
        << session.viewer.errors();
    sleepMs(1000);  // several checks of the file: the failure is said once
    // The failure shows over the last good picture, in the window's top half; the rest is
    // the sphere as it was.
    const Picture failed = capture(session.x.display(), session.window);
    ASSERT_EQ(failed.pixels.size(), sphere.pixels.size());
    const std::size_t half = sphere.pixels.size() / 2;
    EXPECT_FALSE(
        std::equal(sphere.pixels.begin(), sphere.pixels.begin() + half, failed.pixels.begin()));
    EXPECT_TRUE(std::equal(sphere.pixels.begin() + half, sphere.pixels.end(),
                           failed.pixels.begin() + half));
    closeAndExpectExit(session, CloseBy::escapeKey, {"mirrowen: model reloaded", failure});
}

// A save of a file the model's import read besides the model is a save of the model: an
// OBJ's material library saved with a new colour shows it; a glTF's buffer cut short (an
// exporter that writes it after the model) is refused, then shown once it is whole; and a
// glTF saved to name a buffer not yet written is refused, then shown once it is.
TEST(ModelFiles, AreReloadedWhenAFileTheyReadIsSaved) {
    const ScratchDirectory dir("mirrowen-model-files");
    ASSERT_TRUE(dir.made());
    TexturedQuad quad;
    quad.material = "Kd 1 0 0";
    writeQuadObj(dir.file("quad.obj"), quad);
    GltfQuad gltf;
    gltf.bufferFile = "quad.bin";
    writeQuadGltf(dir.file("quad.gltf"), gltf);
    const std::string wholeBuffer = fileBytes(dir.file("quad.bin"));
    // The same glTF naming another buffer, written aside.
    fs::create_directory(dir.file("aside"));
    gltf.bufferFile = "next.bin";
    writeQuadGltf(dir.file("aside/quad.gltf"), gltf);
    struct Save {
        std::string file, bytes;  // file in the directory
    };
    struct Case {
        const char* what;
        const char* model;
        std::vector<Save> broken;  // saves after which it cannot be loaded
        Save mended;               // the save, by rename, that shows it again
    };
    const Case cases[] = {
        {"a material library", "quad.obj", {}, {"quad.mtl", "newmtl quad\nKd 0 1 0\n"}},
        {"a buffer cut short",
         "quad.gltf",
         {{"quad.bin", wholeBuffer.substr(0, 20)}},
         {"quad.bin", wholeBuffer}},
        {"a buffer named anew",
         "quad.gltf",
         {{"quad.gltf", fileBytes(dir.file("aside/quad.gltf"))}},
         {"next.bin", fileBytes(dir.file("aside/next.bin"))}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string model = dir.file(c.model);
        ViewerSession session(MIRROWEN_BINARY, {model, kFromAway[0], kFromAway[1]}, {});
        ASSERT_NE(session.window, 0u) << session.viewer.errors();
        const std::string failure = "mirrowen: " + model + ": cannot be loaded (";
        for (const Save& save : c.broken) {
            saveWhileStopped(session, [&] { writeFileInPlace(dir.file(save.file), save.bytes); });
            ASSERT_TRUE(session.viewer.waitForErrors(failure, 1, kTimeoutMs))
                << session.viewer.errors();
        }
        // The model as it is once mended, as --screenshot draws it from the same place: the
        // failure said over the last good picture has gone.
        const std::string file = dir.file(c.mended.file);
        saveWhileStopped(session, [&] {
            writeFileInPlace(file + ".new", c.mended.bytes);
            fs::rename(file + ".new", file);
        });
        const Picture mended = screenshotOf(session.x, model, "15,45,500", dir.file("mended.png"));
        const Picture shown =
            captureWhen(session.x.display(), session.window, kTimeoutMs,
                        [&](const Picture& p) { return p.pixels == mended.pixels; });
        EXPECT_TRUE(shown.pixels == mended.pixels)
            << "the save of " << c.mended.file << " not shown";
        EXPECT_TRUE(session.viewer.waitForErrors("mirrowen: model reloaded\n", 1, kTimeoutMs))
            << session.viewer.errors();
    }
}

// Waits for the viewer to have an importer at work, and gives its process id (0 for none).
int runningImporter(const ViewerSession& session) {
    const Deadline deadline(kTimeoutMs);
    for (;;) {
        const std::vector<int> importers = importersOf(session.viewer.pid());
        if (!importers.empty() || deadline.passed()) return importers.empty() ? 0 : importers[0];
        sleepMs(5);
    }
}

// A save imported while the viewer runs holds up no frame: a key pressed during a slow import
// is drawn as at any other time. A second save during it ends that import (its importer
// killed and reaped, one importer at a time) and the newest model is the one drawn; closing
// the window during an import leaves no importer behind.
TEST(ModelFiles, AreImportedBesideTheFramesAndTheNewestSaveWins) {
    const ScratchDirectory dir("mirrowen-model-slow");
    ASSERT_TRUE(dir.made());
    const std::string model = dir.file("model.obj");
    writeObj(model, testCube());
    writeSlowPolygon(dir.file("slow.obj"), 30000);  // seconds for assimp to triangulate
    const std::string slow = fileBytes(dir.file("slow.obj"));
    ViewerSession session(MIRROWEN_BINARY, {model, kFromAway[0], kFromAway[1]}, {});
    ASSERT_NE(session.window, 0u) << session.viewer.errors();
    const Picture cube = captureWhen(session.x.display(), session.window, kTimeoutMs, showsTheCube);
    ASSERT_TRUE(showsTheCube(cube));

    const auto saveSlowly = [&]() {
        saveWhileStopped(session, [&] { writeFileInPlace(model, slow); });
        return runningImporter(session);
    };
    const int first = saveSlowly();
    ASSERT_NE(first, 0);
    const auto pressed = std::chrono::steady_clock::now();
    tapKey(session.x.display(), XK_Right);
    const Picture turned = captureWhen(session.x.display(), session.window, kTimeoutMs,
                                       [&](const Picture& p) { return p.pixels != cube.pixels; });
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - pressed).count();
    EXPECT_NE(turned.pixels, cube.pixels);
    EXPECT_LT(seconds, 0.5) << "the key's frame waited for the import";
    EXPECT_EQ(importersOf(session.viewer.pid()), std::vector<int>{first}) << "it came meanwhile";

    // The cube again, from the camera as it stands now.
    writeObj(dir.file("cube.obj"), testCube());
    const Picture newest =
        screenshotOf(session.x, dir.file("cube.obj"), "15,46,500", dir.file("cube.png"));
    saveWhileStopped(session, [&] { writeObj(model, testCube()); });
    const Picture shown = captureWhen(session.x.display(), session.window, kTimeoutMs,
                                      [&](const Picture& p) { return p.pixels == newest.pixels; });
    EXPECT_TRUE(shown.pixels == newest.pixels) << "not the newest save";
    EXPECT_TRUE(session.viewer.waitForErrors("mirrowen: model reloaded\n", 1, kTimeoutMs));
    EXPECT_NE(kill(first, 0), 0) << "the first save's importer is still there";
    EXPECT_TRUE(importersOf(session.viewer.pid()).empty());

    const int last = saveSlowly();
    ASSERT_NE(last, 0);
    const std::vector<int> compiler =
        childrenOf(session.viewer.pid(), "--mirrowen-shader-compiler");
    ASSERT_EQ(compiler.size(), 1u);
    closeAndExpectExit(session, CloseBy::escapeKey, {"mirrowen: model reloaded"});
    EXPECT_NE(kill(last, 0), 0) << "an importer outlived the viewer";
    EXPECT_NE(kill(compiler[0], 0), 0) << "the shader compiler outlived the viewer";
}

// The import limits reach the importer from the command line and from the environment, the
// option over the variable: a model whose import takes seconds meets the limit it is given.
TEST(ModelFiles, ImportUnderTheLimitsGivenTheOptionOverTheVariable) {
    const ScratchDirectory dir("mirrowen-model-limits");
    ASSERT_TRUE(dir.made());
    const std::string model = dir.file("slow.obj");
    writeSlowPolygon(model, 30000);
    PrivateXServer x;
    ASSERT_TRUE(x.running());
    const std::string loaded = "mirrowen: " + model + ": cannot be loaded (";
    const std::string tooLong = loaded + "the importer took longer than 0.5 s)\n";
    const std::string tooMuchCpu = loaded + "the importer used more than 1 s of CPU time)\n";
    struct Case {
        const char* name;
        std::vector<std::string> args, env;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {"option", {"--import-timeout", "0.5"}, {}, 1, tooLong},
        {"variable", {}, {"MIRROWEN_IMPORT_TIMEOUT=0.5"}, 1, tooLong},
        {"option over variable",
         {"--import-timeout=30", "--import-cpu", "1"},
         {"MIRROWEN_IMPORT_TIMEOUT=0.5"},
         1,
         tooMuchCpu},
        {"the CPU limit's variable",
         {"--import-timeout=30"},
         {"MIRROWEN_IMPORT_CPU=1"},
         1,
         tooMuchCpu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {model, "--screenshot", dir.file("shot.png")});
        std::vector<std::string> env = c.env;
        env.push_back("DISPLAY=" + x.name());
        const Finished run = runToEnd(args, env);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, c.err);
    }
}

}  // namespace

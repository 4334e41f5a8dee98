// The real viewer while its shader files are edited: each save is rebuilt and shown, from
// the camera and at the window size as they stand, and each failure is said once.
#include "support/files.hpp"
#include "support/hostile_shaders.hpp"
#include "support/model_files.hpp"
#include "support/predicted_walls.hpp"
#include "support/viewer_checks.hpp"

#include <X11/keysym.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Generous: a save shows well within a second, but a loaded machine may take longer.
constexpr int kTimeoutMs = 10000;
// Long enough for several checks of the files, which run every 100 to 250 ms.
constexpr int kSeveralChecksMs = 1000;

// The viewer and the test share this directory, made afresh for each run of the test program.
const ScratchDirectory kScratch("mirrowen-reload");
const fs::path kDir = kScratch.path();
const fs::path kVertPath = kDir / "Mirrowen.vert", kFragPath = kDir / "Mirrowen.frag";
const std::string kVert = fileBytes(SHADER_DIR "/Mirrowen.vert");
const std::string kFrag = fileBytes(SHADER_DIR "/Mirrowen.frag");
// Just before main(), which the extra brace then closes too early.
const std::string kBrokenFrag =
    kFrag.substr(0, kFrag.find("void main")) + "}\n" + kFrag.substr(kFrag.find("void main"));

const std::string kVertFile = "mirrowen: " + kVertPath.string() + ": ";
const std::string kFragFile = "mirrowen: " + kFragPath.string() + ": ";
const std::string kReloaded = "mirrowen: shaders reloaded";

// An editor writing a new file and renaming it over the old one.
void writeThenRename(const fs::path& path, const std::string& content) {
    const fs::path temporary = path.string() + ".swp";
    std::ofstream(temporary, std::ios::binary) << content;
    fs::rename(temporary, path);
}

// Waits for one more `message` line on stderr, `times` in all.
void waitForMessage(ViewerSession& session, const std::string& message, int times) {
    EXPECT_TRUE(session.viewer.waitForErrors(message + "\n", times, kTimeoutMs))
        << session.viewer.errors();
}

// A failed save changes nothing on screen, however many checks pass.
void expectPictureKept(ViewerSession& session, const Picture& before) {
    sleepMs(kSeveralChecksMs);
    EXPECT_TRUE(capture(session.x.display(), session.window).pixels == before.pixels);
}

// The viewer and the test share one directory, so its cases run in turn within one test.
// With --no-panel, as the viewer was before its panel: a failure changes nothing on screen.
TEST(ShaderReload, FollowsEverySaveAndSaysEachFailureOnce) {
    fs::remove_all(kVertPath);
    fs::remove_all(kFragPath);
    writeFileInPlace(kVertPath, kVert);
    writeFileInPlace(kFragPath, kBrokenFrag);
    {
        SCOPED_TRACE("started with a broken fragment shader");
        ViewerSession session(MIRROWEN_BINARY, {kDir.string(), "--no-panel"}, {});
        ASSERT_NE(session.window, 0u) << session.viewer.errors();
        waitForMessage(session, kFragFile + "does not compile", 1);
        // The driver's log follows, naming the line and column of the stray brace.
        EXPECT_TRUE(session.viewer.waitForErrors(": error: ", 1, kTimeoutMs));
        const std::string& errors = session.viewer.errors();
        const std::size_t log = errors.find('\n') + 1;
        EXPECT_TRUE(isDriverLogLine(errors.substr(log, errors.find('\n', log) - log), true))
            << errors;
        const Picture background =
            captureWhen(session.x.display(), session.window, kTimeoutMs, isAllBackground);
        EXPECT_TRUE(isAllBackground(background));

        saveWhileStopped(session, [] { writeFileInPlace(kFragPath, flatFragment(0xFF0000)); });
        waitForFlatWalls(session, 0xFF0000, kStart, 1024, 786);
        waitForMessage(session, kReloaded, 1);

        writeThenRename(kFragPath, flatFragment(0x00FF00));
        waitForFlatWalls(session, 0x00FF00, kStart, 1024, 786);

        // The new program gets the camera and the size as they stand, not as they started.
        tapKey(session.x.display(), XK_Right, 30);
        tapKey(session.x.display(), XK_Up, 10);
        resizeWindow(session.x.display(), session.window, 800, 1000);
        const Orbit steered = {25, 75, 300};
        waitForFlatWalls(session, 0x00FF00, steered, 800, 1000);
        writeThenRename(kFragPath, flatFragment(0xFFFF00));
        const Picture yellow = waitForFlatWalls(session, 0xFFFF00, steered, 800, 1000);
        waitForMessage(session, kReloaded, 3);

        saveWhileStopped(session, [] { writeFileInPlace(kFragPath, kBrokenFrag); });
        waitForMessage(session, kFragFile + "does not compile", 2);
        expectPictureKept(session, yellow);

        fs::remove(kFragPath);
        waitForMessage(session, kFragFile + "cannot be read (No such file or directory)", 1);
        expectPictureKept(session, yellow);

        closeAndExpectExit(session, CloseBy::escapeKey,
                           {kFragFile + "does not compile", kReloaded, kReloaded, kReloaded,
                            kFragFile + "does not compile",
                            kFragFile + "cannot be read (No such file or directory)"});
    }
    fs::remove_all(kVertPath);
    {
        SCOPED_TRACE("started with no files at all");
        ViewerSession session(MIRROWEN_BINARY, {kDir.string(), "--no-panel"}, {});
        ASSERT_NE(session.window, 0u) << session.viewer.errors();
        waitForMessage(session, kVertFile + "cannot be read (No such file or directory)", 1);
        EXPECT_TRUE(isAllBackground(
            captureWhen(session.x.display(), session.window, kTimeoutMs, isAllBackground)));

        saveWhileStopped(session, [] {
            writeFileInPlace(kVertPath, kVert);
            writeFileInPlace(kFragPath, kFrag);
        });
        // The shipped pair's gray walls, where the start camera puts them.
        const Box expected = predictedWalls(kStart, 1024, 786);
        const Picture walls =
            captureWhen(session.x.display(), session.window, kTimeoutMs, [&](const Picture& p) {
                return near(observedWalls(p), expected) &&
                       std::all_of(p.pixels.begin(), p.pixels.end(),
                                   [](std::uint32_t c) { return isBackground(c) || isGray(c); });
            });
        EXPECT_PRED2(near, observedWalls(walls), expected);

        closeAndExpectExit(session, CloseBy::escapeKey,
                           {kVertFile + "cannot be read (No such file or directory)", kReloaded});
    }
    fs::remove_all(kVertPath);
    fs::remove_all(kFragPath);
}

// A directory's watch that cannot be added, for real: the viewer runs in a user namespace
// of its own whose inotify watch limit is lowered to one (the limit goes with the
// namespace, so nothing else on the machine feels it). The model's directory, watched
// first, takes that watch; the shaders' directory cannot have one.
const std::vector<std::string> kOneWatch = {
    "--user", "--map-root-user", "sh", "-c",
    "echo 1 > /proc/sys/user/max_inotify_watches && exec \"$0\" \"$@\""};

// Every pixel background or `rgb`, and some `rgb`.
bool isFlat(const Picture& p, std::uint32_t rgb) {
    return std::any_of(p.pixels.begin(), p.pixels.end(),
                       [&](std::uint32_t c) { return c == rgb; }) &&
           std::all_of(p.pixels.begin(), p.pixels.end(),
                       [&](std::uint32_t c) { return c == rgb || isBackground(c); });
}

// Saves of the watched model, in place and by rename, are each shown once; the shaders'
// directory, which has no watch, is polled, which the viewer says once, and a save there
// is shown too.
TEST(SaveWatch, AreShownInPlaceAndByRenameAndPolledWhereADirectoryHasNoWatch) {
    {
        std::vector<std::string> probe = kOneWatch;
        probe.back() = "echo 1 > /proc/sys/user/max_inotify_watches";
        ChildProcess lowered("unshare", probe, {});
        if (lowered.waitForExit(kTimeoutMs) != 0) {
            GTEST_SKIP() << "no user namespace with a limit of its own here: " << lowered.errors();
        }
    }
    const ScratchDirectory shaders("mirrowen-polled"), models("mirrowen-watched");
    ASSERT_TRUE(shaders.made() && models.made());
    writeFileInPlace(shaders.file("Mirrowen.vert"), kVert);
    writeFileInPlace(shaders.file("Mirrowen.frag"), flatFragment(0xFF0000));
    const std::string model = models.file("model.obj");
    writeObj(model, testCube());
    std::vector<std::string> args = kOneWatch;
    args.insert(args.end(), {MIRROWEN_BINARY, model, shaders.path(), "--camera", "15,45,500"});
    ViewerSession session("unshare", args, {});
    ASSERT_NE(session.window, 0u) << session.viewer.errors();
    const std::string polled = "mirrowen: " + shaders.path() +
                               ": not watched with inotify (the limit of inotify watches is "
                               "reached); saves there are looked for every 100 ms";
    waitForMessage(session, polled, 1);
    const auto flat = [&](std::uint32_t rgb) {
        return captureWhen(session.x.display(), session.window, kTimeoutMs,
                           [&](const Picture& p) { return isFlat(p, rgb); });
    };
    EXPECT_TRUE(isFlat(flat(0xFF0000), 0xFF0000));

    writeThenRename(shaders.file("Mirrowen.frag"), flatFragment(0x00FF00));
    const Picture cube = flat(0x00FF00);
    EXPECT_TRUE(isFlat(cube, 0x00FF00)) << "the polled save was not shown";
    waitForMessage(session, kReloaded, 1);

    writeObj(model, testSphere());
    waitForMessage(session, "mirrowen: model reloaded", 1);
    const Picture sphere = captureWhen(session.x.display(), session.window, kTimeoutMs,
                                       [&](const Picture& p) { return p.pixels != cube.pixels; });
    EXPECT_TRUE(isFlat(sphere, 0x00FF00) && sphere.pixels != cube.pixels)
        << "the save in place was not shown";

    writeObj(model + ".new", testCube());
    fs::rename(model + ".new", model);
    waitForMessage(session, "mirrowen: model reloaded", 2);
    EXPECT_TRUE(captureWhen(session.x.display(), session.window, kTimeoutMs,
                            [&](const Picture& p) { return p.pixels == cube.pixels; })
                    .pixels == cube.pixels)
        << "the save by rename was not shown";

    closeAndExpectExit(session, CloseBy::escapeKey,
                       {polled, kReloaded, "mirrowen: model reloaded", "mirrowen: model reloaded"});
}

// Saves that crash the driver's compiler, or hold it up, while the window runs: each fails
// with its reason and leaves the last good picture, the keys still move the view while a
// build is under way, and the next good save is shown from the view as it stands.
TEST(ShaderReload, SavesThatCrashOrHoldUpTheCompilerKeepTheLastPicture) {
    const ScratchDirectory scratch("mirrowen-hostile-reload");
    ASSERT_TRUE(scratch.made());
    const std::string vert = scratch.file("Mirrowen.vert"), frag = scratch.file("Mirrowen.frag");
    writeFileInPlace(vert, kVert);
    writeFileInPlace(frag, flatFragment(0xFF0000));
    const std::string fragFile = "mirrowen: " + frag + ": ";
    const std::string killed =
        fragFile + "does not compile (the shader compiler was killed by signal 11)";
    struct Save {
        const char* name;
        std::string source;
        std::string message;
    };
    // Without the panel, whose failures would cover part of the last picture.
    std::vector<std::string> args = {scratch.path(), "--no-panel", "--shader-timeout", "5",
                                     "--shader-cpu", "0"};
    std::vector<Save> saves = {
        {"an expression of 20,000 terms", deepExpression(20000), killed},
        {"15 doubling macros", doublingDefines(15), killed},
    };
#ifndef MIRROWEN_SANITIZED
    // Without the limit of this test's own (none in a sanitizer build) it would take all the
    // machine's memory.
    args.insert(args.end(), {"--shader-memory", "512"});
    saves.push_back({"30 doubling macros", doublingDefines(30),
                     fragFile + "does not compile (the shader compiler used more than 512 MiB)"});
#endif
    ViewerSession session(MIRROWEN_BINARY, args, {});
    ASSERT_NE(session.window, 0u) << session.viewer.errors();
    const Picture red = waitForFlatWalls(session, 0xFF0000, kStart, 1024, 786);
    std::vector<std::string> said;
    for (const Save& save : saves) {
        SCOPED_TRACE(save.name);
        saveWhileStopped(session, [&] { writeFileInPlace(frag, save.source); });
        said.push_back(save.message);
        waitForMessage(session, save.message,
                       static_cast<int>(std::count(said.begin(), said.end(), save.message)));
        expectPictureKept(session, red);
    }

    // A compile of minutes: while it runs, the view turns at each key press as ever.
    const std::string heldUp =
        fragFile + "does not compile (the shader compiler took longer than 5 s)";
    saveWhileStopped(session, [&] { writeFileInPlace(frag, manyErrors(100000)); });
    sleepMs(kSeveralChecksMs / 2);  // seen, settled and sent
    tapKey(session.x.display(), XK_Right, 10);
    const Orbit turned = {15, 55, 300};
    waitForFlatWalls(session, 0xFF0000, turned, 1024, 786);
    EXPECT_FALSE(session.viewer.waitForErrors(heldUp, 1, kPollMs))
        << "the view turned only once the build had failed";
    waitForMessage(session, heldUp, 1);

    saveWhileStopped(session, [&] { writeFileInPlace(frag, flatFragment(0x00FF00)); });
    waitForFlatWalls(session, 0x00FF00, turned, 1024, 786);
    waitForMessage(session, kReloaded, 1);
    said.insert(said.end(), {heldUp, kReloaded});
    closeAndExpectExit(session, CloseBy::escapeKey, said);
}

}  // namespace

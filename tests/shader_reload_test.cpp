// Live reload on a real context: what a rebuilt program is given, what becomes of the old
// one, what a failed save leaves, and that frames make the same calls as ever.
#include "app/options.hpp"
#include "report/messages.hpp"
#include "scene/matrix_stack.hpp"
#include "shading/compile_check.hpp"
#include "shading/file_watch.hpp"
#include "shading/shader_interface.hpp"
#include "shading/shader_reload.hpp"
#include "shading/uniform_settings.hpp"
#include "support/files.hpp"
#include "support/floats.hpp"
#include "support/gl_call_log.hpp"
#include "support/gl_context.hpp"
#include "support/hostile_shaders.hpp"
#include "view/camera.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kTimeoutMs = 10000;
// Long enough for several checks of the files, which run every 100 to 250 ms.
constexpr int kSeveralChecksMs = 1000;

const std::string kVert = fileBytes(SHADER_DIR "/Mirrowen.vert");
const std::string kFrag = fileBytes(SHADER_DIR "/Mirrowen.frag");

// The viewer's start-up, then the watch moved to a copy of its shader files in a directory
// of this test's own, which the test edits while it runs the frame loop.
class ShaderReload : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(dir_.made());
        writeFileInPlace(vert_, kVert);
        writeFileInPlace(frag_, kFrag);
        std::array<ShaderStage, 3> stages = stageList(vert_, frag_);
        watchShaderFiles(stages.data(), connectShaderProgram);
        ::testing::internal::CaptureStderr();
        capturing_ = true;
    }

    void TearDown() override {
        if (capturing_) ::testing::internal::GetCapturedStderr();
        useUniformSettings({});
    }

    // The frame loop as the viewer runs it, for `ms` or until `done` holds after a frame.
    template <typename Done>
    bool runFramesUntil(Done done, int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            renderFrame();
            glfwSwapBuffers(window);
            glfwPollEvents();
            lastReloadCall_ = std::chrono::steady_clock::now();
            reloadTimeBeforeLast_ = reloadTime_;
            reloadChangedFiles();
            finishPendingReload();
            reloadTime_ += std::chrono::steady_clock::now() - lastReloadCall_;
            if (done()) return true;
        }
        return false;
    }
    void runFrames(int ms) {
        runFramesUntil([] { return false; }, ms);
    }
    // Runs frames until a rebuild has replaced the program; returns what stderr got.
    std::string runUntilReloaded() {
        const GLuint before = shaderProgram;
        EXPECT_TRUE(runFramesUntil([&] { return shaderProgram != before; }, kTimeoutMs));
        return said();
    }
    // What stderr got since the last call.
    static std::string said() {
        std::string text = ::testing::internal::GetCapturedStderr();
        ::testing::internal::CaptureStderr();
        return text;
    }

    ScratchDirectory dir_{"mirrowen-reload"};
    const std::string vert_ = dir_.file("Mirrowen.vert");
    const std::string frag_ = dir_.file("Mirrowen.frag");
    bool capturing_ = false;
    // When runFramesUntil's last call of reloadChangedFiles began; how long all its calls
    // took, and all before that last one (a build made ahead among them).
    std::chrono::steady_clock::time_point lastReloadCall_;
    std::chrono::steady_clock::duration reloadTime_{}, reloadTimeBeforeLast_{};
};

void expectVec3(GLint location, float x, float y, float z) {
    EXPECT_EQ(uniformValues(location, 3), (std::vector<float>{x, y, z}));
}

TEST_F(ShaderReload, ConnectsTheNewProgramToTheCurrentStateAndDeletesTheOld) {
    // Steered and resized before the save: the new program must get the state as it stands.
    camera.azimuth = 75.0f;
    camera.elevation = 25.0f;
    updateView();
    onFramebufferResize(window, 800, 600);
    const GLuint old = shaderProgram;
    GLuint oldShaders[2] = {};
    GLsizei count = 0;
    glGetAttachedShaders(old, 2, &count, oldShaders);
    ASSERT_EQ(count, 2);

    writeFileInPlace(frag_, kFrag + "// saved once more\n");
    EXPECT_EQ(runUntilReloaded(), "mirrowen: shaders reloaded\n");
    ASSERT_NE(shaderProgram, 0u);
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(static_cast<GLuint>(current), shaderProgram);

    EXPECT_EQ(glIsProgram(old), GL_FALSE);
    EXPECT_EQ(glIsShader(oldShaders[0]), GL_FALSE);
    EXPECT_EQ(glIsShader(oldShaders[1]), GL_FALSE);

    // Looked up afresh, and sent from the camera, the window size and the light.
    EXPECT_EQ(uniforms.view, glGetUniformLocation(shaderProgram, "view"));
    EXPECT_EQ(uniforms.matShiny, glGetUniformLocation(shaderProgram, "mat_shiny"));
    EXPECT_EQ(valuesOf(uniformMat4(uniforms.view)), valuesOf(viewMatrix));
    EXPECT_EQ(valuesOf(uniformMat4(uniforms.proj)), valuesOf(projectionMatrix));
    EXPECT_EQ(valuesOf(projectionMatrix),
              valuesOf(perspective(camera.fovy, 800.0f / 600.0f, kNearPlane, kFarPlane)));
    expectVec3(uniforms.eye, eyePosition.x, eyePosition.y, eyePosition.z);
    expectVec3(uniforms.lightAmb, 0.2f, 0.2f, 0.2f);
    expectVec3(uniforms.lightDiff, 0.6f, 0.6f, 0.6f);
    expectVec3(uniforms.lightSpec, 1.0f, 1.0f, 1.0f);
    expectVec3(uniforms.lightPos, 0.0f, 200.0f, 300.0f);

    // The transform stack now feeds the new program's "model" and "norm_mat": the next
    // frame leaves both at the identity there.
    renderFrame();
    EXPECT_EQ(modelStack.size(), 1);
    EXPECT_EQ(valuesOf(uniformMat4(uniforms.model)), valuesOf(identity()));
    EXPECT_EQ(valuesOf(uniformMat3(uniforms.normMat)),
              (std::vector<float>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ShaderReload, AFailedSaveKeepsTheProgramAndThePictureAndIsSaidOnce) {
    renderFrame();
    const Picture before = readFrame(windowWidth, windowHeight);
    const GLuint running = shaderProgram;

    struct Case {
        const char* name;
        std::string content;  // none: the file is deleted
        std::string firstLine;
    };
    const Case cases[] = {
        {"compile error", "#version 450 core\nvoid main() { vec3 = ; }\n",
         "mirrowen: " + frag_ + ": does not compile\n"},
        {"deleted", "", "mirrowen: " + frag_ + ": cannot be read (No such file or directory)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.content.empty()) {
            fs::remove(frag_);
        } else {
            writeFileInPlace(frag_, c.content);
        }
        runFrames(kSeveralChecksMs);
        const std::string text = said();
        EXPECT_EQ(text.rfind(c.firstLine, 0), 0u) << text;
        EXPECT_EQ(text.find("mirrowen: ", 1), std::string::npos) << "said more than once: " << text;
        EXPECT_EQ(shaderProgram, running);
        EXPECT_EQ(glIsProgram(running), GL_TRUE);
        renderFrame();
        EXPECT_TRUE(readFrame(windowWidth, windowHeight).pixels == before.pixels);
    }

    // Put back, the shaders build again.
    writeFileInPlace(frag_, kFrag);
    EXPECT_EQ(runUntilReloaded(), "mirrowen: shaders reloaded\n");
    renderFrame();
    EXPECT_TRUE(readFrame(windowWidth, windowHeight).pixels == before.pixels);
}

// With frames back to back, a save is built once the file has been quiet for 10 ms after
// its write was closed or the new file renamed into place, and soon after; a file written
// to and still open waits for 100 ms of quiet, as a slow writer may still be adding to it.
// Never sooner: building at the first event would build a save caught half-written, which
// here would not compile. The build is timed from just before the save's last step to the
// start of the reload call that showed it, which may come no sooner, and from the end of the
// save to that call, less the time spent in reload calls before it (a build made ahead),
// which leaves out how long the build itself takes.
TEST_F(ShaderReload, BuildsASaveOnlyOnceItHasSettled) {
    using Clock = std::chrono::steady_clock;
    constexpr double kAfterCloseMs = 10, kWhileOpenMs = 100;
    const auto ms = [](Clock::duration d) {
        return std::chrono::duration<double, std::milli>(d).count();
    };
    runFrames(50);  // past the first frame, where the driver builds its code for the program
    // Each save writes `text` over the fragment shader and returns, when its last step is
    // done, the time just before that step began.
    struct Case {
        const char* name;
        std::function<Clock::time_point(const std::string& text)> save;
        double leastMs, mostMs;
    };
    std::ofstream heldOpen;
    const Case cases[] = {
        {"written in place",
         [&](const std::string& text) {
             const Clock::time_point lastStep = Clock::now();
             writeFileInPlace(frag_, text);
             return lastStep;
         },
         kAfterCloseMs, kWhileOpenMs},
        {"renamed into place",
         [&](const std::string& text) {
             writeFileInPlace(frag_ + ".new", text);
             const Clock::time_point lastStep = Clock::now();
             fs::rename(frag_ + ".new", frag_);
             return lastStep;
         },
         kAfterCloseMs, kWhileOpenMs},
        {"written in two parts, with frames between them",
         [&](const std::string& text) {
             std::ofstream out(frag_, std::ios::binary | std::ios::trunc);
             out << text.substr(0, text.size() / 2) << std::flush;
             const GLuint before = shaderProgram;
             runFrames(2 * static_cast<int>(kAfterCloseMs) + 20);
             EXPECT_EQ(shaderProgram, before) << "built half-written";
             const Clock::time_point lastStep = Clock::now();
             out << text.substr(text.size() / 2);
             out.close();
             return lastStep;
         },
         kAfterCloseMs, kWhileOpenMs},
        // Closed only after its build.
        {"left open after its last write",
         [&](const std::string& text) {
             heldOpen.open(frag_, std::ios::binary | std::ios::trunc);
             const Clock::time_point lastStep = Clock::now();
             heldOpen << text << std::flush;
             return lastStep;
         },
         kWhileOpenMs, 1e9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GLuint before = shaderProgram;
        const Clock::time_point lastStep = c.save(kFrag + "// " + c.name + "\n");
        const Clock::time_point saved = Clock::now();
        const Clock::duration reloadTimeAtSave = reloadTime_;
        ASSERT_TRUE(runFramesUntil([&] { return shaderProgram != before; }, kTimeoutMs))
            << "the save was never built: " << said();
        EXPECT_GE(ms(lastReloadCall_ - lastStep), c.leastMs) << "ms from the save to its build";
        EXPECT_LT(ms(lastReloadCall_ - saved - (reloadTimeBeforeLast_ - reloadTimeAtSave)),
                  c.mostMs)
            << "ms from the save to its build";
        heldOpen.close();  // a close that changes nothing builds nothing
        runFrames(2 * static_cast<int>(kWhileOpenMs));
        EXPECT_EQ(said(), "mirrowen: shaders reloaded\n");
    }
}

// A change after a save's build begun ahead, of a kind that begins none of its own (a
// removal, a write still open), shows what the files hold once it has settled: never the
// program, nor what the build of the save before it had to say.
TEST_F(ShaderReload, AChangeAfterASaveBuiltAheadShowsOnlyTheChange) {
    using Clock = std::chrono::steady_clock;
    runFrames(50);  // past the first frame, where the driver builds its code for the program
    const std::size_t afterVersion = kFrag.find('\n') + 1;
    const std::string warns = kFrag.substr(0, afterVersion) +
                              "#extension GL_NV_no_such_thing : warn\n" +
                              kFrag.substr(afterVersion) + freshComment();
    std::ofstream stillOpen;
    struct Case {
        const char* name;
        std::string save;
        std::function<void()> change;
        std::string said;  // all that is said once the change has settled, from its start
    };
    const Case cases[] = {
        {"a save, then the file removed", kFrag + freshComment(), [&] { fs::remove(frag_); },
         "mirrowen: " + frag_ + ": cannot be read (No such file or directory)\n"},
        {"a save that warns, then a good text still being written", warns,
         [&] {
             stillOpen.open(frag_, std::ios::binary | std::ios::trunc);
             stillOpen << kFrag + freshComment() << std::flush;
         },
         "mirrowen: shaders reloaded\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GLuint running = shaderProgram;
        const int programs = livePrograms();
        writeFileInPlace(frag_ + ".new", c.save);
        fs::rename(frag_ + ".new", frag_);
        // Looked at back to back, without frames, so that the build ahead comes well within
        // the settle, unless the shader compiler's answer takes longer than the wait the
        // viewer gives it (a heavily loaded machine): then there is nothing to test.
        const Clock::time_point end = Clock::now() + std::chrono::milliseconds(kTimeoutMs);
        while (livePrograms() == programs && shaderProgram == running && Clock::now() < end) {
            reloadChangedFiles();
            finishPendingReload();
        }
        if (shaderProgram != running) GTEST_SKIP() << "the save settled before its build ahead";
        ASSERT_EQ(livePrograms(), programs + 1) << "nothing was built ahead";
        c.change();
        runFrames(kSeveralChecksMs);
        const std::string text = said();
        EXPECT_EQ(text.rfind(c.said, 0), 0u) << text;
        EXPECT_EQ(text.find("mirrowen: ", 1), std::string::npos) << "said more than once: " << text;
        EXPECT_EQ(livePrograms(), programs) << "a program left behind";
        EXPECT_EQ(shaderProgram == running, c.said != "mirrowen: shaders reloaded\n");
    }
}

// A shader file that is a symbolic link: a save of the file it names (in a directory of its
// own) is built, and so is pointing the link at another file, whose saves are then built.
TEST_F(ShaderReload, FollowsASymbolicLinkToItsTarget) {
    const ScratchDirectory elsewhere("mirrowen-link-targets");
    ASSERT_TRUE(elsewhere.made());
    const std::string first = elsewhere.file("first.frag"), second = elsewhere.file("second.frag");
    writeFileInPlace(first, kFrag);
    writeFileInPlace(second, kFrag + "// the second\n");
    fs::remove(frag_);
    fs::create_symlink(first, frag_);
    std::array<ShaderStage, 3> stages = stageList(vert_, frag_);
    watchShaderFiles(stages.data(), connectShaderProgram);

    const auto saveByRename = [](const std::string& path, const std::string& text) {
        writeFileInPlace(path + ".new", text);
        fs::rename(path + ".new", path);
    };
    saveByRename(first, kFrag + "// the first, saved\n");
    EXPECT_EQ(runUntilReloaded(), "mirrowen: shaders reloaded\n") << "the target's save";
    fs::remove(frag_);
    fs::create_symlink(second, frag_);
    EXPECT_EQ(runUntilReloaded(), "mirrowen: shaders reloaded\n") << "the link pointed elsewhere";
    writeFileInPlace(second, kFrag + "// the second, saved\n");
    EXPECT_EQ(runUntilReloaded(), "mirrowen: shaders reloaded\n") << "the new target's save";
}

// Every message said, as it is said, for a test that looks while frames run.
std::string heard;
void hear(std::string_view lines) { heard += lines; }

// A save that the shader compiler takes long to answer goes on between frames: they keep
// coming meanwhile, the failure is said at the compiler's timeout and the running program
// stays; a newer save takes the place of one still under way, at once and silently.
TEST_F(ShaderReload, ASaveTheCompilerHoldsUpHoldsUpNoFrame) {
    using Clock = std::chrono::steady_clock;
    ShaderLimits limits;
    limits.timeoutSeconds = 2;
    limits.cpuSeconds = 0;
    startShaderCompiler(limits);
    heard.clear();
    listenToMessages(hear);
    const GLuint running = shaderProgram;
    const std::string slow = manyErrors(100000);  // a compile of minutes
    const std::string failure =
        "mirrowen: " + frag_ + ": does not compile (the shader compiler took longer than 2 s)\n";

    writeFileInPlace(frag_, slow);
    Clock::time_point last = Clock::now();
    Clock::duration longestFrame{};
    EXPECT_TRUE(runFramesUntil(
        [&] {
            const Clock::time_point now = Clock::now();
            longestFrame = std::max(longestFrame, now - last);
            last = now;
            return !heard.empty();
        },
        kTimeoutMs));
    EXPECT_EQ(heard, failure);
    EXPECT_LT(std::chrono::duration<double>(longestFrame).count(), 1.0)
        << "a frame waited for the shader compiler";
    EXPECT_EQ(shaderProgram, running);

    heard.clear();
    writeFileInPlace(frag_, slow + "// saved again\n");
    runFrames(kSeveralChecksMs / 2);  // seen and sent, not answered
    const Clock::time_point saved = Clock::now();
    writeFileInPlace(frag_, kFrag + freshComment());
    runUntilReloaded();
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - saved).count(), limits.timeoutSeconds);
    EXPECT_EQ(heard, "mirrowen: shaders reloaded\n");
    listenToMessages(nullptr);
    startShaderCompiler(ShaderLimits());
}

// Each kind of change an editor's save makes, to either file alone, seen by checks made back
// to back: not at the check that first sees it, since more writes may follow, but at the
// next, and only once. The checks look at the files' status alone, so the vertex file may
// take the fragment text.
TEST(ShaderFileChecks, CountEveryKindOfSaveOnceItHasHeldStill) {
    const ScratchDirectory dir("mirrowen-checks");
    ASSERT_TRUE(dir.made());
    const std::string vert = dir.file("Mirrowen.vert");
    const std::string frag = dir.file("Mirrowen.frag");
    writeFileInPlace(vert, kVert);
    writeFileInPlace(frag, kFrag);
    std::array<ShaderStage, 3> stages = stageList(vert, frag);
    watchShaderFiles(stages.data(), connectShaderProgram);

    struct Case {
        const char* name;
        void (*save)(const fs::path& file);
    };
    const Case cases[] = {
        {"written in place, longer", [](const fs::path& f) { writeFileInPlace(f, kFrag + "\n"); }},
        // Same size, and only the nanoseconds of the modification time differ.
        {"touched by a nanosecond",
         [](const fs::path& f) {
             fs::last_write_time(f, fs::last_write_time(f) + std::chrono::nanoseconds(1));
         }},
        {"written anew and renamed over it",
         [](const fs::path& f) {
             writeFileInPlace(f.string() + ".new", kFrag + "\n");
             fs::rename(f.string() + ".new", f);
         }},
        {"made unreadable", [](const fs::path& f) { fs::permissions(f, fs::perms::none); }},
        {"deleted", [](const fs::path& f) { fs::remove(f); }},
        {"created", [](const fs::path& f) { writeFileInPlace(f, kFrag); }},
    };
    for (const std::string& file : {vert, frag}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(fs::path(file).filename().string() + ", " + c.name);
            EXPECT_FALSE(checkShaderFiles()) << "a change before the save";
            c.save(file);
            EXPECT_FALSE(checkShaderFiles()) << "a save seen before it held still";
            EXPECT_TRUE(checkShaderFiles());
            EXPECT_FALSE(checkShaderFiles()) << "the same save seen twice";
        }
    }

    // A save in two writes, with a check between them: it counts once, after the last.
    writeFileInPlace(frag, "#version 450 core\n");
    EXPECT_FALSE(checkShaderFiles());
    writeFileInPlace(vert, kVert + "\n");
    writeFileInPlace(frag, kFrag);
    EXPECT_FALSE(checkShaderFiles());
    EXPECT_TRUE(checkShaderFiles());
    EXPECT_FALSE(checkShaderFiles());
}

// A group's files changed to others once a rebuild has found what it reads (a model's
// material library): a file watched already keeps a save not yet rebuilt for, a new one
// counts as it is now (or as changed, saved after the rebuild began) and its saves are seen
// from then on, and one left out is no longer watched.
TEST(WatchedFiles, ChangedKeepTheSavesNotYetRebuiltFor) {
    const ScratchDirectory dir("mirrowen-watched");
    ASSERT_TRUE(dir.made());
    const std::string model = dir.file("model.obj"), library = dir.file("model.mtl");
    writeFileInPlace(model, "v 0 0 0\n");
    writeFileInPlace(library, "newmtl a\n");
    watchFiles(WatchGroup::model, {model}, [] {});
    // Each save a new length, so that it shows whatever the file times' resolution.
    writeFileInPlace(model, "v 1 0 0\nv 0 1 0\n");  // saved while the import read it
    changeWatchedFiles(WatchGroup::model, {model, library});
    EXPECT_FALSE(checkWatchedFiles(WatchGroup::model)) << "a save seen before it held still";
    EXPECT_TRUE(checkWatchedFiles(WatchGroup::model)) << "the save made before the change lost";
    EXPECT_FALSE(checkWatchedFiles(WatchGroup::model));

    writeFileInPlace(library, "newmtl bb\n");
    EXPECT_FALSE(checkWatchedFiles(WatchGroup::model));
    EXPECT_TRUE(checkWatchedFiles(WatchGroup::model)) << "the new file's save not seen";

    // A file first named by a rebuild that began before it was saved: changed, however the
    // rebuild read it.
    const std::int64_t began = fileClockNow();
    const std::string buffer = dir.file("model.bin");
    writeFileInPlace(buffer, "saved while the import read it\n");
    changeWatchedFiles(WatchGroup::model, {model, buffer}, began);
    EXPECT_TRUE(checkWatchedFiles(WatchGroup::model)) << "a save during the rebuild lost";
    EXPECT_FALSE(checkWatchedFiles(WatchGroup::model));

    writeFileInPlace(library, "newmtl ccc\n");
    EXPECT_FALSE(checkWatchedFiles(WatchGroup::model));
    EXPECT_FALSE(checkWatchedFiles(WatchGroup::model)) << "a file left out still watched";
    watchFiles(WatchGroup::model, {}, nullptr);
}

// The frame's calls, exactly as before reloading existed: clear; the identity sent; the
// material; each wall's transforms sent and its five faces drawn.
const std::vector<std::string> kFrameCalls = [] {
    const std::vector<std::string> sendTop = {"glUniformMatrix4fv", "glUniformMatrix3fv"};
    std::vector<std::string> calls = {"glClear"};
    const auto add = [&](const std::vector<std::string>& more, int times = 1) {
        for (int i = 0; i < times; ++i) calls.insert(calls.end(), more.begin(), more.end());
    };
    add(sendTop);
    add({"glBindVertexArray", "glUniform3fv", "glUniform3fv", "glUniform3fv", "glUniform1f"});
    add(sendTop);  // the first wall's shift
    add({"glDrawArrays"}, 5);
    add(sendTop);     // popped
    add(sendTop, 2);  // the second wall's shift and mirroring
    add({"glDrawArrays"}, 5);
    add(sendTop);  // popped
    return calls;
}();

TEST_F(ShaderReload, FramesMakeTheirUsualCallsAndACheckMakesNone) {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));  // a check is due
    {
        const GlCallLog log;
        renderFrame();
        reloadChangedFiles();
        EXPECT_EQ(log.calls(), kFrameCalls);
    }
    // After a reload the same calls, now to the new program's locations.
    writeFileInPlace(frag_, kFrag + "// saved once more\n");
    runUntilReloaded();
    const GlCallLog log;
    renderFrame();
    EXPECT_EQ(log.calls(), kFrameCalls);
}

// --set's light and material take the viewer's own values' place in the running program
// and again in each reloaded one, and a frame makes exactly its usual calls, sending them.
TEST_F(ShaderReload, SetValuesAreKeptAcrossAReloadAndFramesMakeTheirUsualCalls) {
    const char* args[] = {"mirrowen",     "--set", "light_pos=60,40,120", "--set",
                          "mat_shiny=80", "--set", "mat_spec=0.5,0.25,0"};
    useUniformSettings(parseOptions(7, args).settings);
    connectShaderProgram();
    for (int reload = 0; reload <= 1; ++reload) {
        SCOPED_TRACE(reload);
        if (reload == 1) {
            writeFileInPlace(frag_, kFrag + freshComment());
            EXPECT_EQ(runUntilReloaded(), "mirrowen: shaders reloaded\n");
        }
        {
            const GlCallLog log;
            renderFrame();
            EXPECT_EQ(log.calls(), kFrameCalls);
        }
        expectVec3(uniforms.lightPos, 60, 40, 120);
        expectVec3(uniforms.matSpec, 0.5f, 0.25f, 0);
        EXPECT_EQ(uniformValues(uniforms.matShiny, 1), std::vector<float>{80});
        expectVec3(uniforms.lightSpec, 1, 1, 1);  // not named: the viewer's own
    }
}

}  // namespace

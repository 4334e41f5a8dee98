// Builds checked first by the shader compiler, the built mirrowen in a process of its own:
// sources that crash or hold up the driver's compiler fail with its reason while this
// process goes on, a driver's log is capped and cleaned wherever it was made, a platform
// without a context for the compiler builds here and says so once, and start-up makes the
// same OpenGL calls either way.
#include "shading/compile_check.hpp"
#include "support/files.hpp"
#include "support/gl_call_log.hpp"
#include "support/gl_context.hpp"
#include "support/hostile_shaders.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::string kVert = SHADER_DIR "/Mirrowen.vert";
const std::string kFrag = fileBytes(SHADER_DIR "/Mirrowen.frag");

class ContainedBuild : public GlContextTest {
protected:
    void TearDown() override {
        setShaderCompilerExecutable(MIRROWEN_BINARY);
        startShaderCompiler(ShaderLimits());
    }

    // Builds the shipped vertex shader with `frag` as the fragment shader; returns what
    // stderr got, and in *built whether a program came of it (deleted again).
    std::string build(const std::string& frag, bool* built = nullptr) {
        writeFileInPlace(frag_, frag);
        return saidByBuild(kVert, frag_, built);
    }

    ScratchDirectory dir_{"mirrowen-contained"};
    const std::string frag_ = dir_.file("Mirrowen.frag");
};

// Each of these would end this process if it were compiled here. The compiler that failed
// is replaced, and the next build goes through as ever.
TEST_F(ContainedBuild, SourcesThatCrashOrHoldUpTheCompilerFailWithItsReason) {
    ASSERT_TRUE(dir_.made());
    ShaderLimits cpu;
    cpu.timeoutSeconds = 60;
    cpu.cpuSeconds = 1;
    ShaderLimits wallClock;
    wallClock.timeoutSeconds = 0.5;
    wallClock.cpuSeconds = 0;
    struct Case {
        const char* name;
        std::string source;
        ShaderLimits limits;
        std::string reason;
    };
    std::vector<Case> cases = {
        {"an expression of 20,000 terms",
         deepExpression(20000),
         {},
         "the shader compiler was killed by signal 11"},
        {"15 doubling macros",
         doublingDefines(15),
         {},
         "the shader compiler was killed by signal 11"},
        {"100,000 lines of errors, against the CPU limit", manyErrors(100000), cpu,
         "the shader compiler used more than 1 s of CPU time"},
        {"100,000 lines of errors, against the timeout", manyErrors(100000), wallClock,
         "the shader compiler took longer than 0.5 s"},
    };
#ifndef MIRROWEN_SANITIZED
    // Sanitizer builds set no address-space limit (AddressSanitizer's shadow memory needs
    // terabytes of it), and this source would take all the machine's memory.
    ShaderLimits small;
    small.memoryMiB = 512;
    cases.push_back({"30 doubling macros", doublingDefines(30), small,
                     "the shader compiler used more than 512 MiB"});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startShaderCompiler(c.limits);
        bool built = true;
        EXPECT_EQ(build(c.source, &built),
                  "mirrowen: " + frag_ + ": does not compile (" + c.reason + ")\n");
        EXPECT_FALSE(built);
        EXPECT_EQ(build(kFrag, &built), "");
        EXPECT_TRUE(built);
    }
}

// At most 50 lines of a log, then how many more; a control character as the text \x1b,
// a tab as it is. The same whether the log came from the shader compiler or from a build
// here.
TEST_F(ContainedBuild, ALogShowsFiftyLinesWithItsControlCharactersWrittenOut) {
    ASSERT_TRUE(dir_.made());
    // 100 lines of two errors each.
    const std::string flood = manyErrors(100);
    const std::string escapes =
        "#version 450 core\n#error \x1b[2J\x1b]0;title\x07 \ttab \xc2\x9b \xff end\n";
    for (const bool checked : {true, false}) {
        SCOPED_TRACE(checked ? "checked by the shader compiler" : "built here alone");
        if (!checked) stopShaderCompiler();
        const std::string said = build(flood);
        const std::string heading = "mirrowen: " + frag_ + ": does not compile\n";
        ASSERT_EQ(said.rfind(heading, 0), 0u) << said;
        const std::string tail = "mirrowen: \u2026 and 150 more lines\n";
        ASSERT_GE(said.size(), heading.size() + tail.size());
        EXPECT_EQ(said.substr(said.size() - tail.size()), tail);
        const std::string log =
            said.substr(heading.size(), said.size() - heading.size() - tail.size());
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 50) << log;

        EXPECT_EQ(build(escapes), "mirrowen: " + frag_ + ": does not compile\n" + frag_ +
                                      ":2:1: error: #error "
                                      "\\x1b[2J\\x1b]0;title\\x07 \ttab \\xc2\\x9b \\xff end\n");
    }
}

// Limits too small for the compiler's start, a memory limit below what the driver takes or
// a timeout shorter than the start, fail every build for that reason: they never leave the
// builds unchecked, here.
TEST_F(ContainedBuild, LimitsTooSmallForTheCompilerFailEveryBuild) {
    ASSERT_TRUE(dir_.made());
    ShaderLimits instant;
    instant.timeoutSeconds = 0.0001;
    std::vector<std::pair<ShaderLimits, std::string>> cases = {
        {instant, "the shader compiler took longer than 0.0001 s"}};
#ifndef MIRROWEN_SANITIZED
    ShaderLimits tiny;
    tiny.memoryMiB = 64;
    cases.push_back({tiny, "the shader compiler used more than 64 MiB"});
#endif
    for (const auto& [limits, reason] : cases) {
        SCOPED_TRACE(reason);
        startShaderCompiler(limits);
        std::string said = "mirrowen: " + kVert + ": does not compile (";
        said.append(reason).append(")\n");
        for (int build = 0; build < 2; ++build) {
            bool built = true;
            EXPECT_EQ(this->build(kFrag, &built), said);
            EXPECT_FALSE(built);
        }
    }
}

// A compiler that cannot be started, or has no context, leaves the builds to this process,
// said once.
TEST_F(ContainedBuild, WithoutACompilerBuildsGoOnHereSaidOnce) {
    ASSERT_TRUE(dir_.made());
    const std::string unchecked = "mirrowen: shaders are built unchecked, in the viewer itself: ";
    const std::string absent = dir_.file("no-such-mirrowen");
    const std::string noContext = unchecked +
                                  "the shader compiler has no OpenGL context (EGL offers no "
                                  "surfaceless platform (EGL_MESA_platform_surfaceless))\n";
    struct Case {
        const char* name;
        std::string executable;
        const char* eglVendors;  // for the compiler's EGL; null for the system's
        int waitMs;              // before the first build
        std::string message;
    };
    const Case cases[] = {
        {"no compiler", absent, nullptr, 0,
         unchecked + "the shader compiler " + absent +
             " cannot be started (No such file or directory)\n"},
        {"no EGL for the compiler", MIRROWEN_BINARY, "/nonexistent", 0, noContext},
        // Gone by then, having said why: no other is started in its place.
        {"no EGL, the compiler long gone at the first build", MIRROWEN_BINARY, "/nonexistent", 500,
         noContext},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setShaderCompilerExecutable(c.executable);
        if (c.eglVendors != nullptr) setenv("__EGL_VENDOR_LIBRARY_FILENAMES", c.eglVendors, 1);
        ::testing::internal::CaptureStderr();
        startShaderCompiler(ShaderLimits());
        std::string said = ::testing::internal::GetCapturedStderr();
        unsetenv("__EGL_VENDOR_LIBRARY_FILENAMES");
        std::this_thread::sleep_for(std::chrono::milliseconds(c.waitMs));
        bool built = false;
        said += build(kFrag, &built);
        EXPECT_EQ(said, c.message);
        EXPECT_TRUE(built);
        EXPECT_EQ(build(kFrag, &built), "");
        EXPECT_TRUE(built);
    }
}

// The viewer's own process makes exactly the calls of a build here alone: the check costs
// it no OpenGL call.
TEST_F(ContainedBuild, StartUpMakesTheSameCallsCheckedOrNot) {
    std::vector<std::string> calls[2];
    for (const bool checked : {true, false}) {
        if (!checked) stopShaderCompiler();
        ::testing::internal::CaptureStdout();
        {
            const GlCallLog log;
            initScene();
            calls[checked ? 1 : 0] = log.calls();
        }
        ::testing::internal::GetCapturedStdout();
        EXPECT_NE(shaderProgram, 0u);
    }
    EXPECT_EQ(calls[1], calls[0]);
    EXPECT_GT(std::count(calls[1].begin(), calls[1].end(), "glCompileShader"), 1);
}

}  // namespace

// The real viewer started on bad shader files, those that crash the driver's compiler among
// them: it must still open its window, clear it, print only its instructions, say on stderr
// why the shaders failed and exit 0; a good pair must draw whatever its line ends.
#include "support/files.hpp"
#include "support/hostile_shaders.hpp"
#include "support/viewer_checks.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kTimeoutMs = 20000;

const std::string kVert = fileBytes(SHADER_DIR "/Mirrowen.vert");
const std::string kFrag = fileBytes(SHADER_DIR "/Mirrowen.frag");

std::string withWindowsLineEnds(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// The text with `insert` placed just before the first `before`.
std::string inserted(const std::string& text, const std::string& before,
                     const std::string& insert) {
    std::string out = text;
    out.insert(out.find(before), insert);
    return out;
}

// The text with every `from` turned into `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// What stands at one of the two shader paths.
struct ShaderFile {
    enum Kind { absent, text, directory, fifo, unreadable } kind;
    std::string content;
};
ShaderFile absent() { return {ShaderFile::absent, {}}; }
ShaderFile text(std::string content) { return {ShaderFile::text, std::move(content)}; }
ShaderFile directory() { return {ShaderFile::directory, {}}; }
ShaderFile fifo() { return {ShaderFile::fifo, {}}; }
ShaderFile unreadable(std::string content) { return {ShaderFile::unreadable, std::move(content)}; }

void put(const fs::path& path, const ShaderFile& file) {
    fs::remove_all(path);
    switch (file.kind) {
    case ShaderFile::absent: break;
    case ShaderFile::directory: fs::create_directory(path); break;
    case ShaderFile::fifo: ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); break;
    case ShaderFile::text:
    case ShaderFile::unreadable:
        std::ofstream(path, std::ios::binary) << file.content;
        if (file.kind == ShaderFile::unreadable) fs::permissions(path, fs::perms::none);
        break;
    }
}

struct ShaderCase {
    const char* name;
    ShaderFile vert, frag;
    bool drawsWalls;
    std::string message;                 // the first line of the failure block; none when it draws
    std::vector<std::string> args = {};  // after the directory
};

// How many pixels differ; every pixel when the sizes do.
long differingPixels(const Picture& a, const Picture& b) {
    if (a.pixels.size() != b.pixels.size()) return static_cast<long>(b.pixels.size());
    long n = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) n += a.pixels[i] != b.pixels[i];
    return n;
}

// Starts the viewer on what the directory holds and returns its picture once it matches
// `done`, then closes it and checks its exit and its one message, if any. Without the
// panel, so that a failure leaves the background alone.
template <typename Done>
Picture runOnce(const std::string& dir, Done done, const std::string& message = "",
                std::vector<std::string> args = {}) {
    args.insert(args.begin(), {dir, "--no-panel"});
    ViewerSession session(MIRROWEN_BINARY, args, {});
    if (session.window == 0) {
        ADD_FAILURE() << "no window: " << session.viewer.errors();
        return {};
    }
    Picture picture = captureWhen(session.x.display(), session.window, kTimeoutMs, done);
    closeAndExpectExit(session, CloseBy::escapeKey,
                       message.empty() ? std::vector<std::string>{} : std::vector{message});
    return picture;
}

// The cases share one scratch directory, so they run in turn within one test.
TEST(BadShaderFiles, LeaveAClearedWindowSayWhyAndExitZero) {
    const ScratchDirectory scratch("mirrowen-bad-input");
    ASSERT_TRUE(scratch.made());
    const fs::path dir = scratch.path();
    const fs::path vertPath = dir / "Mirrowen.vert", fragPath = dir / "Mirrowen.frag";

    // The good pair as shipped, for the picture every drawing case must give.
    put(vertPath, text(kVert));
    put(fragPath, text(kFrag));
    // Until its first frame is presented the window is black, which is not background
    // either: wait for the background round the walls.
    const Picture walls = runOnce(dir.string(), [](const Picture& p) {
        return !p.pixels.empty() && isBackground(p.at(0, 0)) &&
               std::any_of(p.pixels.begin(), p.pixels.end(),
                           [](std::uint32_t c) { return !isBackground(c) && isGray(c); });
    });
    ASSERT_FALSE(isAllBackground(walls)) << "the shipped shaders drew nothing";

    // Root reads a file whatever its permissions say.
    const bool permissionsHold = geteuid() != 0;
    // The largest source the viewer reads, 16 MiB: the shader, then blanks; and one byte
    // more, which it refuses without a compile.
    std::string largest = kVert;
    largest.resize(std::size_t{16} << 20, ' ');
    const std::string tooLarge = largest + ' ';
    // A NUL byte would end the source for the driver, silently.
    const std::string withNul = inserted(kVert, "gl_Position", std::string(1, '\0'));
    const auto nulLine =
        std::count(withNul.begin(), withNul.begin() + std::ptrdiff_t(withNul.find('\0')), '\n') + 1;
    const std::string vertFile = "mirrowen: " + vertPath.string() + ": ";
    const std::string fragFile = "mirrowen: " + fragPath.string() + ": ";
    const std::string missing = "cannot be read (No such file or directory)";
    const std::string notCompiled = "does not compile";
    const std::string notLinked = "mirrowen: the shaders do not link";
    const std::string killed = "does not compile (the shader compiler was killed by signal 11)";
    std::vector<ShaderCase> cases = {
        // The vertex shader is built first, and the build stops at its failure.
        {"both missing", absent(), absent(), false, vertFile + missing},
        {"fragment shader missing", text(kVert), absent(), false, fragFile + missing},
        {"vertex shader missing", absent(), text(kFrag), false, vertFile + missing},
        {"empty vertex shader", text(""), text(kFrag), false, vertFile + notCompiled},
        {"empty fragment shader", text(kVert), text(""), false, fragFile + notCompiled},
        {"directory for the vertex shader", directory(), text(kFrag), false,
         vertFile + "cannot be read (Is a directory)"},
        // Opening a FIFO for reading would wait for a writer that never comes.
        {"FIFO for the fragment shader", text(kVert), fifo(), false,
         fragFile + "cannot be read (not a regular file)"},
        {"unreadable fragment shader", text(kVert), unreadable(kFrag), !permissionsHold,
         permissionsHold ? fragFile + "cannot be read (Permission denied)" : ""},
        {"NUL byte", text(withNul), text(kFrag), false,
         vertFile + "cannot be read (a NUL byte on line " + std::to_string(nulLine) + ")"},
        // Mesa compiles the text before the invalid bytes only, so main() is lost.
        {"invalid UTF-8", text(kVert), text(inserted(kFrag, "void main", "\xC3\x28\xFF\xFE")),
         false, notLinked},
        {"16 MiB vertex shader", text(largest), text(kFrag), true, ""},
        {"vertex shader over 16 MiB", text(tooLarge), text(kFrag), false,
         vertFile + "cannot be read (it is larger than 16 MiB)"},
        {"Windows line ends", text(withWindowsLineEnds(kVert)), text(withWindowsLineEnds(kFrag)),
         true, ""},
        {"vertex compile error", text(inserted(kVert, "void main", "vec3 = ;\n")), text(kFrag),
         false, vertFile + notCompiled},
        {"fragment compile error", text(kVert), text(inserted(kFrag, "void main", "}\n")), false,
         fragFile + notCompiled},
        // The fragment shader reads an input the vertex shader never writes.
        {"link error", text(kVert), text(replaced(kFrag, "worldNormal", "worldNormalUnwritten")),
         false, notLinked},
        // Each crashes the driver's compiler; the viewer goes on.
        {"an expression of 20,000 terms", text(kVert), text(deepExpression(20000)), false,
         fragFile + killed},
        {"15 doubling macros", text(kVert), text(doublingDefines(15)), false, fragFile + killed},
    };
#ifndef MIRROWEN_SANITIZED
    // This one would take all the machine's memory; sanitizer builds set no address-space
    // limit, as AddressSanitizer's shadow memory needs terabytes of it.
    cases.push_back({"30 doubling macros",
                     text(kVert),
                     text(doublingDefines(30)),
                     false,
                     fragFile + "does not compile (the shader compiler used more than 512 MiB)",
                     {"--shader-memory", "512"}});
#endif
    for (const ShaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        put(vertPath, c.vert);
        put(fragPath, c.frag);
        if (c.drawsWalls) {
            const auto same = [&](const Picture& p) { return p.pixels == walls.pixels; };
            const Picture picture = runOnce(dir.string(), same, c.message, c.args);
            EXPECT_EQ(differingPixels(picture, walls), 0) << "not the shipped pair's picture";
        } else {
            EXPECT_TRUE(isAllBackground(runOnce(dir.string(), isAllBackground, c.message, c.args)));
        }
    }
}

}  // namespace

// Writing a picture when the write itself fails, stopped by a file-size limit while the PNG
// is encoded or while it is flushed: the old file stays whole and no temporary file is left.
#include "app/picture_file.hpp"
#include "support/files.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

// The names in the directory, each with its bytes.
std::vector<std::pair<std::string, std::string>> contents(const std::string& dir) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        files.emplace_back(entry.path().filename(), fileBytes(entry.path()));
    return files;
}

// The limit takes effect while this test writes; SIGXFSZ, which it would raise, stays at its
// default: the writer itself must keep it from ending the process.
TEST(PictureFile, AWriteThatFailsLeavesTheOldFileWholeAndNoTemporaryFile) {
    const ScratchDirectory dir("mirrowen-picture-file");
    ASSERT_TRUE(dir.made());
    const std::string path = dir.file("shot.png");
    writeFileInPlace(path, "the last picture, kept whole");
    const auto before = contents(dir.path());
    std::mt19937 noise(7);  // pixels that do not compress: the PNG is about their size
    std::vector<unsigned char> large(std::size_t{3} * 256 * 256);
    for (unsigned char& byte : large) byte = static_cast<unsigned char>(noise());
    struct Case {
        const char* name;
        int side;
        std::vector<unsigned char> pixels;
        rlim_t limitBytes;
    };
    const Case cases[] = {
        // Past the stream's buffer: libpng's own writes fail.
        {"while encoding", 256, large, 4096},
        // All of it in the stream's buffer: the flush fails.
        {"while flushing", 4, std::vector<unsigned char>(std::size_t{3} * 4 * 4, 128), 16},
    };
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const rlimit limit = {c.limitBytes, saved.rlim_max};
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        std::string why;
        const bool written = writePngFile(path, c.pixels, c.side, c.side, &why);
        setrlimit(RLIMIT_FSIZE, &saved);
        EXPECT_FALSE(written);
        EXPECT_EQ(why, "File too large");
        EXPECT_EQ(contents(dir.path()), before);
    }
}

}  // namespace

// The image decoder with real child processes: every format it takes, decoded bottom row
// first; the bad files and their reasons; and a model whose texture kills its importer.
#include "import/import.hpp"
#include "support/files.hpp"
#include "support/image_files.hpp"
#include "support/model_files.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

class ImageDecoderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.made());
        setImporterExecutable(MIRROWEN_BINARY);
    }
    ScratchDirectory scratch{"mirrowen-images"};
};

// The decoded pixel's colour at (x, y) counted from the image's top left, as 0xRRGGBB
// (gray as gray, floats at a third of their value, as the HDR file holds three times it).
std::uint32_t colourAt(const DecodedImage& image, std::uint32_t x, std::uint32_t y) {
    const std::uint32_t row = image.height - 1 - y;  // rows come from the bottom
    const std::size_t pixel = (std::size_t{row} * image.width + x) * image.channels;
    std::uint32_t rgb[3];
    for (std::uint32_t c = 0; c < 3; ++c) {
        const std::size_t at = pixel + (image.channels < 3 ? 0 : c);
        double value = 0;
        if (image.bytesPerChannel == 1) {
            value = image.pixels[at] / 255.0;
        } else if (image.bytesPerChannel == 2) {
            std::uint16_t v = 0;
            std::memcpy(&v, image.pixels.get() + 2 * at, 2);
            value = v / 65535.0;
        } else {
            float v = 0;
            std::memcpy(&v, image.pixels.get() + 4 * at, 4);
            value = v / 3.0;
        }
        rgb[c] = static_cast<std::uint32_t>(std::lround(std::fmin(value, 1.0) * 255));
    }
    return (rgb[0] << 16) | (rgb[1] << 8) | rgb[2];
}

bool near(std::uint32_t a, std::uint32_t b, int tolerance) {
    for (int shift = 0; shift < 24; shift += 8) {
        const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        if (std::abs(d) > tolerance) return false;
    }
    return true;
}

// Every format the viewer takes comes with its channels and depth, its rows from the
// bottom: the four quadrants where the image has them. HDR keeps its values above 1.
TEST_F(ImageDecoderTest, EveryFormatDecodesBottomRowFirst) {
    for (const ImageFile& file : writeEveryImageFormat(scratch.path(), 32)) {
        SCOPED_TRACE(file.format);
        DecodedImage image;
        std::string whyNot;
        ASSERT_TRUE(decodeImage(file.path, ImportLimits(), &image, &whyNot)) << whyNot;
        EXPECT_EQ(image.width, 32u);
        EXPECT_EQ(image.height, 32u);
        EXPECT_EQ(image.channels, static_cast<std::uint32_t>(file.channels));
        EXPECT_EQ(image.bytesPerChannel, static_cast<std::uint32_t>(file.bytesPerChannel));
        const bool gray = file.channels < 3;
        const int tolerance = std::strcmp(file.format, "JPEG") == 0 ? 24 : 2;
        const auto expected = [&](std::uint32_t c) { return gray ? (c >> 16) * 0x010101 : c; };
        EXPECT_PRED3(near, colourAt(image, 8, 8), expected(kTopLeft), tolerance);
        EXPECT_PRED3(near, colourAt(image, 24, 8), expected(kTopRight), tolerance);
        EXPECT_PRED3(near, colourAt(image, 8, 24), expected(kBottomLeft), tolerance);
        EXPECT_PRED3(near, colourAt(image, 24, 24), expected(kBottomRight), tolerance);
        if (file.bytesPerChannel == 4) {
            float white = 0;
            const std::size_t topRight = std::size_t{4} * 3 * (31 * 32 + 31);
            std::memcpy(&white, image.pixels.get() + topRight, 4);
            EXPECT_NEAR(white, 3.0f, 0.05f);
        }
    }
}

// Bad files are the decoder's to refuse, each with its reason; none reaches the viewer as
// an image, and a FIFO does not block.
TEST_F(ImageDecoderTest, BadFilesGiveTheirReasons) {
    for (const BadImage& bad : writeBadImages(scratch.path())) {
        SCOPED_TRACE(bad.what);
        DecodedImage image;
        std::string whyNot;
        EXPECT_FALSE(decodeImage(bad.path, ImportLimits(), &image, &whyNot));
        EXPECT_EQ(image.pixels, nullptr);
        std::string reason = bad.reason;
        if (reason.size() > 3 && reason.compare(reason.size() - 3, 3, "...") == 0) {
            reason.resize(reason.size() - 3);
            EXPECT_EQ(whyNot.rfind(reason, 0), 0u) << whyNot;
            EXPECT_GT(whyNot.size(), reason.size());
        } else {
            EXPECT_EQ(whyNot, reason);
        }
    }
}

// An image larger than the decoder's memory limit is refused for it, as a model is.
TEST_F(ImageDecoderTest, AnImageBeyondTheMemoryLimitSaysSo) {
#ifdef MIRROWEN_SANITIZED
    GTEST_SKIP() << "sanitizer builds set no address-space limit";
#else
    // 16 MiB of pixels, from a file of a few kilobytes.
    const std::string big = scratch.file("big.png");
    writeFileInPlace(
        big, pngBytes(2048, 2048, 4, std::vector<std::uint8_t>(std::size_t{2048} * 2048 * 4, 9)));
    ImportLimits tiny;
    tiny.memoryMiB = 32;
    DecodedImage image;
    std::string whyNot;
    EXPECT_FALSE(decodeImage(big, tiny, &image, &whyNot));
    EXPECT_EQ(whyNot, "the importer ran out of memory (limit 32 MiB)");
    EXPECT_TRUE(decodeImage(big, ImportLimits(), &image, &whyNot)) << whyNot;
#endif
}

// A model's textures are decoded after the model is sent: one the importer cannot read
// costs only that texture, and so does one that kills it, with the reason for it and for
// those after it.
TEST_F(ImageDecoderTest, AModelStandsWhenItsTexturesCannotBeDecoded) {
    const std::string dir = scratch.path();
    writeFileInPlace(scratch.file("good.png"), quadrantPng(4));
    writeFileInPlace(scratch.file("truncated.png"), quadrantPng(64).substr(0, 60));
    TexturedQuad quad;
    quad.material = "map_Kd good.png\nmap_Ks truncated.png\nmap_Ke missing.png";
    writeQuadObj(scratch.file("quad.obj"), quad);
    ModelMesh mesh;
    std::string whyNot;
    ASSERT_TRUE(importModel(scratch.file("quad.obj"), ImportLimits(), &mesh, &whyNot)) << whyNot;
    ASSERT_EQ(mesh.textures.size(), 3u);
    EXPECT_EQ(mesh.textures[0].name, "good.png");
    EXPECT_NE(mesh.textures[0].image.pixels, nullptr);
    EXPECT_EQ(mesh.textures[1].image.pixels, nullptr);
    EXPECT_EQ(mesh.textures[1].whyNot.rfind("the image decoder cannot read it: ", 0), 0u)
        << mesh.textures[1].whyNot;
    EXPECT_EQ(mesh.textures[2].whyNot, "No such file or directory");

    // The real importer's stream up to its first texture, then the child dies.
    const std::string stream = scratch.file("stream");
    ASSERT_EQ(std::system(("'" MIRROWEN_BINARY "' --mirrowen-importer-child 0 0 '" +
                           scratch.file("quad.obj") + "' > '" + stream + "'")
                              .c_str()),
              0);
    const std::string whole = fileBytes(stream);
    const std::size_t firstImage = whole.find("IMAG");
    ASSERT_NE(firstImage, std::string::npos);
    writeFileInPlace(stream, whole.substr(0, firstImage + 40));  // inside the first image
    const std::string child = scratch.file("dies");
    writeFileInPlace(child, "#!/bin/sh\nhead -c 1000000 \"$4\"\nkill -SEGV $$\n");
    chmod(child.c_str(), 0755);
    setImporterExecutable(child);
    ASSERT_TRUE(importModel(stream, ImportLimits(), &mesh, &whyNot)) << whyNot;
    ASSERT_EQ(mesh.textures.size(), 3u);
    for (const ModelTexture& texture : mesh.textures) {
        EXPECT_EQ(texture.image.pixels, nullptr);
        EXPECT_EQ(texture.whyNot, "the importer was killed by signal 11");
    }
    EXPECT_EQ(mesh.indexCount, 6u);
}

}  // namespace

// Reading the command line: the forms each option and SHADERS argument may take, and what
// they leave in Options. The usage errors and their messages are tried on the real binary.
#include "app/options.hpp"
#include "support/files.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Gives each test an own scratch directory as the working directory, holding three empty files,
// and a way to call the parser with a short list of arguments. The files need no content, since
// the tests look only at the names and fields left in Options.
class ParsingOptions : public ::testing::Test {
protected:
    // The files are written before the directory changes. The one that starts with a dash is there
    // so that the double-dash test names a real file.
    void SetUp() override {
        ASSERT_TRUE(dir_.made());
        for (const char* name : {"a.vert", "b.frag", "-dash.frag"})
            writeFileInPlace(dir_.file(name), "");
        // Relative names, as people type them, from the directory that holds them.
        ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    }
    // The working directory belongs to the whole process, so the test leaves it here, while dir_
    // still exists; otherwise the next test would start inside this one's directory.
    void TearDown() override { ASSERT_EQ(chdir("/"), 0); }

    // The list is taken by value so that the program's name can go in front as argv[0]; an empty
    // list therefore gives an argument count of 1, as a bare command line does.
    static Options parse(std::vector<const char*> args) {
        args.insert(args.begin(), "mirrowen");
        return parseOptions(static_cast<int>(args.size()), args.data());
    }

    ScratchDirectory dir_{"mirrowen-options"};
};

TEST_F(ParsingOptions, WithoutArgumentsTheViewerRunsAsItAlwaysHas) {
    const Options o = parse({});
    EXPECT_EQ(o.command, Command::view);
    EXPECT_EQ(o.vertexShader, "");
    EXPECT_EQ(o.fragmentShader, "");
    EXPECT_EQ(o.width, 1024);
    EXPECT_EQ(o.height, 786);
    EXPECT_EQ(o.start.elevation, 15.0f);
    EXPECT_EQ(o.start.azimuth, 45.0f);
    EXPECT_EQ(o.start.distance, 300.0f);
    // NaN stands for "no time held", because zero and negative seconds are times a user may ask
    // for. It never equals itself, so only isnan can check it.
    EXPECT_TRUE(std::isnan(o.heldTime));
    EXPECT_FALSE(o.continuous);
    EXPECT_FALSE(o.noPanel);
}

TEST_F(ParsingOptions, TimeHoldsItsSecondsAndContinuousTakesNoValue) {
    for (const Options& o : {parse({"--time", "1.5", "--continuous", "--no-panel"}),
                             parse({"--no-panel", "--continuous", "--time=+1.5"})}) {
        EXPECT_EQ(o.command, Command::view) << o.error;
        EXPECT_EQ(o.heldTime, 1.5f);
        EXPECT_TRUE(o.continuous);
        EXPECT_TRUE(o.noPanel);
    }
    // A switch without a value must refuse one, not ignore it.
    EXPECT_EQ(parse({"--no-panel=1"}).command, Command::usageError);
    // A value may begin with a dash: the argument after --time is read as its number, not as
    // another option.
    EXPECT_EQ(parse({"--time", "-0.25", "--screenshot", "a.png"}).heldTime, -0.25f);
}

// --frames with --screenshot's PATTERN, --fps and --canvas, and the file name of frame k.
TEST_F(ParsingOptions, FramesTakeAPatternAndARate) {
    const Options o = parse({"--frames", "12", "--screenshot", "out-%04d.png"});
    EXPECT_EQ(o.command, Command::frames) << o.error;
    EXPECT_EQ(o.frameCount, 12);
    // The rate when --fps is not given.
    EXPECT_EQ(o.framesPerSecond, 60.0);
    EXPECT_FALSE(o.canvas);
    EXPECT_EQ(framePath(o.framePattern, 7), "out-0007.png");
    const Options p = parse(
        {"--fps=29.97", "--canvas", "b.frag", "--frames=3", "--screenshot", "100%%-%-3u|.png"});
    // The pattern has two percent signs in a row, which print as one, then a left-aligned field of
    // width 3: frame 5 becomes "5" and two spaces before the bar.
    EXPECT_EQ(p.command, Command::frames) << p.error;
    // This holds only if the rate is kept in double precision; 29.97 rounded to a float is a
    // different number.
    EXPECT_EQ(p.framesPerSecond, 29.97);
    EXPECT_TRUE(p.canvas);
    EXPECT_EQ(framePath(p.framePattern, 5), "100%-5  |.png");
    struct Form {
        const char* pattern;
        int frame;
        const char* path;
    };
    // One case each for a plain conversion, a forced sign, a space flag with a width, and a
    // precision, which pads 12 to "012". The last has a null path because its expected text is
    // built below.
    for (const Form& f :
         {Form{"%i", 42, "42"}, Form{"a/%+d", 3, "a/+3"}, Form{"% 3d.png", 9, "  9.png"},
          Form{"%.3d", 12, "012"}, Form{"f%99d", 1, nullptr}}) {
        SCOPED_TRACE(f.pattern);
        FramePattern pattern;
        ASSERT_TRUE(parseFramePattern(f.pattern, &pattern));
        const std::string path = framePath(pattern, f.frame);
        // A width of 99 leaves 98 spaces before the single digit, so a long field must come out
        // whole.
        if (f.path != nullptr)
            EXPECT_EQ(path, f.path);
        else
            EXPECT_EQ(path, "f" + std::string(98, ' ') + "1");
    }
    // Without --frames a "%" in --screenshot's FILE is a character of its name.
    EXPECT_EQ(parse({"--screenshot", "50%.png"}).command, Command::screenshot);
}

TEST_F(ParsingOptions, TakeTheirValuesEitherWayAndComeInAnyOrder) {
    // Both lists say the same thing. The fragment shader comes first in one and last in the other,
    // so the stage must follow from the file's extension, not its position; 1.5e2 and 150 are the
    // same distance.
    for (const Options& o : {parse({"b.frag", "--size", "800x600", "--camera", "-20,+120,1.5e2",
                                    "a.vert", "--screenshot", "out.png"}),
                             parse({"--screenshot=out.png", "a.vert", "--camera=-20,120,150",
                                    "b.frag", "--size=800x600"})}) {
        EXPECT_EQ(o.command, Command::screenshot);
        EXPECT_EQ(o.vertexShader, "a.vert");
        EXPECT_EQ(o.fragmentShader, "b.frag");
        EXPECT_EQ(o.width, 800);
        EXPECT_EQ(o.height, 600);
        EXPECT_EQ(o.start.elevation, -20.0f);
        EXPECT_EQ(o.start.azimuth, 120.0f);
        EXPECT_EQ(o.start.distance, 150.0f);
        EXPECT_EQ(o.screenshotFile, "out.png");
    }
}

TEST_F(ParsingOptions, CameraValuesAreTheNearestFloats) {
    // The text F12 prints for a view after a drag and a wheel notch must come back exact.
    const Options o = parse({"--camera", "0.1,35.75,285.7143"});
    EXPECT_EQ(o.start.elevation, 0.1f);
    EXPECT_EQ(o.start.azimuth, 35.75f);
    // Floats near 285 lie about 0.00003 apart, so four decimals are enough to pick out the one
    // this division gives.
    EXPECT_EQ(o.start.distance, 300.0f / 1.05f);
}

TEST_F(ParsingOptions, ADirectoryGivesBothStagesAndOneFileOneStage) {
    Options o = parse({dir_.path().c_str()});
    // SetUp makes no files with these names, so they are put together from the directory alone.
    EXPECT_EQ(o.vertexShader, dir_.file("Mirrowen.vert"));
    EXPECT_EQ(o.fragmentShader, dir_.file("Mirrowen.frag"));
    // Trailing slashes must be dropped, since the names are compared as text.
    const std::string slashed = dir_.path() + "//";
    o = parse({slashed.c_str()});
    EXPECT_EQ(o.vertexShader, dir_.file("Mirrowen.vert"));
    o = parse({"b.frag"});
    EXPECT_EQ(o.vertexShader, "");
    EXPECT_EQ(o.fragmentShader, "b.frag");
}

TEST_F(ParsingOptions, AfterTheDoubleDashEveryArgumentIsAShader) {
    const Options o = parse({"--", "-dash.frag"});
    EXPECT_EQ(o.command, Command::view);
    EXPECT_EQ(o.fragmentShader, "-dash.frag");
    // The same existing file without the double dash is taken for an unknown option.
    EXPECT_EQ(parse({"-dash.frag"}).command, Command::usageError);
}

TEST_F(ParsingOptions, TheFirstHelpVersionOrErrorDecides) {
    // Arguments are read from left to right and the first deciding one wins, so the bad option
    // after --version is never reported; two lines down, the order is reversed and so is the
    // result.
    EXPECT_EQ(parse({"--version", "--bogus"}).command, Command::version);
    EXPECT_EQ(parse({"--size", "1x1", "--help", "--bogus"}).command, Command::help);
    EXPECT_EQ(parse({"--bogus", "--help"}).command, Command::usageError);
    const Options o = parse({"--new", "toon"});
    EXPECT_EQ(o.command, Command::newShaders);
    EXPECT_EQ(o.newDirectory, "toon");
}

TEST_F(ParsingOptions, SetTakesItsValueEitherWayAndMayBeRepeated) {
    const Options p = parse({"--set", "light_pos=60,40,120", "b.frag", "--set=mat_shiny=+80",
                             "--set", "count=-3", "--set", "v4=1,2.5,-1e2,0"});
    ASSERT_EQ(p.command, Command::view) << p.error;
    ASSERT_EQ(p.settings.size(), 4u);
    struct Expected {
        const char* name;
        const char* text;
        std::vector<float> values;
        bool integral;
    };
    // The text is kept as typed, sign and exponent included. One fraction makes the whole setting
    // not integral: v4 has 2.5 among whole numbers.
    const Expected expected[] = {
        {"light_pos", "60,40,120", {60, 40, 120}, true},
        {"mat_shiny", "+80", {80}, true},
        {"count", "-3", {-3}, true},
        {"v4", "1,2.5,-1e2,0", {1, 2.5f, -100, 0}, false},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        const UniformSetting& s = p.settings[i];
        SCOPED_TRACE(s.name);
        EXPECT_EQ(s.name, expected[i].name);
        EXPECT_EQ(s.text, expected[i].text);
        // Only the first count entries of the array belong to the setting.
        EXPECT_EQ(std::vector<float>(s.values, s.values + s.count), expected[i].values);
        EXPECT_EQ(s.integral, expected[i].integral);
    }
    EXPECT_EQ(p.settings[2].integers[0], -3);
    EXPECT_EQ(p.settings[0].integers[2], 120);
    // Values for an int must be whole numbers an int holds.
    EXPECT_FALSE(parse({"--set", "n=1.0"}).settings[0].integral);
    // Three thousand million is whole but above 2147483647, the largest 32-bit int; as a float it
    // is still usable, and exact.
    EXPECT_FALSE(parse({"--set", "n=3000000000"}).settings[0].integral);
    EXPECT_EQ(parse({"--set", "n=3000000000"}).settings[0].values[0], 3.0e9f);
}

// The largest side; and limits at their largest, past it, and past what 64 bits hold: each
// is taken as the largest limit (about a year, 64 TiB), and none is lost.
TEST_F(ParsingOptions, TheLargestValuesAndThosePastThemAreTakenAsTheLargest) {
    const Options largest = parse({"--size", "16384x16384"});
    EXPECT_EQ(largest.command, Command::view) << largest.error;
    EXPECT_EQ(largest.width, 16384);
    EXPECT_EQ(largest.height, 16384);
    struct Case {
        const char* value;
        std::uint64_t memoryMiB, cpuSeconds;
    };
    // Each value is given to memory and processor time alike, so 32000000 is already the largest
    // time but an ordinary amount of memory. 67108864 MiB is 64 TiB. The value ending in 615 is
    // the last that 64 bits hold; the next would wrap to 0 if the overflow went unnoticed.
    const Case cases[] = {
        {"32000000", 32000000, kMaxCpuSeconds},
        {"32000001", 32000001, kMaxCpuSeconds},
        {"67108864", kMaxMemoryMiB, kMaxCpuSeconds},
        {"67108865", kMaxMemoryMiB, kMaxCpuSeconds},
        {"18446744073709551615", kMaxMemoryMiB, kMaxCpuSeconds},
        {"18446744073709551616", kMaxMemoryMiB, kMaxCpuSeconds},
        {"+99999999999999999999999999", kMaxMemoryMiB, kMaxCpuSeconds},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const Options o = parse({"--import-memory", c.value, "--import-cpu", c.value,
                                 "--shader-memory", c.value, "--shader-cpu", c.value});
        ASSERT_EQ(o.command, Command::view) << o.error;
        // The limits are compared after clampedLimits, so the test holds whether the parser or
        // that function does the capping.
        for (const ChildLimits& limits :
             {clampedLimits(o.importLimits), clampedLimits(o.shaderLimits)}) {
            EXPECT_EQ(limits.memoryMiB, c.memoryMiB);
            EXPECT_EQ(limits.cpuSeconds, c.cpuSeconds);
        }
    }
    // Timeouts are read as floating-point numbers, so exponents are allowed and 1e30, far past any
    // 64-bit integer, must still end at the largest.
    for (const char* seconds : {"32000000", "3.2e7", "1e30"}) {
        SCOPED_TRACE(seconds);
        const Options o = parse({"--import-timeout", seconds, "--shader-timeout", seconds});
        ASSERT_EQ(o.command, Command::view) << o.error;
        EXPECT_EQ(clampedLimits(o.importLimits).timeoutSeconds, kMaxTimeoutSeconds);
        EXPECT_EQ(clampedLimits(o.shaderLimits).timeoutSeconds, kMaxTimeoutSeconds);
    }
}

// Each --texture names a sampler and its file; the last file for a name counts, in the
// place the name was first given. --example goes with --new.
TEST_F(ParsingOptions, TextureKeepsTheLastFileForEachName) {
    const Options p = parse({"--texture", "diff_map=wood.png", "--texture=glow=a=b.hdr",
                             "--texture", "diff_map=stone.jpg"});
    ASSERT_EQ(p.command, Command::view) << p.error;
    // Three options but two names: the second diff_map replaces the file in entry 0 and adds no
    // entry.
    ASSERT_EQ(p.textures.size(), 2u);
    EXPECT_EQ(p.textures[0].name, "diff_map");
    EXPECT_EQ(p.textures[0].file, "stone.jpg");
    EXPECT_EQ(p.textures[1].name, "glow");
    EXPECT_EQ(p.textures[1].file, "a=b.hdr");  // the first '=' ends the name
    const Options n = parse({"--example", "pbr", "--new", "mine"});
    EXPECT_EQ(n.command, Command::newShaders) << n.error;
    EXPECT_EQ(n.example, "pbr");
    EXPECT_EQ(parse({"--new", "mine"}).example, "");
    // The images are decoded under the import limits, the variables' among them.
    setenv("MIRROWEN_IMPORT_TIMEOUT", "2.5", 1);
    // The variable is set just before this call, so it must be read at each parse, not once at
    // start-up.
    EXPECT_EQ(parse({"--texture", "glow=a.png"}).importLimits.timeoutSeconds, 2.5);
    // Cleared again so that later tests in this process see the usual limits; the check above is
    // an EXPECT, so this line runs even when it fails.
    unsetenv("MIRROWEN_IMPORT_TIMEOUT");
}

}  // namespace

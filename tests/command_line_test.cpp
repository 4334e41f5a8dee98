// The real viewer's command line: usage errors, --help and --version, the start size and
// view, your own shaders and --new, and pictures out (--screenshot and F12), each checked
// against the window's own pixels or where an independent camera puts the walls.
#include "support/files.hpp"
#include "support/png_file.hpp"
#include "support/predicted_walls.hpp"
#include "support/viewer_checks.hpp"

#include <X11/keysym.h>

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A ceiling in milliseconds for one wait on a picture, a message, an exit or a directory event. It
// holds per wait and not per test, so a test that waits several times may rightly run longer than
// 20 seconds.
constexpr int kTimeoutMs = 20000;

// Both are read once, before any test runs, from the directory that the build passes in as a
// string literal. The --new test compares its output with these bytes, and another test puts kVert
// beside a red fragment shader to make a full pair.
const std::string kVert = fileBytes(SHADER_DIR "/Mirrowen.vert");
const std::string kFrag = fileBytes(SHADER_DIR "/Mirrowen.frag");
// The second line of a usage error. Tests append it to the expected message, or check that it is
// absent to tell that a run got past its arguments and failed for another reason.
const std::string kTryHelp = "Try 'mirrowen --help'.\n";

// A fragment shader that paints the walls pure red, so their pixels come out exact.
const std::string kRedFrag =
    "#version 450 core\nout vec4 fragColour;\nvoid main() { fragColour = vec4(1, 0, 0, 1); }\n";
// One that cannot compile.
const std::string kBrokenFrag = "#version 450 core\nvoid main() { oops }\n";

// The window once its first frame shows the walls where `orbit` puts them.
Picture waitForWalls(const ViewerSession& session, Orbit orbit, int width, int height) {
    // Computed once, because the prediction depends on the view and size alone; each captured
    // picture is then held against the same box.
    const Box expected = predictedWalls(orbit, width, height);
    // The order of the conditions matters: the size is compared first, so the corner pixel is read
    // only from a picture of the wanted size and never from an empty one. The corner has to be
    // background, and the walls have to lie near their predicted box.
    Picture picture =
        captureWhen(session.x.display(), session.window, kTimeoutMs, [&](const Picture& p) {
            return p.width == width && p.height == height && isBackground(p.at(0, 0)) &&
                   near(observedWalls(p), expected);
        });
    // The returned picture is checked again so that a wait that ran out shows up as a failure with
    // the sizes and boxes in it. These are EXPECTs because googletest's ASSERT macros cannot be
    // used in a function that returns a value.
    EXPECT_EQ(picture.width, width);
    EXPECT_EQ(picture.height, height);
    EXPECT_PRED2(near, observedWalls(picture), expected);
    return picture;
}

// Every entry of a directory, by name: its mode, size and a hash of its bytes.
std::map<std::string, std::string> listing(const std::string& dir) {
    // The map sorts by name, so two listings compare equal whatever order the directory iterator
    // gives its entries in. Subdirectories are not entered: a change inside one shows here only if
    // it alters the entry's own mode.
    std::map<std::string, std::string> entries;
    for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
        struct stat status;
        // lstat describes a symbolic link itself rather than its target, and st_mode holds the
        // file type as well as the permissions, so replacing a file with something of another kind
        // changes its entry.
        lstat(e.path().c_str(), &status);
        // Contents are read for regular files alone. Opening a FIFO that has no writer would
        // block, and the screenshot failure test keeps one in the directory it lists.
        const std::string bytes = e.is_regular_file() ? fileBytes(e.path()) : "";
        // The hash keeps failure messages short where whole files would flood them. std::hash
        // promises equal results only within one run of the program, so these strings must not be
        // stored and compared with a later run's.
        entries[e.path().filename()] = "mode " + std::to_string(status.st_mode) + ", " +
                                       std::to_string(bytes.size()) + " bytes, hash " +
                                       std::to_string(std::hash<std::string>{}(bytes));
    }
    return entries;
}

// A case's name as a test name: spaces become underscores.
template <typename Info>
std::string nameOfCase(const Info& info) {
    // Googletest accepts only letters, digits and underscores in the name of a parameterised test.
    // Spaces are the one thing replaced here, so a case name must hold no other punctuation.
    std::string name = info.param.name;
    std::replace(name.begin(), name.end(), ' ', '_');
    return name;
}

TEST(CommandLine, HelpAndVersionGoToStandardOutputAndExitZero) {
    // The whole output is compared, with its newline. MIRROWEN_VERSION has to be a string literal,
    // since it is joined to its neighbours by literal concatenation.
    const Finished version = runToEnd({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "mirrowen " MIRROWEN_VERSION "\n");
    EXPECT_EQ(version.err, "");

    // A valid option comes before --help, to show that help is still printed, with status 0, when
    // it is not the first argument.
    const Finished help = runToEnd({"--size", "5x5", "--help"});
    EXPECT_EQ(help.status, 0);
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the text begins with the usage line. The full text is printed if it does not.
    EXPECT_EQ(help.out.rfind("Usage: mirrowen [OPTIONS] [SHADERS...] [MODEL]\n", 0), 0u)
        << help.out;
    // Each string has to occur somewhere in the help text; order and layout are left free. The
    // search minds case, so "Space" is not satisfied by the "space" inside "Backspace". An option
    // added to the viewer goes unchecked until it is listed here.
    for (const char* option : {"--new DIR",
                               "--example NAME",
                               "textured",
                               "normal-mapped",
                               "pbr",
                               "--texture NAME=FILE",
                               "--size WxH",
                               "--camera E,A,D",
                               "--screenshot FILE",
                               "--set NAME=VALUES",
                               "--time SECONDS",
                               "--continuous",
                               "--model FILE",
                               "--import-timeout SECONDS",
                               "--import-memory MIB",
                               "--import-cpu SECONDS",
                               "--shader-timeout SECONDS",
                               "--shader-memory MIB",
                               "--shader-cpu SECONDS",
                               "--help",
                               "--version",
                               "F12",
                               "--canvas",
                               "--frames N",
                               "--fps F",
                               "Space",
                               "Backspace",
                               "--reference IMAGE",
                               "--tolerance L",
                               "--threshold P",
                               "--diff FILE",
                               "--compare SHADERS"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }
    EXPECT_EQ(help.err, "");
}

// These runs are given no display, and a missing display ends the viewer with status 1. Status 2
// together with the exact message therefore shows that the arguments were judged before a window
// was attempted.
TEST(CommandLine, UsageErrorsSayWhatIsWrongOnOneLineAndExitTwo) {
    const ScratchDirectory dir("mirrowen-usage");
    ASSERT_TRUE(dir.made());
    // Empty files are enough, because the runs that name them are expected to stop at their
    // arguments, before a shader's text matters. notes.txt is there for its ending, which is
    // neither .vert nor .frag.
    for (const char* name : {"a.frag", "b.frag", "a.vert", "notes.txt"}) {
        writeFileInPlace(dir.file(name), "");
    }
    const std::string a = dir.file("a.frag"), b = dir.file("b.frag"), v = dir.file("a.vert");
    // The error field leaves out the "mirrowen: " in front and the help hint behind, which the
    // loop adds to each case.
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // The shared end of the messages for a malformed --set. It covers a missing name, a missing
    // value, an empty item, a fifth value, hexadecimal, non-finite numbers, and names that start
    // with a digit or carry an index.
    const std::string kSetForm =
        "expected NAME=VALUES, VALUES 1 to 4 comma-separated finite numbers";
    // Limits are tested just past their edge: 16385 for a size up to 16384, 256 for a tolerance up
    // to 255. A bad value is reported before a missing partner, so "--frames=-2" complains of the
    // number while "--frames 3" asks for --screenshot or --reference. "-5x5" after --size is taken
    // as its value, not as another option. A directory stands for its Mirrowen.vert and
    // Mirrowen.frag by name: the scratch directory holds neither, yet a vertex shader given after
    // it counts as the second.
    const Case cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"-h"}, "unknown option '-h'"},
        {{"--size"}, "option '--size' needs a value"},
        {{"--version=2"}, "option '--version' takes no value"},
        {{"--size", "0x0"}, "--size '0x0': expected WxH, each 1 to 16384"},
        {{"--size", "10x"}, "--size '10x': expected WxH, each 1 to 16384"},
        {{"--size=99999x1"}, "--size '99999x1': expected WxH, each 1 to 16384"},
        {{"--size", "16385x1"}, "--size '16385x1': expected WxH, each 1 to 16384"},
        {{"--size", "-5x5"}, "--size '-5x5': expected WxH, each 1 to 16384"},
        {{"--camera", "1,2"}, "--camera '1,2': expected E,A,D, three finite numbers with D > 0"},
        {{"--camera", "nan,0,1"},
         "--camera 'nan,0,1': expected E,A,D, three finite numbers with D > 0"},
        {{"--camera", "0,inf,1"},
         "--camera '0,inf,1': expected E,A,D, three finite numbers with D > 0"},
        {{"--camera", "0,0,0"},
         "--camera '0,0,0': expected E,A,D, three finite numbers with D > 0"},
        {{"--camera", "0,0,-5"},
         "--camera '0,0,-5': expected E,A,D, three finite numbers with D > 0"},
        {{"--camera", "1,2,3,4"},
         "--camera '1,2,3,4': expected E,A,D, three finite numbers with D > 0"},
        {{dir.file("missing.frag")},
         "'" + dir.file("missing.frag") + "': No such file or directory"},
        {{a, b}, "'" + b + "': a second fragment shader, after '" + a + "'"},
        {{dir.path(), v},
         "'" + v + "': a second vertex shader, after '" + dir.file("Mirrowen.vert") + "'"},
        {{v, a, b}, "'" + b + "': a second fragment shader, after '" + a + "'"},
        {{dir.file("notes.txt")},
         "'" + dir.file("notes.txt") + "': neither a directory nor a file ending .vert or .frag"},
        {{"--new", dir.file("new"), "--size", "9x9"}, "--new takes no other options or shaders"},
        {{"--screenshot", ""}, "--screenshot needs a file name"},
        {{"--set"}, "option '--set' needs a value"},
        {{"--set", "foo"}, "--set 'foo': " + kSetForm},
        {{"--set", "=1"}, "--set '=1': " + kSetForm},
        {{"--set=foo=a"}, "--set 'foo=a': " + kSetForm},
        {{"--set", "foo="}, "--set 'foo=': " + kSetForm},
        {{"--set", "foo=1,,2"}, "--set 'foo=1,,2': " + kSetForm},
        {{"--set", "foo=1,2,3,4,5"}, "--set 'foo=1,2,3,4,5': " + kSetForm},
        {{"--set", "foo=nan"}, "--set 'foo=nan': " + kSetForm},
        {{"--set", "foo=1,-inf"}, "--set 'foo=1,-inf': " + kSetForm},
        {{"--set", "foo=0x1"}, "--set 'foo=0x1': " + kSetForm},
        {{"--set", "2foo=1"}, "--set '2foo=1': " + kSetForm},
        {{"--set", "foo[1]=1"}, "--set 'foo[1]=1': " + kSetForm},
        {{"--set", "eye=1,2,3"},
         "--set 'eye=1,2,3': 'eye' follows the camera, so --set cannot set it"},
        {{"--set", "view=1"}, "--set 'view=1': 'view' follows the camera, so --set cannot set it"},
        {{"--set", "proj=1"},
         "--set 'proj=1': 'proj' follows the camera and the window's size, so --set cannot set it"},
        {{"--set", "model=1"},
         "--set 'model=1': 'model' follows the transform stack, so --set cannot set it"},
        {{"--set", "norm_mat=1"},
         "--set 'norm_mat=1': 'norm_mat' follows the transform stack, so --set cannot set it"},
        {{"--set", "time=1"},
         "--set 'time=1': 'time' follows the clock (--time holds it), so --set cannot set it"},
        {{"--set", "resolution=1,2"},
         "--set 'resolution=1,2': 'resolution' follows the "
         "window's size, so --set cannot set it"},
        {{"--set", "diff_map=1"},
         "--set 'diff_map=1': 'diff_map' is a sampler: give it an image with --texture "
         "diff_map=FILE"},
        {{"--texture", "foo"}, "--texture 'foo': expected NAME=FILE, NAME a sampler uniform"},
        {{"--texture", "=a.png"}, "--texture '=a.png': expected NAME=FILE, NAME a sampler uniform"},
        {{"--texture=foo="}, "--texture 'foo=': expected NAME=FILE, NAME a sampler uniform"},
        {{"--texture", "mat_shiny=a.png"},
         "--texture 'mat_shiny=a.png': 'mat_shiny' is the viewer's own, not a sampler"},
        {{"--new", dir.file("new"), "--example", "toon"},
         "--example 'toon': expected one of textured normal-mapped pbr"},
        {{"--example", "pbr"}, "--example goes with --new DIR"},
        {{"--time"}, "option '--time' needs a value"},
        {{"--time", "soon"}, "--time 'soon': expected a finite number of seconds"},
        {{"--time", "nan"}, "--time 'nan': expected a finite number of seconds"},
        {{"--time=1e99"}, "--time '1e99': expected a finite number of seconds"},
        {{"--continuous=yes"}, "option '--continuous' takes no value"},
        {{"a.obj", "--model", "b.PLY"}, "'b.PLY': a second model, after 'a.obj'"},
        {{"--model=x.scan", "y.Off"}, "'y.Off': a second model, after 'x.scan'"},
        {{"--model"}, "option '--model' needs a value"},
        {{"--model="}, "--model needs a file name"},
        {{"--import-timeout", "-1"},
         "--import-timeout '-1': expected a number of seconds, 0 or more"},
        {{"--import-timeout", "inf"},
         "--import-timeout 'inf': expected a number of seconds, 0 or more"},
        {{"--import-memory", "1.5"},
         "--import-memory '1.5': expected a whole number of MiB, 0 or more"},
        {{"--import-cpu=ten"}, "--import-cpu 'ten': expected a whole number of seconds, 0 or more"},
        {{"--shader-timeout", "-0.5"},
         "--shader-timeout '-0.5': expected a number of seconds, 0 or more"},
        {{"--shader-memory=1e3"},
         "--shader-memory '1e3': expected a whole number of MiB, 0 or more"},
        {{"--shader-cpu", "-1"},
         "--shader-cpu '-1': expected a whole number of seconds, 0 or more"},
        {{"--set", "mouse=1,2,3,4"},
         "--set 'mouse=1,2,3,4': 'mouse' follows the mouse, so --set cannot set it"},
        {{"--set", "frame=1"},
         "--set 'frame=1': 'frame' follows the clock (--time holds it), so --set cannot set it"},
        {{"--set", "time_delta=1"},
         "--set 'time_delta=1': 'time_delta' follows the clock (--time holds it), so --set "
         "cannot set it"},
        {{"--canvas=yes"}, "option '--canvas' takes no value"},
        {{"--canvas", a, "m.obj"}, "--canvas draws no model, so 'm.obj' cannot go with it"},
        {{"--canvas", v}, "--canvas needs a fragment shader: FILE.frag, or a directory"},
        {{"--frames"}, "option '--frames' needs a value"},
        {{"--frames", "3"}, "--frames goes with --screenshot PATTERN or --reference PATTERN"},
        {{"--diff", "d.png"}, "--diff goes with --reference IMAGE"},
        {{"--diff", "d.png", "--screenshot", "a.png"}, "--diff goes with --reference IMAGE"},
        {{"--tolerance", "3"}, "--tolerance goes with --reference IMAGE"},
        {{"--threshold=1", "--screenshot", "a.png"}, "--threshold goes with --reference IMAGE"},
        {{"--reference", "r.png", "--tolerance", "256"},
         "--tolerance '256': expected a whole number of levels, 0 to 255"},
        {{"--reference", "r.png", "--tolerance", "-1"},
         "--tolerance '-1': expected a whole number of levels, 0 to 255"},
        {{"--reference", "r.png", "--tolerance", "2.5"},
         "--tolerance '2.5': expected a whole number of levels, 0 to 255"},
        {{"--reference", "r.png", "--threshold", "100.5"},
         "--threshold '100.5': expected a percentage, 0 to 100"},
        {{"--reference", "r.png", "--threshold", "-0.1"},
         "--threshold '-0.1': expected a percentage, 0 to 100"},
        {{"--reference", "r.png", "--threshold", "nan"},
         "--threshold 'nan': expected a percentage, 0 to 100"},
        {{"--reference="}, "--reference needs an image file"},
        {{"--frames", "2", "--reference", "r.png"},
         "--reference 'r.png': with --frames, expected a PATTERN holding one integer "
         "conversion such as %04d (and %% for a %)"},
        {{"--frames", "2", "--reference", "r%d.png", "--diff", "d.png"},
         "--diff 'd.png': with --frames, expected a PATTERN holding one integer "
         "conversion such as %04d (and %% for a %)"},
        {{"--compare", dir.file("missing")},
         "--compare '" + dir.file("missing") + "': No such file or directory"},
        {{"--compare", a, "--compare", a}, "--compare '" + a + "': a second --compare"},
        {{"--compare="}, "--compare needs a directory or a shader file"},
        {{"--fps", "30", "--screenshot", "a.png"}, "--fps goes with --frames N"},
        {{"--fps=24"}, "--fps goes with --frames N"},
        {{"--frames", "0", "--screenshot", "f%d.png"},
         "--frames '0': expected a whole number above 0"},
        {{"--frames=-2"}, "--frames '-2': expected a whole number above 0"},
        {{"--frames", "1.5"}, "--frames '1.5': expected a whole number above 0"},
        {{"--frames", "9999999999"}, "--frames '9999999999': expected a whole number above 0"},
        {{"--frames", "2", "--fps", "0"},
         "--fps '0': expected a number of frames a second above 0"},
        {{"--fps", "-24"}, "--fps '-24': expected a number of frames a second above 0"},
        {{"--fps", "inf"}, "--fps 'inf': expected a number of frames a second above 0"},
        {{"--fps", "nan"}, "--fps 'nan': expected a number of frames a second above 0"},
    };
    // Each case is a run of the viewer in a process of its own, so no option carries over from one
    // to the next.
    for (const Case& c : cases) {
        // The last argument names the case in a failure. A case must have at least one argument,
        // since back() on an empty vector is undefined.
        SCOPED_TRACE(c.args.back());
        const Finished run = runToEnd(c.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        // All of standard error is compared, so an extra warning or a second complaint fails the
        // case as surely as a wrong message does.
        EXPECT_EQ(run.err, "mirrowen: " + c.error + "\n" + kTryHelp);
    }
    // --screenshot's PATTERN with --frames: one integer conversion, and no other "%".
    for (const char* pattern : {"f.png", "f%%d.png", "f%d-%d.png", "f%s.png", "f%n.png", "f%ld.png",
                                "f%#d.png", "f%*d.png", "f%123d.png", "f%d%.png", "%"}) {
        // "f.png" has no conversion, "f%%d.png" has only an escaped percent sign followed by a
        // plain d, and "f%d-%d.png" has two conversions. The others use another type, a length
        // modifier, a flag, a width taken from an argument, an overlong width, or a percent sign
        // that starts nothing valid. A printf-style call would misread its arguments with several
        // of these.
        SCOPED_TRACE(pattern);
        // The frame count is valid and --screenshot is present, which leaves the pattern as the
        // one thing to complain about.
        const Finished run = runToEnd({"--frames", "2", "--screenshot", pattern});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, std::string("mirrowen: --screenshot '") + pattern +
                               "': with --frames, expected a PATTERN holding one integer "
                               "conversion such as %04d (and %% for a %)\n" +
                               kTryHelp);
    }
    // The import limits' variables are read like their options, where a model is given.
    struct Variable {
        // The setting is a NAME=value entry for the viewer's environment, the option is a valid
        // command-line form of the same limit, and the error again lacks its prefix and the help
        // hint.
        std::string setting, option, error;
    };
    // A variable set to nothing, as in "MIRROWEN_IMPORT_CPU=", is expected to be an error and not
    // to count as unset.
    const Variable variables[] = {
        {"MIRROWEN_IMPORT_TIMEOUT=soon", "--import-timeout=1",
         "MIRROWEN_IMPORT_TIMEOUT 'soon': expected a number of seconds, 0 or more"},
        {"MIRROWEN_IMPORT_MEMORY=-4", "--import-memory=1",
         "MIRROWEN_IMPORT_MEMORY '-4': expected a whole number of MiB, 0 or more"},
        {"MIRROWEN_IMPORT_CPU=", "--import-cpu=1",
         "MIRROWEN_IMPORT_CPU '': expected a whole number of seconds, 0 or more"},
        {"MIRROWEN_SHADER_MEMORY=lots", "--shader-memory=512",
         "MIRROWEN_SHADER_MEMORY 'lots': expected a whole number of MiB, 0 or more"},
    };
    // The file is never created. Naming it is enough to make the viewer read the import limits,
    // and a bad limit has to be reported ahead of the missing model.
    const std::string missing = dir.file("missing.obj");
    for (const Variable& v : variables) {
        SCOPED_TRACE(v.setting);
        // With no option for the limit, the variable's value is used, so its bad text is a usage
        // error that names the variable and not the option.
        const Finished run = runToEnd({missing}, {v.setting});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, "mirrowen: " + v.error + "\n" + kTryHelp);
        // They matter only for a model, and only where no option gives the limit: then the
        // run goes on, to fail for want of a display.
        EXPECT_EQ(runToEnd({"--version"}, {v.setting}).status, 0);
        EXPECT_EQ(runToEnd({"--help"}, {v.setting}).status, 0);
        // The bad variable is still set, but the option now gives the limit. Status 1 without the
        // help hint shows that the variable was passed over and the arguments were accepted.
        const Finished given = runToEnd({missing, v.option}, {v.setting});
        EXPECT_EQ(given.status, 1);
        EXPECT_EQ(given.err.find(kTryHelp), std::string::npos) << given.err;
    }
    // The shader compiler's are read with or without a model.
    EXPECT_EQ(runToEnd({}, {"MIRROWEN_SHADER_CPU=+-1"}).err,
              "mirrowen: MIRROWEN_SHADER_CPU '+-1': expected a whole number of seconds, 0 or "
              "more\n" +
                  kTryHelp);
}

// --size and --camera: the window opens at that size, showing the walls from that view, and
// Home brings that view back.
struct StartViewCase {
    // The name becomes part of the test's name through nameOfCase, so the names have to differ
    // from each other.
    const char* name;
    std::vector<std::string> args;
    // The view holds the same three numbers as --camera, in the same order. Where a case leaves
    // out an option, these fields hold the viewer's defaults: kStart for the view and 1024 by 786
    // for the window.
    Orbit view;
    int width, height;
};

// Googletest prints a parameter through this operator. Without it, a failing case would be shown
// as the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const StartViewCase& c) { return out << c.name; }

// An empty fixture: it does no more than tie the parameter type to the tests written with TEST_P.
class StartView : public ::testing::TestWithParam<StartViewCase> {};

TEST_P(StartView, ShowsTheWallsWhereTheCameraPutsThemAndHomeComesBackToIt) {
    const StartViewCase& c = GetParam();
    ViewerSession session(MIRROWEN_BINARY, c.args, {});
    ASSERT_NE(session.window, 0u) << session.viewer.errors();
    // This picture is the reference for the rest of the test. It is taken only after the walls
    // stand where the view puts them, so a half-drawn first frame cannot become the standard.
    const Picture start = waitForWalls(session, c.view, c.width, c.height);
    // Thirteen key presses take the view away from the start, so that Home has something to undo.
    tapKey(session.x.display(), XK_Right, 10);
    tapKey(session.x.display(), XK_minus, 3);
    // The change must be on screen before Home is pressed; otherwise the next wait could be met by
    // the start picture that had not yet moved. The empty check is needed because an empty picture
    // differs from the start too and would end this wait early.
    captureWhen(session.x.display(), session.window, kTimeoutMs,
                [&](const Picture& p) { return !p.pixels.empty() && p.pixels != start.pixels; });
    tapKey(session.x.display(), XK_Home);
    // Here the pixels have to be equal, not just near the prediction, so Home must restore the
    // exact view and leave no rounding behind.
    const Picture back = captureWhen(session.x.display(), session.window, kTimeoutMs,
                                     [&](const Picture& p) { return p.pixels == start.pixels; });
    // Comparing inside EXPECT_TRUE keeps a failure to one sentence; EXPECT_EQ would try to print
    // both pixel arrays.
    EXPECT_TRUE(back.pixels == start.pixels) << "Home did not bring back the start view";
    closeAndExpectQuietExit(session, CloseBy::escapeKey);
}

// The cases try each option alone and then both together. The last one also uses the "=" spelling,
// negative numbers, the options in the other order, and a window taller than it is wide.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, StartView,
    ::testing::Values(
        StartViewCase{"size", {"--size", "800x500"}, kStart, 800, 500},
        StartViewCase{"camera", {"--camera", "35,100,250"}, {35, 100, 250}, 1024, 786},
        StartViewCase{
            "both", {"--camera=-20,-30,400", "--size=640x900"}, {-20, -30, 400}, 640, 900}),
    nameOfCase<::testing::TestParamInfo<StartViewCase>>);

// A window opened at a size shows, pixel for pixel, what the start window resized to that
// size shows.
TEST(CommandLine, SizeShowsWhatTheStartWindowResizedToItShows) {
    // The first size keeps the start width and halves the height, 786 / 2 = 393; the second is
    // taller than wide. Between them they stretch the window's proportions both ways from the
    // start.
    for (const auto& [width, height] : {std::pair{1024, 393}, std::pair{700, 1000}}) {
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        SCOPED_TRACE(size);
        ViewerSession resized(MIRROWEN_BINARY);
        ASSERT_NE(resized.window, 0u) << resized.viewer.errors();
        // The window has to have drawn at its start size first, so that what follows really is a
        // resize and not a window that opened late.
        waitForWalls(resized, kStart, 1024, 786);
        resizeWindow(resized.x.display(), resized.window, width, height);
        // The picture is kept only once the walls fit the new size, so an old frame shown during
        // the resize is not taken for the result.
        const Picture afterResize = waitForWalls(resized, kStart, width, height);
        closeAndExpectQuietExit(resized, CloseBy::escapeKey);

        ViewerSession sized(MIRROWEN_BINARY, {"--size", size}, {});
        ASSERT_NE(sized.window, 0u) << sized.viewer.errors();
        // The wait is for exact equality with the resized picture, which is stricter than the box
        // test: any shading or rounding that depended on how the window reached its size would
        // show.
        const Picture opened =
            captureWhen(sized.x.display(), sized.window, kTimeoutMs,
                        [&](const Picture& p) { return p.pixels == afterResize.pixels; });
        EXPECT_TRUE(opened.pixels == afterResize.pixels);
        closeAndExpectQuietExit(sized, CloseBy::escapeKey);
    }
}

// --screenshot writes, byte for byte, what the visible window shows at the same size and
// view, as an 8-bit RGB PNG, and says nothing.
TEST(CommandLine, ScreenshotHoldsWhatTheWindowShows) {
    const ScratchDirectory dir("mirrowen-screenshot");
    ASSERT_TRUE(dir.made());
    // The three arrays run in parallel: index i gives the arguments, the view they should produce
    // and the size they should open. The first entry has no arguments, so its view and size are
    // the defaults. An added case needs an entry in each, a higher loop bound, and a larger file
    // count at the end.
    const std::vector<std::string> views[] = {{}, {"--size", "700x500", "--camera", "25,60,250"}};
    const Orbit orbits[] = {kStart, {25, 60, 250}};
    const int sizes[][2] = {{1024, 786}, {700, 500}};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        ViewerSession session(MIRROWEN_BINARY, views[i], {});
        ASSERT_NE(session.window, 0u) << session.viewer.errors();
        // The window's picture is taken first and its viewer closed; the session's X server stays
        // up, so the screenshot run below draws on the same display.
        const Picture window = waitForWalls(session, orbits[i], sizes[i][0], sizes[i][1]);
        closeAndExpectQuietExit(session, CloseBy::escapeKey);

        const std::string file = dir.file("shot" + std::to_string(i) + ".png");
        // The window's own arguments are copied and --screenshot put in front of them, so both
        // runs ask for the same size and view.
        std::vector<std::string> args = views[i];
        args.insert(args.begin(), {"--screenshot", file});
        const Finished run = runWithDisplay(session.x, args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "");
        // Bit depth and colour type belong to the file and not to its pixels, so they are checked
        // on the raw bytes, apart from the decoded picture.
        const PngPixelFormat format = pngPixelFormat(fileBytes(file));
        EXPECT_EQ(format.bitDepth, 8);
        EXPECT_EQ(format.colourType, 2);  // RGB, no alpha
        const Picture saved = readPng(file);
        EXPECT_EQ(saved.width, window.width);
        EXPECT_EQ(saved.height, window.height);
        EXPECT_TRUE(saved.pixels == window.pixels) << "the PNG is not the window's picture";
    }
    // Only the two pictures: no temporary file stays behind.
    EXPECT_EQ(listing(dir.path()).size(), 2u);
}

// Shaders named on the command line: a lone fragment shader goes with the default vertex
// shader, and a directory gives both.
TEST(CommandLine, DrawsWithTheShadersItIsGiven) {
    const ScratchDirectory dir("mirrowen-own-shaders");
    ASSERT_TRUE(dir.made());
    writeFileInPlace(dir.file("red.frag"), kRedFrag);
    // The directory has to exist before its files are written. Its two files carry the names that
    // the viewer looks for when it is given a directory.
    fs::create_directory(dir.file("pair"));
    writeFileInPlace(dir.file("pair/Mirrowen.vert"), kVert);
    writeFileInPlace(dir.file("pair/Mirrowen.frag"), kRedFrag);
    // One X server serves both runs. No ViewerSession is needed, because the pictures are read
    // from the files and no window is watched.
    PrivateXServer x;
    ASSERT_TRUE(x.running());
    for (const std::string& shaders : {dir.file("red.frag"), dir.file("pair")}) {
        SCOPED_TRACE(shaders);
        // Both runs use the same name, so the second one writes over the picture left by the
        // first.
        const std::string file = dir.file("red.png");
        const Finished run = runWithDisplay(x, {shaders, "--screenshot", file});
        EXPECT_EQ(run.status, 0) << run.err;
        // The shader gives red 1 and green and blue 0, which is 0xFF0000 in 8-bit pixels. It does
        // no lighting, so each wall has the same flat colour and the test can demand it exactly.
        EXPECT_TRUE(showsFlatWalls(readPng(file), 0xFF0000, kStart, 1024, 786));
    }
}

// Each failure leaves FILE and its directory as they were, says why, and exits 1.
TEST(CommandLine, ScreenshotFailuresChangeNothingAndExitOne) {
    const ScratchDirectory dir("mirrowen-screenshot-failures");
    ASSERT_TRUE(dir.made());
    fs::create_directory(dir.file("a directory"));
    writeFileInPlace(dir.file("read-only.png"), "keep me");
    // The directory itself stays writable, so renaming a new file over this one would succeed. The
    // expected "Permission denied" therefore means that the viewer respects the mode of the file
    // it is about to replace.
    fs::permissions(dir.file("read-only.png"), fs::perms::owner_read | fs::perms::group_read);
    writeFileInPlace(dir.file("kept.png"), "keep me too");
    writeFileInPlace(dir.file("broken.frag"), kBrokenFrag);
    ASSERT_EQ(mkfifo(dir.file("fifo.png").c_str(), 0644), 0);
    PrivateXServer x;
    ASSERT_TRUE(x.running());
    // The file is the --screenshot target, the shaders go in front of it on the command line, and
    // the message is the complaint expected on standard error.
    struct Case {
        const char* name;
        std::string file;
        std::vector<std::string> shaders;
        std::string message;
    };
    const std::string missing = dir.file("no such directory/shot.png");
    const Case cases[] = {
        {"missing directory",
         missing,
         {},
         "mirrowen: " + missing + ": cannot be written (No such file or directory)"},
        {"onto a directory",
         dir.file("a directory"),
         {},
         "mirrowen: " + dir.file("a directory") + ": cannot be written (Is a directory)"},
        {"over a read-only file",
         dir.file("read-only.png"),
         {},
         "mirrowen: " + dir.file("read-only.png") + ": cannot be written (Permission denied)"},
        {"shaders that do not build",
         dir.file("new.png"),
         {dir.file("broken.frag")},
         "mirrowen: " + dir.file("broken.frag") + ": does not compile"},
        {"shaders that do not build, over a file",
         dir.file("kept.png"),
         {dir.file("broken.frag")},
         "mirrowen: " + dir.file("broken.frag") + ": does not compile"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken afresh for each case and compared after the run. A changed byte or mode, a
        // leftover temporary file, or a newly made "no such directory" would each make the two
        // listings differ.
        const auto before = listing(dir.path());
        std::vector<std::string> args = c.shaders;
        args.insert(args.end(), {"--screenshot", c.file});
        const Finished run = runWithDisplay(x, args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        expectMessages(run.err, {c.message});
        EXPECT_EQ(listing(dir.path()), before);
    }
}

// SIGINT, SIGTERM or SIGHUP while --screenshot writes its picture: the temporary file goes
// with the viewer, which ends by the signal, and the file it was to replace stays as it was.
// The picture is large, so that the signal comes while its temporary file is written.
TEST(CommandLine, ASignalDuringScreenshotLeavesNoTemporaryFile) {
    const ScratchDirectory dir("mirrowen-screenshot-signals");
    ASSERT_TRUE(dir.made());
    const std::string shot = dir.file("shot.png");
    // The old contents need not be a picture; they are bytes whose survival the listing can prove.
    writeFileInPlace(shot, "the last picture");
    // Taken once, before the loop: each signal has to leave the directory exactly as it was at the
    // start, so all three rounds share the same standard.
    const auto before = listing(dir.path());
    PrivateXServer x;
    ASSERT_TRUE(x.running());
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        // Non-blocking, so that a read with nothing to deliver returns at once, and close-on-exec,
        // so that the viewer started below does not inherit the descriptor.
        const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        ASSERT_GE(watch, 0);
        // The watch has to be in place before the viewer starts, or the temporary file could be
        // made unseen. The target exists already, so the event to wait for is the creation of
        // another name.
        ASSERT_GE(inotify_add_watch(watch, dir.path().c_str(), IN_CREATE), 0);
        // 4096 x 4096 is 16,777,216 pixels, or 50,331,648 bytes at three bytes each before
        // compression, so writing the file takes long enough for a signal to land in the middle.
        ChildProcess viewer(MIRROWEN_BINARY, {"--size", "4096x4096", "--screenshot", shot},
                            {"DISPLAY=" + x.name()});
        bool created = false;
        // The loop ends as soon as the temporary file is seen, or at the deadline; the assertion
        // after it tells the two apart.
        for (const Deadline deadline(kTimeoutMs); !created && !deadline.passed();) {
            pollfd ready = {watch, POLLIN, 0};
            // Both a timeout and a failed poll lead back to the loop's condition, so the deadline
            // is looked at again after each short wait.
            if (poll(&ready, 1, kPollMs) <= 0) continue;
            // The bytes are read in place as inotify_event structures, so the buffer needs that
            // type's alignment. It has room for several events, which one read may return
            // together.
            alignas(inotify_event) char events[4096];
            const ssize_t got = read(watch, events, sizeof events);
            // A failed read gives -1, for which this loop does not run at all.
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                // The length is tested first, because an event about the directory itself carries
                // no name to read. The prefix marks the viewer's temporary files.
                created = created ||
                          (event->len > 0 && std::string(event->name).rfind(".mirrowen-", 0) == 0);
                // Records vary in length: a fixed part is followed by the name, and len counts the
                // name with its padding. With a 16-byte fixed part and a len of 32, the next
                // record starts 48 bytes on.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        // Closed ahead of the assertion, which returns from the test when it fails and would
        // otherwise leave the descriptor open.
        close(watch);
        ASSERT_TRUE(created) << "no temporary picture was made: " << viewer.errors();
        kill(viewer.pid(), signal);
        // A process ended by a signal has no exit status, so an empty result is wanted here, and
        // endSignal then has to name the same signal. A viewer that cleaned up and exited by
        // itself with some status would fail.
        EXPECT_EQ(viewer.waitForExit(kTimeoutMs), std::nullopt);
        EXPECT_EQ(viewer.endSignal(), signal);
        EXPECT_EQ(listing(dir.path()), before);
    }
}

// --new writes the default pair into a new directory and says how to view it, or with
// --example an example pair; the viewer then runs on the copy and reloads it on save. A
// second --new changes nothing.
TEST(CommandLine, NewWritesAPairToStartFromThatTheViewerReloads) {
    const ScratchDirectory scratch("mirrowen-new");
    ASSERT_TRUE(scratch.made());
    // None of the three nested directories exists yet, so --new has to make the parents too. The
    // space in "week 1" tests the quoting of the path in the printed command.
    const std::string dir = scratch.file("course/week 1/toon");
    const std::string vert = dir + "/Mirrowen.vert", frag = dir + "/Mirrowen.frag";
    const Finished made = runToEnd({"--new", dir});
    EXPECT_EQ(made.status, 0) << made.err;
    // Only the command at the end has the path in quotes, so that it can be pasted into a shell in
    // spite of the space.
    EXPECT_EQ(made.out,
              "Wrote " + vert + " and " + frag + "; to view them: mirrowen '" + dir + "'\n");
    EXPECT_EQ(made.err, "");
    EXPECT_EQ(fileBytes(vert), kVert);
    EXPECT_EQ(fileBytes(frag), kFrag);

    writeFileInPlace(frag, "mine");
    const Finished again = runToEnd({"--new", dir});
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.out, "");
    // With both files present, the vertex shader is the one named.
    EXPECT_EQ(again.err, "mirrowen: " + vert + ": exists already; nothing was written\n");
    // Either file there already stops it, and the other is not made.
    fs::remove(vert);
    const Finished half = runToEnd({"--new", dir});
    EXPECT_EQ(half.status, 1);
    EXPECT_EQ(half.err, "mirrowen: " + frag + ": exists already; nothing was written\n");
    // The fragment shader alone must stop the run before anything is written, so that an edited
    // file never ends up beside a fresh partner it was not written for.
    EXPECT_FALSE(fs::exists(vert));
    EXPECT_EQ(fileBytes(frag), "mine");
    fs::remove(frag);
    // The directory is still there but holds neither file, and --new has to accept that. This run
    // also writes the pair that the viewer opens below, which is why it is an ASSERT.
    ASSERT_EQ(runToEnd({"--new", dir}).status, 0);

    // --example writes an example pair in place of the default one.
    for (const char* example : {"textured", "normal-mapped", "pbr"}) {
        SCOPED_TRACE(example);
        // Each example goes to a directory of its own, as --new refuses one that already holds
        // either file.
        const std::string to = scratch.file(example);
        const Finished wrote = runToEnd({"--new", to, "--example", example});
        EXPECT_EQ(wrote.status, 0) << wrote.err;
        const std::string from = std::string(SHADER_DIR "/examples/") + example;
        EXPECT_EQ(fileBytes(to + "/Mirrowen.vert"), fileBytes(from + "/Mirrowen.vert"));
        EXPECT_EQ(fileBytes(to + "/Mirrowen.frag"), fileBytes(from + "/Mirrowen.frag"));
        // Guards against an example that is merely the default pair, which the comparison with the
        // source files alone would not notice.
        EXPECT_NE(fileBytes(to + "/Mirrowen.frag"), kFrag);
    }

    ViewerSession session(MIRROWEN_BINARY, {dir}, {});
    ASSERT_NE(session.window, 0u) << session.viewer.errors();
    // The default shaders have to be on screen before the save, so that the red walls can only
    // come from a reload.
    waitForWalls(session, kStart, 1024, 786);
    // Saved while the viewer is stopped, so that it never sees the file half-written.
    saveWhileStopped(session, [&] { writeFileInPlace(frag, kRedFrag); });
    // No key is pressed and nothing is restarted between the save and this wait: the viewer has to
    // notice the changed file by itself.
    const Picture red = captureWhen(
        session.x.display(), session.window, kTimeoutMs,
        [](const Picture& p) { return showsFlatWalls(p, 0xFF0000, kStart, 1024, 786); });
    EXPECT_TRUE(showsFlatWalls(red, 0xFF0000, kStart, 1024, 786));
    EXPECT_TRUE(session.viewer.waitForErrors("mirrowen: shaders reloaded\n", 1, kTimeoutMs));
    // The reload message is the only one expected over the viewer's whole run, so a second reload
    // or a compile error would fail here.
    closeAndExpectExit(session, CloseBy::escapeKey, {"mirrowen: shaders reloaded"});
}

// mirrowen-YYYYMMDD-HHMMSS.png for a time, in local time as the viewer names its pictures.
std::string pictureName(std::time_t t) {
    // localtime_r fills a struct of the caller's own instead of one shared buffer. Names match the
    // viewer's only while both processes use the same time zone.
    std::tm local;
    localtime_r(&t, &local);
    // The name takes 28 characters and a terminating zero, so 64 bytes leave ample room.
    char text[64];
    std::strftime(text, sizeof text, "mirrowen-%Y%m%d-%H%M%S.png", &local);
    return text;
}

// F12 saves the picture on screen under a new name in the current directory and prints a
// --camera argument that, with --screenshot at the same size, gives the same file again.
TEST(CommandLine, F12SavesThePictureOnScreenWithAViewThatGivesItBack) {
    const ScratchDirectory dir("mirrowen-f12");
    ASSERT_TRUE(dir.made());
    // Names taken for the next minute: the viewer must add "-2" and leave them be.
    const std::time_t now = std::time(nullptr);
    // From one second before now to 59 after it makes 61 names. The second in which F12 will be
    // handled cannot be known, so each one it could plausibly fall in is taken.
    for (std::time_t t = now - 1; t < now + 60; ++t)
        writeFileInPlace(dir.file(pictureName(t)), "taken");
    const auto taken = listing(dir.path());

    // The last argument is the directory the viewer runs in, which is where F12 puts its pictures.
    ViewerSession session(MIRROWEN_BINARY, {"--size", "640x480"}, {}, dir.path());
    ASSERT_NE(session.window, 0u) << session.viewer.errors();
    const Picture start = waitForWalls(session, kStart, 640, 480);
    tapKey(session.x.display(), XK_F12);
    // The file is opened only after its message appears, since the name is known from that message
    // alone.
    ASSERT_TRUE(session.viewer.waitForErrors("mirrowen: saved ", 1, kTimeoutMs))
        << session.viewer.errors();
    const SavedPicture first = savedPicture(session.viewer.errors(), 1);
    // The start view, written in the form that --camera reads.
    EXPECT_EQ(first.camera, "15,45,300");
    // The length is asserted before the ending is cut off, because size() - 6 would wrap round on
    // a shorter name. It is 28 characters for the plain name plus 2 for "-2".
    ASSERT_EQ(first.name.size(), std::string("mirrowen-YYYYMMDD-HHMMSS-2.png").size())
        << first.name;
    EXPECT_EQ(first.name.substr(first.name.size() - 6), "-2.png");
    EXPECT_TRUE(readPng(dir.file(first.name)).pixels == start.pixels);

    // A drag leaves fractional angles, and a wheel notch a distance of many digits.
    ASSERT_TRUE(dragPointer(session.x.display(), session.window, 320, 240, 37, -13, 5));
    // Button 4 is the X convention for one notch of the wheel upwards.
    tapButton(session.x.display(), 4);
    // The drag of 37 across and -13 down turns the view by a quarter unit per pixel: 37 x 0.25 =
    // 9.25 off the second number and 13 x 0.25 = 3.25 off the first. The wheel notch divides the
    // distance by 1.05.
    const Picture moved = waitForWalls(session, {15 - 3.25, 45 - 9.25, 300 / 1.05}, 640, 480);
    tapKey(session.x.display(), XK_F12);
    ASSERT_TRUE(session.viewer.waitForErrors("mirrowen: saved ", 2, kTimeoutMs));
    const SavedPicture second = savedPicture(session.viewer.errors(), 2);
    // 300 / 1.05 is 285.714285..., printed rounded as 285.7143. The run below uses this rounded
    // text and still has to give the same file.
    EXPECT_EQ(second.camera, "11.75,35.75,285.7143");
    EXPECT_TRUE(readPng(dir.file(second.name)).pixels == moved.pixels);
    closeAndExpectExit(session, CloseBy::escapeKey,
                       {"mirrowen: saved " + first.name + " (--camera " + first.camera + ")",
                        "mirrowen: saved " + second.name + " (--camera " + second.camera + ")"});

    // The viewer is closed by now, but the session's X server still runs and serves this last run.
    // The size is given again because the printed argument carries the view alone.
    const std::string again = dir.file("again.png");
    const Finished run = runWithDisplay(
        session.x, {"--size", "640x480", "--camera", second.camera, "--screenshot", again});
    EXPECT_EQ(run.status, 0) << run.err;
    // The files are compared whole, not just their pixels, so the key and the option have to
    // encode a picture in the same way.
    EXPECT_EQ(fileBytes(again), fileBytes(dir.file(second.name)));

    // The names taken beforehand hold what they held.
    const auto after = listing(dir.path());
    // Goes through the names taken and not the whole listing, which has also gained the three new
    // pictures. A name that had vanished would make at() throw and so fail the test.
    for (const auto& [name, content] : taken) EXPECT_EQ(after.at(name), content) << name;
}

// F12 held down saves one picture, on its press; the repeats of the held key save none.
TEST(CommandLine, F12HeldDownSavesOnePicture) {
    const ScratchDirectory dir("mirrowen-f12-held");
    ASSERT_TRUE(dir.made());
    ViewerSession session(MIRROWEN_BINARY, {"--size", "640x480"}, {}, dir.path());
    ASSERT_NE(session.window, 0u) << session.viewer.errors();
    waitForWalls(session, kStart, 640, 480);
    holdKey(session.x.display(), XK_F12, 1500);  // some twenty repeats
    // The first save is awaited before the pause that follows, so a slow viewer cannot be mistaken
    // for one that saved nothing.
    ASSERT_TRUE(session.viewer.waitForErrors("mirrowen: saved ", 1, kTimeoutMs));
    sleepMs(500);  // time for pictures that should not come
    const SavedPicture saved = savedPicture(session.viewer.errors(), 1);
    // The message list has to match in full, so a second save would fail here; the count of files
    // then catches one made without a message.
    closeAndExpectExit(session, CloseBy::escapeKey,
                       {"mirrowen: saved " + saved.name + " (--camera " + saved.camera + ")"});
    EXPECT_EQ(listing(dir.path()).size(), 1u);
}

// A shader that reads "time" moves on its own; --time holds it, so that its pictures come
// out the same on every run.
TEST(CommandLine, TimeMovesAnAnimatedShaderAndHoldingItGivesTheSamePicture) {
    const ScratchDirectory dir("mirrowen-time");
    ASSERT_TRUE(dir.made());
    const std::string pulse = dir.file("pulse.frag");
    // Red swings between 0 and 1 with a period of 2 pi / 6, about 1.05 seconds, and nothing else
    // in the picture depends on time.
    writeFileInPlace(pulse,
                     "#version 450 core\nuniform float time;\nout vec4 fragColour;\n"
                     "void main() { fragColour = vec4(0.5 + 0.5 * sin(6.0 * time), 0, 0, 1); }\n");
    ViewerSession session(MIRROWEN_BINARY, {pulse}, {});
    ASSERT_NE(session.window, 0u) << session.viewer.errors();
    // The check is on where the walls are and not on their colour, so it can pass at whatever
    // point of the pulse the frame was drawn.
    const Picture first = waitForWalls(session, kStart, 1024, 786);
    sleepMs(250);  // a quarter of the pulse's period, about
    // A single capture with no condition: the difference from the first picture is the very thing
    // under test.
    const Picture later = capture(session.x.display(), session.window);
    EXPECT_FALSE(later.pixels == first.pixels) << "the picture did not move with time";
    closeAndExpectQuietExit(session, CloseBy::escapeKey);

    std::string shots[3];
    // The repeated 1.5 has to give the same file twice, and 1.75 a different one. Red is 0.5 + 0.5
    // sin 9, about 0.71, at 1.5 seconds and 0.5 + 0.5 sin 10.5, about 0.06, at 1.75, which is far
    // more than rounding could hide.
    const char* times[3] = {"1.5", "1.5", "1.75"};
    for (int i = 0; i < 3; ++i) {
        const std::string file = dir.file("pulse" + std::to_string(i) + ".png");
        const Finished run =
            runWithDisplay(session.x, {pulse, "--time", times[i], "--screenshot", file});
        EXPECT_EQ(run.status, 0) << run.err;
        shots[i] = fileBytes(file);
    }
    // Two empty strings would be equal as well, so the next check means something only once the
    // first file is known to have contents.
    EXPECT_FALSE(shots[0].empty());
    EXPECT_EQ(shots[0], shots[1]) << "--time 1.5 gave two pictures";
    EXPECT_NE(shots[0], shots[2]) << "--time did not reach the shader";
}

}  // namespace

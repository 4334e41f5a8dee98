// The command line: what a run of the viewer is asked to do, read from its arguments.
#pragma once

#include "app/frames_out.hpp"
#include "import/import.hpp"
#include "shading/uniform_settings.hpp"
#include "view/camera.hpp"

#include <limits>
#include <string>
#include <vector>

// What one run does.
enum class Command {
    view,        // the window, until it is closed
    screenshot,  // one frame in a window never shown, saved as PNG or compared (--reference)
    frames,      // --frames: a sequence of frames, in a window never shown, saved as PNGs
                 // or compared
    newShaders,  // the default pair written into a directory of the user's
    help,
    version,
    usageError,
};

// The window's sides, pixels; each given side lies in 1 to kMaxWindowSide.
constexpr int kMaxWindowSide = 16384;

// --reference's defaults: the levels a channel may differ by, and the percentage of
// pixels that may differ.
constexpr int kDefaultTolerance = 2;
constexpr double kDefaultThreshold = 0.1;

// The example pairs --new --example writes, each a directory of exampleDirectory().
constexpr const char* kExampleNames[3] = {"textured", "normal-mapped", "pbr"};

struct Options {
    Command command = Command::view;
    // A stage left empty uses the default file (shaderDirectory()).
    std::string vertexShader;
    std::string fragmentShader;
    int width = kStartWindowWidth;
    int height = kStartWindowHeight;
    // Elevation, azimuth and distance of the start view; its field of view stays the
    // start's, and the window's height then sets it.
    CameraState start = kStartCamera;
    // --set, in the order given. None names a uniform that follows the camera or the
    // transforms (a ViewerUniform with `follows`).
    std::vector<UniformSetting> settings;
    // --texture, one for each name (the last given), in the order first given. None names
    // a uniform of the viewer's that is no sampler.
    std::vector<TextureSetting> textures;
    // --time: the seconds the "time" uniform holds; NaN: it follows the clock.
    float heldTime = std::numeric_limits<float>::quiet_NaN();
    bool continuous = false;  // --continuous: a frame every refresh
    // --canvas: the fragment shader over the whole window, with a vertex shader of the
    // viewer's own unless one is given. A fragment shader written for the shader sites
    // asks for it too (main.cpp).
    bool canvas = false;
    // Command::frames: --frames N, --fps F (kDefaultFramesPerSecond unless given), and
    // --screenshot's PATTERN read into its parts.
    int frameCount = 0;
    double framesPerSecond = kDefaultFramesPerSecond;
    bool framesPerSecondGiven = false;
    FramePattern framePattern;
    bool noPanel = false;  // --no-panel: no panel of any kind, failures on stderr only
    // A model to draw in place of the walls: a positional file with a model's ending, or
    // --model's; empty for the walls.
    std::string modelFile;
    // What the importer may take: the --import-timeout, --import-memory and --import-cpu
    // options, or MIRROWEN_IMPORT_TIMEOUT, _MEMORY and _CPU where an option is not given.
    ImportLimits importLimits;
    // What the shader compiler may take for one build: --shader-timeout, --shader-memory
    // and --shader-cpu, or MIRROWEN_SHADER_TIMEOUT, _MEMORY and _CPU.
    ChildLimits shaderLimits;
    std::string screenshotFile;  // Command::screenshot
    // --reference IMAGE: the frame is compared with IMAGE (app/reference_check.hpp), a pixel
    // differing when a channel differs by more than `tolerance` levels, the pictures
    // matching when at most `threshold` percent of the pixels differ; --diff FILE gets a
    // picture of the comparison. With --frames each is a PATTERN, read into its parts.
    std::string referenceFile;
    std::string diffFile;
    int tolerance = kDefaultTolerance;
    double threshold = kDefaultThreshold;
    bool toleranceGiven = false, thresholdGiven = false;
    FramePattern referencePattern, diffPattern;
    // --compare SHADERS: the right half of the window drawn through these, either stage
    // not given from the defaults as for SHADERS (the canvas's vertex shader on the
    // canvas); both empty without --compare.
    std::string compareShaders;  // as given (never empty); empty without --compare
    std::string compareVertexShader;
    std::string compareFragmentShader;
    std::string newDirectory;  // Command::newShaders
    std::string example;  // --example with --new: one of kExampleNames; empty for the default pair
    // Command::usageError: what is wrong, naming the argument, without "mirrowen: ".
    std::string error;
};

// Reads the arguments after the program's name. Options and SHADERS come in any order, "--"
// ends the options, and a value follows its option as the next argument or after "=". The
// first --help or --version, or the first usage error, decides the command at once.
// SHADERS are told apart by what they are, so each is looked at on disk: a directory gives
// both stages, a file ending ".vert" or ".frag" one. Anything but a directory ending (in any
// case) ".obj", ".ply", ".stl", ".gltf", ".glb" or ".off" is the model, whether it exists or
// not: loading it says what is wrong with it. The shader compiler's limits' variables, and
// with a model or a --texture the importer's, are read from the environment for the limits
// no option gave.
Options parseOptions(int argc, const char* const* argv);

// --help's text, naming the directory the default shaders come from.
std::string usageText(const std::string& defaultShaderDirectory);

// "mirrowen 0.1.0", the project's version.
std::string versionText();

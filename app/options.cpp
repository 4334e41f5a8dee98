// Reading the command line into Options, and the texts of --help and --version.
#include "app/options.hpp"

#include "shading/shader_interface.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>
#include <utility>

#ifndef MIRROWEN_VERSION
#error "MIRROWEN_VERSION must hold the project's version"
#endif

namespace {

bool endsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// A whole field of decimal digits, 1 to kMaxWindowSide.
bool parseSide(std::string_view text, int* side) {
    if (text.empty() || text.size() > 5) return false;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    *side = value;
    return value >= 1 && value <= kMaxWindowSide;
}

// "WxH", each side 1 to kMaxWindowSide.
bool parseSize(std::string_view text, int* width, int* height) {
    const std::size_t x = text.find('x');
    return x != std::string_view::npos && parseSide(text.substr(0, x), width) &&
           parseSide(text.substr(x + 1), height);
}

// A whole field that reads as a finite float (or double), rounded to nearest: what
// std::to_chars wrote reads back as the same value. std::from_chars takes a "-" but no "+",
// which people write too.
template <typename Number>
bool parseFinite(std::string_view text, Number* value) {
    if (text.size() > 1 && text[0] == '+' && text[1] != '-') text.remove_prefix(1);
    const char* end = text.data() + text.size();
    const std::from_chars_result r = std::from_chars(text.data(), end, *value);
    return r.ec == std::errc() && r.ptr == end && std::isfinite(*value);
}

// "E,A,D": three finite numbers, the distance above 0.
bool parseCamera(std::string_view text, CameraState* camera) {
    float values[3];
    for (int i = 0; i < 3; ++i) {
        const std::size_t comma = i < 2 ? text.find(',') : text.size();
        if (comma == std::string_view::npos || !parseFinite(text.substr(0, comma), &values[i])) {
            return false;
        }
        text.remove_prefix(i < 2 ? comma + 1 : comma);
    }
    if (!(values[2] > 0.0f)) return false;
    camera->elevation = values[0];
    camera->azimuth = values[1];
    camera->distance = values[2];
    return true;
}

// A whole field that reads as a whole number of the type, a leading "+" allowed as for
// parseFinite: an int uniform's value.
template <typename Whole>
bool parseWhole(std::string_view text, Whole* value) {
    if (text.size() > 1 && text[0] == '+' && text[1] != '-') text.remove_prefix(1);
    const char* end = text.data() + text.size();
    const std::from_chars_result r = std::from_chars(text.data(), end, *value);
    return r.ec == std::errc() && r.ptr == end;
}

// A GLSL name: a letter or '_', then letters, digits and '_'.
bool isIdentifier(std::string_view text) {
    const auto letter = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    };
    return !text.empty() && letter(text[0]) && std::all_of(text.begin(), text.end(), [&](char c) {
        return letter(c) || (c >= '0' && c <= '9');
    });
}

// "NAME=VALUES": a GLSL name, then 1 to 4 comma-separated finite numbers.
bool parseSetting(std::string_view text, UniformSetting* setting) {
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos || !isIdentifier(text.substr(0, equals))) return false;
    setting->name = text.substr(0, equals);
    text.remove_prefix(equals + 1);
    setting->text = text;
    setting->count = 0;
    setting->integral = true;
    for (bool more = true; more;) {
        const std::size_t comma = text.find(',');
        more = comma != std::string_view::npos;
        const std::string_view field = text.substr(0, comma);
        if (setting->count == 4 || !parseFinite(field, &setting->values[setting->count])) {
            return false;
        }
        setting->integral =
            setting->integral && parseWhole(field, &setting->integers[setting->count]);
        ++setting->count;
        if (more) text.remove_prefix(comma + 1);
    }
    return true;
}

std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// Ends the parse with a usage error.
Options& refuse(Options& options, std::string why) {
    options.command = Command::usageError;
    options.error = std::move(why);
    return options;
}

// Whether the path ends, in any case, as a model file the importer reads.
bool isModelFile(std::string_view path) {
    static const char* const kEndings[] = {".obj", ".ply", ".stl", ".gltf", ".glb", ".off"};
    for (const char* ending : kEndings) {
        const std::size_t n = std::strlen(ending);
        if (path.size() <= n) continue;
        const std::string_view tail = path.substr(path.size() - n);
        bool same = true;
        for (std::size_t i = 0; i < n; ++i) {
            same = same && std::tolower(static_cast<unsigned char>(tail[i])) == ending[i];
        }
        if (same) return true;
    }
    return false;
}

// The model, once: a second one is a usage error.
bool setModel(const std::string& path, Options& options, std::string* why) {
    if (!options.modelFile.empty()) {
        *why = quoted(path) + ": a second model, after " + quoted(options.modelFile);
        return false;
    }
    options.modelFile = path;
    return true;
}

// A limit's value: seconds for a timeout, a whole number of MiB or seconds otherwise.
struct LimitValue {
    double seconds = 0;
    std::uint64_t whole = 0;
};

// A limit's text: a finite number of seconds, or a whole number of MiB or seconds, not
// below 0 (0: no limit). A whole number past what 64 bits hold is taken as the largest
// they hold, which the limit then takes as its own largest (clampedLimits). False for
// anything else.
bool parseLimit(std::string_view text, bool whole, LimitValue* value) {
    if (!whole) {
        float seconds = 0.0f;
        if (!parseFinite(text, &seconds) || seconds < 0.0f) return false;
        value->seconds = seconds;
        return true;
    }
    if (text.size() > 1 && text[0] == '+') text.remove_prefix(1);
    if (text.empty() ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    const std::from_chars_result r =
        std::from_chars(text.data(), text.data() + text.size(), value->whole);
    if (r.ec == std::errc::result_out_of_range) value->whole = UINT64_MAX;
    return true;
}

// The limits of the children: each a name on the command line and in the environment, the
// unit --help names, which of a child's limits it is, and whose.
enum class Limit { timeout, memory, cpu };
struct LimitSetting {
    const char* option;
    const char* variable;
    const char* expected;
    Limit limit;
    ChildLimits Options::*child;
};
constexpr int kLimitCount = 6;
const LimitSetting kLimitSettings[kLimitCount] = {
    {"--import-timeout", "MIRROWEN_IMPORT_TIMEOUT", "a number of seconds, 0 or more",
     Limit::timeout, &Options::importLimits},
    {"--import-memory", "MIRROWEN_IMPORT_MEMORY", "a whole number of MiB, 0 or more", Limit::memory,
     &Options::importLimits},
    {"--import-cpu", "MIRROWEN_IMPORT_CPU", "a whole number of seconds, 0 or more", Limit::cpu,
     &Options::importLimits},
    {"--shader-timeout", "MIRROWEN_SHADER_TIMEOUT", "a number of seconds, 0 or more",
     Limit::timeout, &Options::shaderLimits},
    {"--shader-memory", "MIRROWEN_SHADER_MEMORY", "a whole number of MiB, 0 or more", Limit::memory,
     &Options::shaderLimits},
    {"--shader-cpu", "MIRROWEN_SHADER_CPU", "a whole number of seconds, 0 or more", Limit::cpu,
     &Options::shaderLimits},
};

// Reads the limit's text into its place in the options; false when it is not a value of it.
bool setLimit(const LimitSetting& setting, std::string_view text, Options& options) {
    LimitValue value;
    if (!parseLimit(text, setting.limit != Limit::timeout, &value)) return false;
    ChildLimits& limits = options.*setting.child;
    switch (setting.limit) {
    case Limit::timeout: limits.timeoutSeconds = value.seconds; break;
    case Limit::memory: limits.memoryMiB = value.whole; break;
    case Limit::cpu: limits.cpuSeconds = value.whole; break;
    }
    return true;
}

// The limits' variables, where set and no option gave that limit: the importer's with a
// model only, the shader compiler's always. False with the reason for one that is wrong.
bool readLimitVariables(const bool (&givenAsOption)[kLimitCount], Options& options,
                        std::string* why) {
    for (int i = 0; i < kLimitCount; ++i) {
        const LimitSetting& setting = kLimitSettings[i];
        const char* text = std::getenv(setting.variable);
        if (givenAsOption[i] || text == nullptr) continue;
        // The import's limits serve a model's importer and the decoders of the --texture
        // files and the --reference images.
        if (setting.child == &Options::importLimits && options.modelFile.empty() &&
            options.textures.empty() && options.referenceFile.empty()) {
            continue;
        }
        if (!setLimit(setting, text, options)) {
            *why = std::string(setting.variable) + " " + quoted(text) + ": expected " +
                   setting.expected;
            return false;
        }
    }
    return true;
}

// One SHADERS argument, told apart by what it is, into a pair of stages (the positional
// SHADERS' or --compare's): `directory` says whether the path is one. False, with the
// reason in *why, when it is not a shader argument or gives a stage that another one gave
// already.
bool addShaderArgument(const std::string& path, bool directory, std::string* vertex,
                       std::string* fragment, std::string* why) {
    std::string* stages[2] = {nullptr, nullptr};
    if (directory) {
        stages[0] = vertex;
        stages[1] = fragment;
    } else if (endsWith(path, ".vert")) {
        stages[0] = vertex;
    } else if (endsWith(path, ".frag")) {
        stages[0] = fragment;
    } else {
        *why = quoted(path) + ": neither a directory nor a file ending .vert or .frag";
        return false;
    }
    for (std::string* stage : stages) {
        if (stage != nullptr && !stage->empty()) {
            const char* what = stage == vertex ? "vertex" : "fragment";
            *why = quoted(path) + ": a second " + what + " shader, after " + quoted(*stage);
            return false;
        }
    }
    for (std::string* stage : stages) {
        if (stage == nullptr) continue;
        std::string file = path;
        if (directory) {
            while (file.size() > 1 && file.back() == '/') file.pop_back();
            file += stage == vertex ? "/Mirrowen.vert" : "/Mirrowen.frag";
        }
        *stage = file;
    }
    return true;
}

// A path given as SHADERS, looked at on disk: whether it exists and is a directory; false
// with the reason when it does not exist.
bool lookAtPath(const char* path, bool* directory, std::string* why) {
    struct stat status;
    if (stat(path, &status) != 0) {
        *why = quoted(path) + ": " + std::strerror(errno);
        return false;
    }
    *directory = S_ISDIR(status.st_mode);
    return true;
}

// The parse under way: the options so far, and what the rules across options need.
struct Parse {
    Options options;
    bool otherThanNew = false;          // anything given besides --new
    bool limitGiven[kLimitCount] = {};  // kLimitSettings given as options
    bool done = false;                  // --help or --version decided the command
};

// What an option does with its value (the text after '=', or the next argument; empty for
// an option that takes none). False, with the reason, for a value it refuses.
using ApplyOption = bool (*)(std::string_view value, Parse& parse, std::string* why);

// One option: the one table below drives both the parser and --help.
struct OptionSpec {
    const char* name;   // "--size"
    const char* value;  // what --help calls its value ("WxH"); null when it takes none
    const char* help;   // --help's description, its lines joined by '\n'
    ApplyOption apply;
};

bool applyNew(std::string_view value, Parse& parse, std::string* why) {
    if (value.empty()) {
        *why = "--new needs a directory";
        return false;
    }
    parse.options.newDirectory = value;
    return true;
}

bool applySize(std::string_view value, Parse& parse, std::string* why) {
    if (parseSize(value, &parse.options.width, &parse.options.height)) return true;
    *why =
        "--size " + quoted(value) + ": expected WxH, each 1 to " + std::to_string(kMaxWindowSide);
    return false;
}

bool applyCamera(std::string_view value, Parse& parse, std::string* why) {
    if (parseCamera(value, &parse.options.start)) return true;
    *why = "--camera " + quoted(value) + ": expected E,A,D, three finite numbers with D > 0";
    return false;
}

bool applyScreenshot(std::string_view value, Parse& parse, std::string* why) {
    if (value.empty()) {
        *why = "--screenshot needs a file name";
        return false;
    }
    parse.options.screenshotFile = value;
    return true;
}

bool applySet(std::string_view value, Parse& parse, std::string* why) {
    UniformSetting setting;
    if (!parseSetting(value, &setting)) {
        *why = "--set " + quoted(value) +
               ": expected NAME=VALUES, VALUES 1 to 4 comma-separated finite numbers";
        return false;
    }
    const ViewerUniform* own = findViewerUniform(setting.name);
    if (own != nullptr && own->type == GL_SAMPLER_2D) {
        *why = "--set " + quoted(value) + ": " + quoted(setting.name) +
               " is a sampler: give it an image with --texture " + setting.name + "=FILE";
        return false;
    }
    if (own != nullptr && own->follows != nullptr) {
        *why = "--set " + quoted(value) + ": " + quoted(setting.name) + " follows " + own->follows +
               ", so --set cannot set it";
        return false;
    }
    parse.options.settings.push_back(std::move(setting));
    return true;
}

// "NAME=FILE": a GLSL name, then a file name. The last FILE for a NAME counts.
bool applyTexture(std::string_view value, Parse& parse, std::string* why) {
    const std::size_t equals = value.find('=');
    if (equals == std::string_view::npos || !isIdentifier(value.substr(0, equals)) ||
        equals + 1 == value.size()) {
        *why = "--texture " + quoted(value) + ": expected NAME=FILE, NAME a sampler uniform";
        return false;
    }
    TextureSetting setting = {std::string(value.substr(0, equals)),
                              std::string(value.substr(equals + 1))};
    const ViewerUniform* own = findViewerUniform(setting.name);
    if (own != nullptr && own->type != GL_SAMPLER_2D) {
        *why = "--texture " + quoted(value) + ": " + quoted(setting.name) +
               " is the viewer's own, not a sampler";
        return false;
    }
    for (TextureSetting& given : parse.options.textures) {
        if (given.name == setting.name) {
            given = std::move(setting);
            return true;
        }
    }
    parse.options.textures.push_back(std::move(setting));
    return true;
}

bool applyExample(std::string_view value, Parse& parse, std::string* why) {
    for (const char* name : kExampleNames) {
        if (value == name) {
            parse.options.example = value;
            return true;
        }
    }
    *why = "--example " + quoted(value) + ": expected one of";
    for (const char* name : kExampleNames) *why += std::string(" ") + name;
    return false;
}

bool applyTime(std::string_view value, Parse& parse, std::string* why) {
    float seconds = 0.0f;
    if (!parseFinite(value, &seconds)) {
        *why = "--time " + quoted(value) + ": expected a finite number of seconds";
        return false;
    }
    parse.options.heldTime = seconds;
    return true;
}

bool applyModel(std::string_view value, Parse& parse, std::string* why) {
    if (value.empty()) {
        *why = "--model needs a file name";
        return false;
    }
    return setModel(std::string(value), parse.options, why);
}

template <int Which>
bool applyLimit(std::string_view value, Parse& parse, std::string* why) {
    const LimitSetting& setting = kLimitSettings[Which];
    if (!setLimit(setting, value, parse.options)) {
        *why = std::string(setting.option) + " " + quoted(value) + ": expected " + setting.expected;
        return false;
    }
    parse.limitGiven[Which] = true;
    return true;
}

bool applyContinuous(std::string_view /*value*/, Parse& parse, std::string* /*why*/) {
    parse.options.continuous = true;
    return true;
}

bool applyCanvas(std::string_view /*value*/, Parse& parse, std::string* /*why*/) {
    parse.options.canvas = true;
    return true;
}

bool applyFrames(std::string_view value, Parse& parse, std::string* why) {
    int count = 0;
    if (parseWhole(value, &count) && count > 0) {
        parse.options.frameCount = count;
        return true;
    }
    *why = "--frames " + quoted(value) + ": expected a whole number above 0";
    return false;
}

bool applyFramesPerSecond(std::string_view value, Parse& parse, std::string* why) {
    double fps = 0;
    if (parseFinite(value, &fps) && fps > 0) {
        parse.options.framesPerSecond = fps;
        parse.options.framesPerSecondGiven = true;
        return true;
    }
    *why = "--fps " + quoted(value) + ": expected a number of frames a second above 0";
    return false;
}

bool applyReference(std::string_view value, Parse& parse, std::string* why) {
    if (value.empty()) {
        *why = "--reference needs an image file";
        return false;
    }
    parse.options.referenceFile = value;
    return true;
}

bool applyDiff(std::string_view value, Parse& parse, std::string* why) {
    if (value.empty()) {
        *why = "--diff needs a file name";
        return false;
    }
    parse.options.diffFile = value;
    return true;
}

bool applyTolerance(std::string_view value, Parse& parse, std::string* why) {
    int levels = 0;
    if (parseWhole(value, &levels) && levels >= 0 && levels <= 255) {
        parse.options.tolerance = levels;
        parse.options.toleranceGiven = true;
        return true;
    }
    *why = "--tolerance " + quoted(value) + ": expected a whole number of levels, 0 to 255";
    return false;
}

bool applyThreshold(std::string_view value, Parse& parse, std::string* why) {
    double percent = 0;
    if (parseFinite(value, &percent) && percent >= 0 && percent <= 100) {
        parse.options.threshold = percent;
        parse.options.thresholdGiven = true;
        return true;
    }
    *why = "--threshold " + quoted(value) + ": expected a percentage, 0 to 100";
    return false;
}

bool applyCompare(std::string_view value, Parse& parse, std::string* why) {
    Options& options = parse.options;
    if (value.empty()) {
        *why = "--compare needs a directory or a shader file";
        return false;
    }
    if (!options.compareShaders.empty()) {
        *why = "--compare " + quoted(value) + ": a second --compare";
        return false;
    }
    const std::string path(value);
    bool directory = false;
    if (!lookAtPath(path.c_str(), &directory, why) ||
        !addShaderArgument(path, directory, &options.compareVertexShader,
                           &options.compareFragmentShader, why)) {
        why->insert(0, "--compare ");
        return false;
    }
    options.compareShaders = path;
    return true;
}

// What a file name given with --frames must be, after the option and the name.
constexpr const char* kPatternExpected =
    ": with --frames, expected a PATTERN holding one integer conversion such as %04d (and %% "
    "for a %)";

// The rules across options for --reference and its companions; false with the reason.
// With --frames, each of --reference's and --diff's files is a PATTERN.
bool checkReference(Options& options, std::string* why) {
    const bool reference = !options.referenceFile.empty();
    if (!reference && !options.diffFile.empty()) {
        *why = "--diff goes with --reference IMAGE";
        return false;
    }
    if (!reference && (options.toleranceGiven || options.thresholdGiven)) {
        *why = std::string(options.toleranceGiven ? "--tolerance" : "--threshold") +
               " goes with --reference IMAGE";
        return false;
    }
    if (options.frameCount == 0) return true;
    const std::pair<const std::string*, FramePattern*> patterns[] = {
        {&options.referenceFile, &options.referencePattern},
        {&options.diffFile, &options.diffPattern}};
    return std::all_of(std::begin(patterns), std::end(patterns), [&](const auto& given) {
        const auto& [file, pattern] = given;
        if (file->empty() || parseFramePattern(*file, pattern)) return true;
        *why = std::string(file == &options.referenceFile ? "--reference " : "--diff ") +
               quoted(*file) + kPatternExpected;
        return false;
    });
}

// The rules across options for --canvas and --frames; false with the reason.
bool checkCanvasAndFrames(Options& options, std::string* why) {
    if (options.canvas && !options.modelFile.empty()) {
        *why = "--canvas draws no model, so " + quoted(options.modelFile) + " cannot go with it";
        return false;
    }
    if (options.canvas && options.fragmentShader.empty()) {
        *why = "--canvas needs a fragment shader: FILE.frag, or a directory";
        return false;
    }
    if (options.framesPerSecondGiven && options.frameCount == 0) {
        *why = "--fps goes with --frames N";
        return false;
    }
    if (options.frameCount == 0) return true;
    if (options.screenshotFile.empty() && options.referenceFile.empty()) {
        *why = "--frames goes with --screenshot PATTERN or --reference PATTERN";
        return false;
    }
    if (!options.screenshotFile.empty() &&
        !parseFramePattern(options.screenshotFile, &options.framePattern)) {
        *why = "--screenshot " + quoted(options.screenshotFile) + kPatternExpected;
        return false;
    }
    return true;
}

bool applyNoPanel(std::string_view /*value*/, Parse& parse, std::string* /*why*/) {
    parse.options.noPanel = true;
    return true;
}

template <Command Decided>
bool decide(std::string_view /*value*/, Parse& parse, std::string* /*why*/) {
    parse.options.command = Decided;
    parse.done = true;
    return true;
}

const OptionSpec kOptionTable[] = {
    {"--new", "DIR",
     "write the default pair into DIR (made if missing) to start\n"
     "from, and exit; existing files are never replaced",
     applyNew},
    {"--example", "NAME",
     "with --new: write the example pair NAME instead, one of\n"
     "textured (Blinn-Phong with diff_map and spec_map),\n"
     "normal-mapped (adds norm_map through the tangent frame) and\n"
     "pbr (metallic-roughness, GGX, sRGB colour maps, a tone map)",
     applyExample},
    {"--size", "WxH",
     "open the window at W x H pixels, each 1 to 16384\n"
     "(default 1024x786)",
     applySize},
    {"--camera", "E,A,D",
     "the start view, which Home and R return to: elevation and\n"
     "azimuth in degrees, distance in units (default 15,45,300)",
     applyCamera},
    {"--screenshot", "FILE",
     "draw one frame in a window that is never shown, save it to\n"
     "FILE as PNG, and exit; with --frames, FILE is a PATTERN",
     applyScreenshot},
    {"--frames", "N",
     "with --screenshot PATTERN: draw N frames of the clock, frame\n"
     "k at time (--time or 0) + k / F, in a window that is never\n"
     "shown, and save frame k to PATTERN's file for k, PATTERN\n"
     "holding one integer conversion such as %04d; with\n"
     "--reference PATTERN, compare frame k with its file",
     applyFrames},
    {"--fps", "F", "with --frames: F frames a second (default 60)", applyFramesPerSecond},
    {"--reference", "IMAGE",
     "draw one frame in a window that is never shown, as\n"
     "--screenshot does, compare it with the PNG IMAGE, print\n"
     "whether they match on standard output, and exit 0 when they\n"
     "match, 1 when they differ; with --screenshot it also saves\n"
     "the frame; with --frames, IMAGE is a PATTERN",
     applyReference},
    {"--tolerance", "L",
     "with --reference: a pixel differs when a channel differs by\n"
     "more than L levels, 0 to 255 (default 2)",
     applyTolerance},
    {"--threshold", "P",
     "with --reference: the pictures match when at most P percent\n"
     "of the pixels differ, 0 to 100 (default 0.1)",
     applyThreshold},
    {"--diff", "FILE",
     "with --reference: save a PNG of the comparison to FILE, the\n"
     "pixels that differ in red, the others the reference's gray\n"
     "at a third of its brightness; with --frames, a PATTERN",
     applyDiff},
    {"--compare", "SHADERS",
     "draw the right half of the window through SHADERS (a\n"
     "directory, or a .frag or .vert, a stage not given the\n"
     "default), the left half through the others, on one camera,\n"
     "with a white divider that a left-button drag moves",
     applyCompare},
    {"--canvas", nullptr,
     "draw the fragment shader over the whole window, with no\n"
     "walls or model, through a vertex shader of the viewer's own\n"
     "unless a .vert is given; a fragment shader written for the\n"
     "shader sites (mainImage, no main) asks for it by itself",
     applyCanvas},
    {"--set", "NAME=VALUES",
     "give the shaders' uniform NAME a value, at start-up and after\n"
     "every reload: 1 to 4 comma-separated numbers for a float,\n"
     "vec2, vec3 or vec4, an integer for an int; repeatable. It\n"
     "replaces the viewer's own light_* and mat_* values, as in\n"
     "--set light_pos=60,40,120 --set mat_shiny=80; eye, view,\n"
     "proj, model, norm_mat, time, resolution, mouse, frame and\n"
     "time_delta follow the camera, the window, the transforms, the\n"
     "mouse and the clock, and are refused",
     applySet},
    {"--texture", "NAME=FILE",
     "bind the image in FILE (PNG, JPEG, TGA, BMP or HDR) to the\n"
     "shaders' sampler2D NAME, for the walls and every material,\n"
     "over a material's own diff_map, spec_map, norm_map,\n"
     "rough_map, emit_map or occl_map; repeatable, the last FILE\n"
     "for a NAME counts; reloaded on save",
     applyTexture},
    {"--time", "SECONDS",
     "hold the shaders' uniform time at SECONDS (and frame and\n"
     "time_delta at 0), so that a picture of an animated shader\n"
     "comes out the same every time (otherwise: the seconds since\n"
     "the first frame); with --frames, the first frame's time",
     applyTime},
    {"--model", "FILE", "the model, whatever its file's name ends with", applyModel},
    {"--import-timeout", "SECONDS",
     "stop a model's import after SECONDS of wall-clock time\n"
     "(default 10; 0: no limit; also MIRROWEN_IMPORT_TIMEOUT)",
     applyLimit<0>},
    {"--import-memory", "MIB",
     "the importer's address space, MiB (default 4096; 0: no\n"
     "limit; also MIRROWEN_IMPORT_MEMORY)",
     applyLimit<1>},
    {"--import-cpu", "SECONDS",
     "the importer's CPU time, whole seconds (default 10; 0: no\n"
     "limit; also MIRROWEN_IMPORT_CPU)",
     applyLimit<2>},
    {"--shader-timeout", "SECONDS",
     "fail a shader build after SECONDS of wall-clock time\n"
     "(default 10; 0: no limit; also MIRROWEN_SHADER_TIMEOUT)",
     applyLimit<3>},
    {"--shader-memory", "MIB",
     "the shader compiler's address space, MiB (default 4096;\n"
     "0: no limit; also MIRROWEN_SHADER_MEMORY)",
     applyLimit<4>},
    {"--shader-cpu", "SECONDS",
     "the shader compiler's CPU time for one build, whole seconds\n"
     "(default 10; 0: no limit; also MIRROWEN_SHADER_CPU)",
     applyLimit<5>},
    {"--continuous", nullptr,
     "draw every display refresh, even when nothing changes (for\n"
     "timing a shader); otherwise a frame is drawn only when the\n"
     "picture changes, or every refresh for shaders using time",
     applyContinuous},
    {"--no-panel", nullptr,
     "no panel of any kind: a failed build or reload is said on\n"
     "stderr only, and Tab does nothing (otherwise the failure shows\n"
     "over the picture, and Tab shows the uniforms, the pixel under\n"
     "the pointer and the frame times)",
     applyNoPanel},
    {"--help", nullptr, "show this help and exit", decide<Command::help>},
    {"--version", nullptr, "show the version and exit", decide<Command::version>},
};

const OptionSpec* findOption(std::string_view name) {
    for (const OptionSpec& spec : kOptionTable) {
        if (name == spec.name) return &spec;
    }
    return nullptr;
}

// One positional argument: SHADERS or the model, told apart by what it is. A directory is
// always SHADERS, whatever its name; a missing file with a model's ending is the model,
// which then says it cannot be loaded.
bool addPositional(const char* path, Parse& parse, std::string* why) {
    bool directory = false;
    std::string missing;
    const bool exists = lookAtPath(path, &directory, &missing);
    if (!directory && isModelFile(path)) return setModel(path, parse.options, why);
    if (!exists) {
        *why = missing;
        return false;
    }
    return addShaderArgument(path, directory, &parse.options.vertexShader,
                             &parse.options.fragmentShader, why);
}

}  // namespace

Options parseOptions(int argc, const char* const* argv) {
    Parse parse;
    Options& options = parse.options;
    bool optionsEnded = false;
    std::string why;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // A lone "-" is a path, as is everything after "--".
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            if (!addPositional(argv[i], parse, &why)) return refuse(options, why);
            parse.otherThanNew = true;
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        const std::size_t equals = arg.find('=');
        const std::string_view name = arg.substr(0, equals);
        const OptionSpec* spec = findOption(name);
        if (spec == nullptr) return refuse(options, "unknown option " + quoted(name));
        std::string_view value;
        if (spec->value == nullptr) {
            if (equals != std::string_view::npos) {
                return refuse(options, "option " + quoted(name) + " takes no value");
            }
        } else if (equals != std::string_view::npos) {
            value = arg.substr(equals + 1);
        } else if (i + 1 < argc) {
            value = argv[++i];
        } else {
            return refuse(options, "option " + quoted(name) + " needs a value");
        }
        if (!spec->apply(value, parse, &why)) return refuse(options, why);
        // The first --help or --version decides at once.
        if (parse.done) return options;
        if (spec->apply != applyNew && spec->apply != applyExample) parse.otherThanNew = true;
    }
    // The variables matter only where no option gave the limit, and not for --new.
    if (options.newDirectory.empty() && !readLimitVariables(parse.limitGiven, options, &why)) {
        return refuse(options, why);
    }
    if (!options.example.empty() && options.newDirectory.empty()) {
        return refuse(options, "--example goes with --new DIR");
    }
    if (!options.newDirectory.empty()) {
        if (parse.otherThanNew) return refuse(options, "--new takes no other options or shaders");
        options.command = Command::newShaders;
    } else if (!checkCanvasAndFrames(options, &why) || !checkReference(options, &why)) {
        return refuse(options, why);
    } else if (options.frameCount > 0) {
        options.command = Command::frames;
    } else if (!options.screenshotFile.empty() || !options.referenceFile.empty()) {
        options.command = Command::screenshot;
    }
    return options;
}

std::string usageText(const std::string& defaultShaderDirectory) {
    std::string text =
        "Usage: mirrowen [OPTIONS] [SHADERS...] [MODEL]\n"
        "Shows two mirrored, lit walls, or a model from a file in their place, through a pair\n"
        "of shaders, and reloads the shaders and the model whenever one of their files is\n"
        "saved.\n"
        "\n"
        "SHADERS are told apart by what they are:\n"
        "  DIR                its Mirrowen.vert and Mirrowen.frag\n"
        "  FILE.vert          the vertex shader\n"
        "  FILE.frag          the fragment shader\n"
        "A stage not given uses the default file, from\n"
        "  ";
    text += defaultShaderDirectory;
    text +=
        "\n"
        "MODEL, a file ending .obj, .ply, .stl, .gltf, .glb or .off (in any case), is drawn\n"
        "in place of the walls, centred and scaled so that the sphere round its box has\n"
        "radius 50, wholly in the start view; it is read by the viewer's own program in a\n"
        "child process under the limits below.\n"
        "\n"
        "Options:\n";
    // Each option's name and value, then its description from column 21: on the same line
    // when they leave room, else on the next.
    constexpr std::size_t kDescriptionColumn = 21;
    const auto describe = [&](std::string head, std::string_view help) {
        head.insert(0, "  ");
        if (head.size() + 1 > kDescriptionColumn) {
            head += '\n';
            head.append(kDescriptionColumn, ' ');
        } else {
            head.append(kDescriptionColumn - head.size(), ' ');
        }
        text += head;
        for (std::size_t at = 0; at < help.size();) {
            const std::size_t end = std::min(help.find('\n', at), help.size());
            if (at > 0) text.append(kDescriptionColumn, ' ');
            text.append(help.substr(at, end - at));
            text += '\n';
            at = end + 1;
        }
    };
    for (const OptionSpec& spec : kOptionTable) {
        std::string head = spec.name;
        if (spec.value != nullptr) {
            head += ' ';
            head += spec.value;
        }
        describe(head, spec.help);
    }
    describe("--", "end the options: every later argument is a shader or the\nmodel");
    text +=
        "\n"
        "Keys: arrows turn the view, = and - (and the keys labelled + and -) zoom, Home or\n"
        "R return to the start view, F12 saves the picture as a PNG in the current\n"
        "directory, Esc quits. Space pauses and resumes the shaders' clock; paused, .\n"
        "steps one frame forward and , one back; Backspace starts it again at 0.\n"
        "Mouse: drag with the left button to turn the view, the wheel zooms; the shaders'\n"
        "mouse uniform follows the drag. On the canvas only Esc, F12 and the clock's keys\n"
        "act, and a drag only moves mouse.\n"
        "\n"
        "Exit status: 0 on success, 1 when something fails, 2 for a usage error.\n";
    return text;
}

std::string versionText() { return std::string("mirrowen ") + MIRROWEN_VERSION + "\n"; }

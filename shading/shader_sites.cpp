// Shader-site sources: a small scanner that finds mainImage and main, the prelude around
// the user's text, and the site's uniforms.
#include "shading/shader_sites.hpp"

#include "shading/shader_interface.hpp"
#include "shading/shader_program.hpp"
#include "shading/shader_source.hpp"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <iterator>

const char* const kSiteChannelNames[kSiteChannelCount] = {"iChannel0", "iChannel1", "iChannel2",
                                                          "iChannel3"};

namespace {

using U = UniformLocations;

// The site's uniforms, declared by the prelude in this order. The channels' samplers have
// no location of the viewer's: scene/textures.cpp binds them by name.
struct SiteUniform {
    const char* declaration;  // as the prelude declares it
    const char* name;
    GLint U::*location;  // null for a channel
    const char* follows;
};
constexpr const char* kClock = "the clock (--time holds it)";
constexpr const char* kChannel = "the textures (--texture NAME=FILE gives it an image)";
const SiteUniform kSiteUniforms[] = {
    {"vec3 iResolution", "iResolution", &U::iResolution, "the window's size"},
    {"float iTime", "iTime", &U::iTime, kClock},
    {"float iTimeDelta", "iTimeDelta", &U::iTimeDelta, kClock},
    {"int iFrame", "iFrame", &U::iFrame, kClock},
    {"vec4 iMouse", "iMouse", &U::iMouse, "the mouse"},
    {"vec4 iDate", "iDate", &U::iDate, "the date and time"},
    {"sampler2D iChannel0", "iChannel0", nullptr, kChannel},
    {"sampler2D iChannel1", "iChannel1", nullptr, kChannel},
    {"sampler2D iChannel2", "iChannel2", nullptr, kChannel},
    {"sampler2D iChannel3", "iChannel3", nullptr, kChannel},
    {"vec3 iChannelResolution[4]", "iChannelResolution", &U::iChannelResolution,
     "the channels' images"},
};

// The programs built with the prelude and not deleted since: one, or one on each side of
// --compare.
std::vector<GLuint> preludePrograms;

// The tokens of a GLSL source that matter here: names, and single characters of
// punctuation. Comments, preprocessor lines and numbers are passed over.
class Scanner {
public:
    explicit Scanner(std::string_view text) : text_(text) {}

    // The next token; empty at the end.
    std::string_view next() {
        for (;;) {
            skipSpaceAndComments();
            if (at_ >= text_.size()) return {};
            const char c = text_[at_];
            if (c == '#' && lineStart_) {
                skipDirective();
                continue;
            }
            lineStart_ = false;
            const std::size_t start = at_;
            if (isNameStart(c)) {
                while (at_ < text_.size() && isNamePart(text_[at_])) ++at_;
                return text_.substr(start, at_ - start);
            }
            if (isDigit(c) || (c == '.' && at_ + 1 < text_.size() && isDigit(text_[at_ + 1]))) {
                // A number (1.5e3, 0x1Fu): digits, letters and points run together.
                while (at_ < text_.size() && (isNamePart(text_[at_]) || text_[at_] == '.')) ++at_;
                continue;
            }
            ++at_;
            return text_.substr(start, 1);
        }
    }

private:
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }
    static bool isNameStart(char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    }
    static bool isNamePart(char c) { return isNameStart(c) || isDigit(c); }

    // A backslash that ends its line joins the next line to it: the characters to step
    // over there to the next one (2 or 3); 1 for any other character.
    std::size_t stepAt(std::size_t i) const {
        if (text_[i] != '\\') return 1;
        if (text_.substr(i + 1, 1) == "\n") return 2;
        return text_.substr(i + 1, 2) == "\r\n" ? 3 : 1;
    }

    // Past a comment starting at at_, if one does; true when it passed one.
    bool skipComment() {
        if (text_.substr(at_, 2) == "//") {
            while (at_ < text_.size() && text_[at_] != '\n') at_ += stepAt(at_);
            return true;
        }
        if (text_.substr(at_, 2) == "/*") {
            const std::size_t end = text_.find("*/", at_ + 2);
            at_ = end == std::string_view::npos ? text_.size() : end + 2;
            return true;
        }
        return false;
    }

    void skipSpaceAndComments() {
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c == '\n') {
                lineStart_ = true;
                ++at_;
            } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
                ++at_;
            } else if (!skipComment()) {
                return;
            }
        }
    }

    // Past a preprocessor line, its continuations and the comments in it.
    void skipDirective() {
        while (at_ < text_.size() && text_[at_] != '\n') {
            if (skipComment()) continue;
            at_ += stepAt(at_);
        }
    }

    std::string_view text_;
    std::size_t at_ = 0;
    bool lineStart_ = true;  // only white space and comments since the last line end
};

// One parameter's tokens: precision and direction qualifiers ("out" for an output, which
// it must have; "in" and "const" for an input), `type`, and at most a name.
bool isParameter(const std::vector<std::string_view>& tokens, std::string_view type, bool output) {
    static const std::string_view kPrecisions[] = {"highp", "mediump", "lowp"};
    bool directed = !output;
    std::size_t i = 0;
    for (; i < tokens.size() && tokens[i] != type; ++i) {
        const std::string_view t = tokens[i];
        const bool direction = output ? t == "out" : t == "in" || t == "const";
        const bool precision =
            std::find(std::begin(kPrecisions), std::end(kPrecisions), t) != std::end(kPrecisions);
        if (!direction && !precision) return false;
        directed = directed || direction;
    }
    if (i == tokens.size()) return false;  // no type
    ++i;
    const auto isName = [](std::string_view t) {
        return (t[0] >= 'a' && t[0] <= 'z') || (t[0] >= 'A' && t[0] <= 'Z') || t[0] == '_';
    };
    if (i < tokens.size() && isName(tokens[i])) ++i;
    return directed && i == tokens.size();
}

// What a scan of the file scope found.
struct FileScope {
    bool mainImage = false;  // a definition of mainImage(out vec4, in vec2)
    bool main = false;       // any declaration of main
};

FileScope scanFileScope(std::string_view source) {
    FileScope found;
    Scanner scanner(source);
    int depth = 0;  // of braces
    for (std::string_view token = scanner.next(); !token.empty(); token = scanner.next()) {
        if (token == "{") {
            ++depth;
        } else if (token == "}") {
            depth = std::max(depth - 1, 0);
        } else if (depth == 0 && (token == "main" || token == "mainImage")) {
            const bool isMain = token == "main";
            if (scanner.next() != "(") continue;
            // The parameters, split at the commas between the outermost parentheses.
            std::vector<std::vector<std::string_view>> parameters(1);
            int parentheses = 1;
            std::string_view t;
            while (parentheses > 0 && !(t = scanner.next()).empty()) {
                if (t == "(") ++parentheses;
                if (t == ")" && --parentheses == 0) break;
                if (t == "," && parentheses == 1) {
                    parameters.emplace_back();
                } else {
                    parameters.back().push_back(t);
                }
            }
            if (isMain) {
                found.main = true;
                continue;
            }
            const std::string_view after = scanner.next();
            if (after == "{") ++depth;
            found.mainImage = found.mainImage || (after == "{" && parameters.size() == 2 &&
                                                  isParameter(parameters[0], "vec4", true) &&
                                                  isParameter(parameters[1], "vec2", false));
        }
    }
    return found;
}

}  // namespace

bool isShaderSiteSource(std::string_view source) {
    const FileScope found = scanFileScope(source);
    return found.mainImage && !found.main;
}

bool isShaderSiteSource(const std::vector<std::string>& texts) {
    bool mainImage = false;
    for (const std::string& text : texts) {
        const FileScope found = scanFileScope(text);
        if (found.main) return false;
        mainImage = mainImage || found.mainImage;
    }
    return mainImage;
}

bool isShaderSiteFile(const std::string& path) {
    AssembledSource source;
    std::string unreadable, editorLine;
    if (assembleShaderSource(path, &source, &unreadable, &editorLine)) {
        return isShaderSiteSource(source.texts);
    }
    // An include that fails (its build will say why) leaves the main file's own text.
    const std::optional<std::string> text = readShaderSource(path.c_str());
    return text && isShaderSiteSource(*text);
}

int shaderSiteVersion(const std::vector<std::string>& texts) {
    return isShaderSiteSource(texts) ? 450 : 0;
}

bool addShaderSitePrelude(AssembledSource* source) {
    if (!isShaderSiteSource(source->texts)) return false;
    std::string declarations;
    bool es = false;
    shaderVersionOf(source->texts[0], &es);
    if (es) {
        // GLSL ES has no default precision for floats in a fragment shader.
        declarations += "precision highp float;\nprecision highp int;\n";
    }
    for (const SiteUniform& u : kSiteUniforms) {
        declarations += std::string("uniform ") + u.declaration + ";\n";
    }
    addOwnText(source, "#version 450 core\n", declarations,
               "out vec4 mirrowenColour;\n"
               "void main() { mainImage(mirrowenColour, gl_FragCoord.xy); }\n");
    return true;
}

void noteSitePrelude(GLuint program, bool prelude) {
    const auto noted = std::find(preludePrograms.begin(), preludePrograms.end(), program);
    if (prelude && noted == preludePrograms.end()) {
        preludePrograms.push_back(program);
    } else if (!prelude && noted != preludePrograms.end()) {
        preludePrograms.erase(noted);  // deleted, or the name of a deleted program given again
    }
}

bool builtWithSitePrelude(GLuint program) {
    return program != 0 && std::find(preludePrograms.begin(), preludePrograms.end(), program) !=
                               preludePrograms.end();
}

void lookUpSiteUniforms(const std::vector<ActiveUniform>& active) {
    const bool site = builtWithSitePrelude(shaderProgram);
    for (const SiteUniform& u : kSiteUniforms) {
        if (u.location == nullptr) continue;
        const bool used =
            site && std::any_of(active.begin(), active.end(), [&](const ActiveUniform& a) {
                return a.name.compare(0, a.name.find('['), u.name) == 0;
            });
        uniforms.*u.location = used ? glGetUniformLocation(shaderProgram, u.name) : -1;
    }
}

const char* siteUniformFollows(std::string_view name) {
    if (!builtWithSitePrelude(shaderProgram)) return nullptr;
    for (const SiteUniform& u : kSiteUniforms) {
        if (name == u.name) return u.follows;
    }
    return nullptr;
}

void sendSiteDate() {
    if (uniforms.iDate < 0) return;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    if (localtime_r(&now.tv_sec, &local) == nullptr) return;
    const double seconds = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec +
                           static_cast<double>(now.tv_nsec) / 1e9;
    glUniform4f(uniforms.iDate, static_cast<float>(local.tm_year + 1900),
                static_cast<float>(local.tm_mon), static_cast<float>(local.tm_mday),
                static_cast<float>(seconds));
}

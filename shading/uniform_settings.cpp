// The --set values sent to each program, and the warnings about uniforms nothing sets.
#include "shading/uniform_settings.hpp"

#include "report/messages.hpp"
#include "shading/shader_interface.hpp"
#include "shading/shader_program.hpp"
#include "shading/shader_sites.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

namespace {

std::vector<UniformSetting> settings;
std::vector<TextureSetting> textures;

// A setting that fits the current program and is not in the viewer's place: sent as is.
struct Pending {
    const UniformSetting* setting;
    GLint location;
    GLenum type;
};
std::vector<Pending> pending;

// The name an array, struct or block member is declared under: up to the first '[' or '.'.
std::string_view baseName(std::string_view name) {
    return name.substr(0, name.find_first_of("[."));
}

// The GLSL name of a type, with its article, for the messages.
std::string typeText(GLenum type) {
    const char* name = glslTypeName(type);
    if (name == nullptr) return "of another type";
    return std::string(name[0] == 'i' ? "an " : "a ") + name;
}

// Whether the warnings are said: not for the panel's edits.
bool quiet = false;

void warn(const UniformSetting& s, const std::string& what) {
    if (quiet) return;
    say("warning: --set '%s': %s", s.name.c_str(), what.c_str());
}

// What does not fit, said once: the uniform, its type and the value given.
void warnDoesNotFit(const UniformSetting& s, const std::string& kind, const std::string& takes) {
    warn(s, "uniform '" + s.name + "' is " + kind + ", which " + takes + "; '" + s.text +
                "' is not sent");
}

constexpr const char* kTakesNone = "--set does not set (it sets float, vec2, vec3, vec4 and int)";

// What --set says of a sampler: --texture gives it its image.
std::string takesAnImage(const std::string& name) {
    return "--set does not set (give it an image with --texture " + name + "=FILE)";
}

// Finds the setting's uniform in the program and checks that the value fits: true, with
// its location and type, when it does; otherwise says why not.
bool fits(const UniformSetting& s, const std::vector<ActiveUniform>& active, GLint* location,
          GLenum* type) {
    const ActiveUniform* exact = nullptr;
    const ActiveUniform* array = nullptr;
    const ActiveUniform* member = nullptr;
    for (const ActiveUniform& u : active) {
        if (u.name == s.name) {
            exact = &u;
        } else if (u.name == s.name + "[0]") {
            array = &u;
        } else if (member == nullptr && baseName(u.name) == s.name) {
            member = &u;
        }
    }
    if (array != nullptr) {
        std::string element = typeText(array->type);
        element += "[" + std::to_string(array->size) + "]";
        warnDoesNotFit(s, element, kTakesNone);
        return false;
    }
    if (exact == nullptr) {
        if (member != nullptr) {
            warnDoesNotFit(s, "a struct or a uniform block", kTakesNone);
        } else {
            warn(s, "no such active uniform");
        }
        return false;
    }
    *location = glGetUniformLocation(shaderProgram, s.name.c_str());
    *type = exact->type;
    const int components = settableComponents(exact->type);
    if (*location < 0) {  // a member of a uniform block without an instance name
        warnDoesNotFit(s, "a uniform block member", kTakesNone);
        return false;
    }
    if (components == 0) {
        warnDoesNotFit(s, typeText(exact->type),
                       exact->type == GL_SAMPLER_2D ? takesAnImage(s.name) : kTakesNone);
        return false;
    }
    if (exact->type == GL_INT) {
        if (s.count == 1 && s.integral) return true;
        warnDoesNotFit(s, typeText(exact->type), "takes 1 integer");
        return false;
    }
    if (s.count == components) return true;
    warnDoesNotFit(
        s, typeText(exact->type),
        "takes " + std::to_string(components) + (components == 1 ? " number" : " numbers"));
    return false;
}

bool namedBySetting(std::string_view name) {
    return std::any_of(settings.begin(), settings.end(),
                       [&](const UniformSetting& s) { return s.name == name; }) ||
           std::any_of(textures.begin(), textures.end(),
                       [&](const TextureSetting& t) { return t.name == name; });
}

// A --texture whose uniform the program lacks, or that is no sampler2D, is said.
void warnAboutTexture(const TextureSetting& t, const std::vector<ActiveUniform>& active) {
    const auto it = std::find_if(active.begin(), active.end(),
                                 [&](const ActiveUniform& u) { return u.name == t.name; });
    if (it == active.end()) {
        say("warning: --texture '%s': no such active uniform", t.name.c_str());
    } else if (it->type != GL_SAMPLER_2D) {
        say("warning: --texture '%s': uniform '%s' is %s, not a sampler2D; '%s' is not bound",
            t.name.c_str(), t.name.c_str(), typeText(it->type).c_str(), t.file.c_str());
    }
}

// The settings that fit the program, in the viewer's values' place or pending to be sent.
void fitSettings(const std::vector<ActiveUniform>& active) {
    for (const UniformSetting& s : settings) {
        GLint location = -1;
        GLenum type = GL_NONE;
        if (!fits(s, active, &location, &type)) continue;
        if (const char* follows = siteUniformFollows(s.name)) {
            warn(s,
                 "uniform '" + s.name + "' follows " + follows + "; '" + s.text + "' is not sent");
            continue;
        }
        const ViewerUniform* own = uniformSentByViewer(s.name);
        if (own != nullptr && own->value != nullptr && own->type == type) {
            std::memcpy(own->value, s.values, sizeof(GLfloat) * settableComponents(type));
            if (own->given != nullptr) *own->given = true;
        } else {
            pending.push_back({&s, location, type});
        }
    }
}

// Puts `s` in the settings: in the place of one of its name, else last.
void keepSetting(UniformSetting s) {
    for (UniformSetting& kept : settings) {
        if (kept.name == s.name) {
            kept = std::move(s);
            return;
        }
    }
    settings.push_back(std::move(s));
}

}  // namespace

int settableComponents(unsigned type) {
    switch (type) {
    case GL_FLOAT:
    case GL_INT: return 1;
    case GL_FLOAT_VEC2: return 2;
    case GL_FLOAT_VEC3: return 3;
    case GL_FLOAT_VEC4: return 4;
    default: return 0;
    }
}

const char* glslTypeName(unsigned type) {
    struct Name {
        GLenum type;
        const char* text;
    };
    static const Name names[] = {
        {GL_FLOAT, "float"},
        {GL_FLOAT_VEC2, "vec2"},
        {GL_FLOAT_VEC3, "vec3"},
        {GL_FLOAT_VEC4, "vec4"},
        {GL_INT, "int"},
        {GL_INT_VEC2, "ivec2"},
        {GL_INT_VEC3, "ivec3"},
        {GL_INT_VEC4, "ivec4"},
        {GL_UNSIGNED_INT, "uint"},
        {GL_UNSIGNED_INT_VEC2, "uvec2"},
        {GL_UNSIGNED_INT_VEC3, "uvec3"},
        {GL_UNSIGNED_INT_VEC4, "uvec4"},
        {GL_BOOL, "bool"},
        {GL_BOOL_VEC2, "bvec2"},
        {GL_BOOL_VEC3, "bvec3"},
        {GL_BOOL_VEC4, "bvec4"},
        {GL_FLOAT_MAT2, "mat2"},
        {GL_FLOAT_MAT3, "mat3"},
        {GL_FLOAT_MAT4, "mat4"},
        {GL_DOUBLE, "double"},
        {GL_SAMPLER_2D, "sampler2D"},
        {GL_SAMPLER_3D, "sampler3D"},
        {GL_SAMPLER_CUBE, "samplerCube"},
    };
    for (const Name& n : names) {
        if (n.type == type) return n.text;
    }
    return nullptr;
}

void useUniformSettings(std::vector<UniformSetting> fromCommandLine) {
    settings.clear();
    for (UniformSetting& s : fromCommandLine) keepSetting(std::move(s));
}

void editUniformSetting(const UniformSetting& setting) {
    keepSetting(setting);
    useOwnLightAndMaterial();
    pending.clear();
    if (shaderProgram == 0) return;
    quiet = true;
    fitSettings(activeUniforms());
    quiet = false;
    sendLightValues();
    sendUniformSettings();
}

const std::vector<UniformSetting>& uniformSettings() { return settings; }

void useTextureSettings(std::vector<TextureSetting> fromCommandLine) {
    textures = std::move(fromCommandLine);
}

void applyUniformSettings() {
    useOwnLightAndMaterial();
    pending.clear();
    if (shaderProgram == 0) return;
    const std::vector<ActiveUniform>& active = activeUniforms();

    std::vector<std::string_view> said;
    for (const ActiveUniform& u : active) {
        // A block's members, with or without an instance name, are said under the block's.
        const std::string_view base = u.block.empty() ? baseName(u.name) : u.block;
        if (base.substr(0, 3) == "gl_" || uniformSentByViewer(base) != nullptr ||
            siteUniformFollows(base) != nullptr || namedBySetting(base)) {
            continue;
        }
        bool before = false;
        for (const std::string_view name : said) before = before || name == base;
        if (before) continue;
        said.push_back(base);
        // A sampler that nothing binds reads texture unit 0, which holds no image of its own.
        const std::string hint = u.type == GL_SAMPLER_2D ? " (give it an image with --texture " +
                                                               std::string(base) + "=FILE)"
                                                         : "";
        say("warning: uniform '%.*s' is never set; it stays 0%s", static_cast<int>(base.size()),
            base.data(), hint.c_str());
    }

    fitSettings(active);
    for (const TextureSetting& t : textures) warnAboutTexture(t, active);
}

void sendUniformSettings() {
    for (const Pending& p : pending) {
        const GLfloat* v = p.setting->values;
        switch (p.type) {
        case GL_FLOAT: glUniform1fv(p.location, 1, v); break;
        case GL_FLOAT_VEC2: glUniform2fv(p.location, 1, v); break;
        case GL_FLOAT_VEC3: glUniform3fv(p.location, 1, v); break;
        case GL_FLOAT_VEC4: glUniform4fv(p.location, 1, v); break;
        case GL_INT: glUniform1i(p.location, p.setting->integers[0]); break;
        default: break;
        }
    }
}

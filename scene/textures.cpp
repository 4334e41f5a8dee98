// The viewer's textures: uploads with mip chains, stand-ins, per-draw binding, --texture,
// and the decode again of a texture file after a save.
#include "scene/textures.hpp"

#include "import/background_import.hpp"
#include "report/messages.hpp"
#include "shading/file_watch.hpp"
#include "shading/shader_interface.hpp"
#include "shading/shader_program.hpp"
#include "shading/shader_sites.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <utility>

namespace {

// What stat says of a texture file when it was last decoded, to tell which file of the
// watched ones a save changed; all zero when stat fails.
struct FileStamp {
    bool present = false;
    ino_t inode = 0;
    off_t size = 0;
    long seconds = 0, nanoseconds = 0;
    bool operator==(const FileStamp& o) const {
        return present == o.present && inode == o.inode && size == o.size && seconds == o.seconds &&
               nanoseconds == o.nanoseconds;
    }
};

FileStamp stampOf(const std::string& path) {
    struct stat s {};
    if (stat(path.c_str(), &s) != 0) return {};
    return {true, s.st_ino, s.st_size, static_cast<long>(s.st_mtim.tv_sec), s.st_mtim.tv_nsec};
}

// One texture from a file or a model: the command line's first, then the model's.
struct Texture {
    std::string file;  // decoded again when saved; empty for an image embedded in the model
    SamplerModes modes;
    GLuint name = 0;                      // 0 while it has no image: the slot's stand-in shows
    FileStamp stamp;                      // the file when it was last decoded
    std::uint32_t width = 1, height = 1;  // of its image, pixels
};
std::vector<Texture> table;
std::size_t commandLineCount = 0;

// --texture's names and their textures: a slot's (override) or a unit of its own.
struct Bound {
    TextureSetting setting;
    int texture;  // in table
    int slot;     // the viewer's own sampler it names, or -1
    GLuint unit;  // for another name: 6 and up
};
std::vector<Bound> bound;
int slotOverride[kTextureSlotCount] = {-1, -1, -1, -1, -1, -1};
// The unit after --texture's own: the shader sites' channels that no --texture binds read
// their black stand-in there.
GLuint spareUnit = kTextureSlotCount;
std::vector<ImporterChild> decoders;  // --texture's, while they run
ImportLimits decodeLimits;
void (*reloadListener)() = nullptr;

constexpr GLint UniformLocations::*kSlotLocations[kTextureSlotCount] = {
    &UniformLocations::diffMap,  &UniformLocations::specMap, &UniformLocations::normMap,
    &UniformLocations::roughMap, &UniformLocations::emitMap, &UniformLocations::occlMap};
// The units OpenGL 4.5 guarantees a program may have bound at once.
constexpr GLuint kTextureUnits = 80;

GLuint standIns[kTextureSlotCount] = {};

// The slot's stand-in, made when first needed: a material without that texture reads a
// value that leaves the shading as it would be without it.
GLuint standIn(int slot) {
    if (standIns[slot] != 0) return standIns[slot];
    const float white[4] = {1, 1, 1, 1}, flat[4] = {0.5f, 0.5f, 1, 1}, black[4] = {0, 0, 0, 1};
    const float* value = slot == kNormalSlot ? flat : slot == kEmissiveSlot ? black : white;
    DecodedImage image;
    image.width = image.height = 1;
    image.channels = 4;
    image.bytesPerChannel = 4;  // floats: 0.5 exactly
    image.pixels.reset(new std::uint8_t[sizeof white]);
    std::memcpy(image.pixels.get(), value, sizeof white);
    std::string ignored;
    standIns[slot] = makeTexture(image, SamplerModes(), &ignored);
    return standIns[slot];
}

// The largest anisotropy the driver offers, up to 16; 1 when it offers none. And 1 on
// llvmpipe, whose anisotropic filter (Mesa 22) samples a magnified texture too, and there
// draws rings round the texel centres in place of the blend between them.
float anisotropy() {
    static const float value = [] {
        const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        if (renderer != nullptr && std::strncmp(renderer, "llvmpipe", 8) == 0) return 1.0f;
        if (!epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic") &&
            !epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic")) {
            return 1.0f;
        }
        GLfloat offered = 1;
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY, &offered);
        return std::min(offered, 16.0f);
    }();
    return value;
}

// A texture into the table, its file's status taken now; its index.
int addTexture(const std::string& file, const SamplerModes& modes, GLuint name) {
    table.push_back({file, modes, name, file.empty() ? FileStamp() : stampOf(file)});
    return static_cast<int>(table.size() - 1);
}

// A texture file's decode after a save, under way in the background, and what it came to.
struct TextureReload {
    std::string file;
    DecodedImage image;
    bool decoded = false;
    std::string whyNot;
    BackgroundImport import;  // last, so that it ends first
};
std::vector<std::unique_ptr<TextureReload>> textureReloads;

// Every file the table's textures come from, once, watched for saves: a save starts the
// decodes again, in the background.
void watchTextureFiles() {
    std::vector<std::string> files;
    for (const Texture& t : table) {
        if (!t.file.empty() && std::find(files.begin(), files.end(), t.file) == files.end())
            files.push_back(t.file);
    }
    watchFiles(WatchGroup::textures, files, startTextureReloads);
}

// --texture's textures of other names on their units.
void bindCommandLineUnits() {
    for (const Bound& b : bound) {
        if (b.slot < 0) glBindTextureUnit(b.unit, table[b.texture].name);
    }
}

void deleteTexture(GLuint name) {
    if (name != 0) glDeleteTextures(1, &name);
}

// The location of the program's active sampler2D of that name, or -1.
GLint activeSampler(const std::string& name) {
    const std::vector<ActiveUniform>& active = activeUniforms();
    const bool sampler = std::any_of(active.begin(), active.end(), [&](const ActiveUniform& u) {
        return u.name == name && u.type == GL_SAMPLER_2D;
    });
    return sampler ? glGetUniformLocation(shaderProgram, name.c_str()) : -1;
}

// --texture's texture for a name that is none of the viewer's own samplers, or null.
const Texture* commandLineTexture(const std::string& name) {
    for (const Bound& b : bound) {
        if (b.slot < 0 && b.setting.name == name) return &table[b.texture];
    }
    return nullptr;
}

// iChannelResolution, where the program has it: each channel's width, height and 1, the
// stand-in's 1 x 1 for a channel without an image.
void sendChannelResolutions() {
    if (uniforms.iChannelResolution < 0) return;
    GLfloat sides[3 * kSiteChannelCount];
    GLfloat* side = sides;
    for (const char* name : kSiteChannelNames) {
        const Texture* t = commandLineTexture(name);
        *side++ = t != nullptr ? static_cast<GLfloat>(t->width) : 1.0f;
        *side++ = t != nullptr ? static_cast<GLfloat>(t->height) : 1.0f;
        *side++ = 1.0f;
    }
    glUniform3fv(uniforms.iChannelResolution, kSiteChannelCount, sides);
}

// A program built with the shader sites' prelude: the channels no --texture binds read a
// black stand-in on the spare unit, and iChannelResolution gives the channels' sizes.
void connectChannels() {
    bool standInBound = false;
    for (const char* name : kSiteChannelNames) {
        if (commandLineTexture(name) != nullptr || spareUnit >= kTextureUnits) continue;
        const GLint location = activeSampler(name);
        if (location < 0) continue;
        if (!standInBound) glBindTextureUnit(spareUnit, standIn(kEmissiveSlot));
        standInBound = true;
        glUniform1i(location, static_cast<GLint>(spareUnit));
    }
    sendChannelResolutions();
}

}  // namespace

GLuint makeTexture(const DecodedImage& image, const SamplerModes& modes, std::string* whyNot) {
    while (glGetError() != GL_NO_ERROR) {
        // earlier errors are not this upload's
    }
    const std::uint32_t depth = image.bytesPerChannel;
    const GLenum internalFormat = depth == 1 ? GL_RGBA8 : depth == 2 ? GL_RGBA16 : GL_RGBA16F;
    const GLenum type = depth == 1 ? GL_UNSIGNED_BYTE : depth == 2 ? GL_UNSIGNED_SHORT : GL_FLOAT;
    const GLenum formats[4] = {GL_RED, GL_RG, GL_RGB, GL_RGBA};
    const auto width = static_cast<GLsizei>(image.width);
    const auto height = static_cast<GLsizei>(image.height);
    // A full chain: down to 1 x 1.
    GLsizei levels = 1;
    while ((std::max(width, height) >> levels) > 0) ++levels;

    GLuint texture = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &texture);
    glTextureStorage2D(texture, levels, internalFormat, width, height);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);  // rows of any length, without padding
    glTextureSubImage2D(texture, 0, 0, 0, width, height, formats[image.channels - 1], type,
                        image.pixels.get());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (image.channels <= 2) {
        // Gray, and gray with alpha, as their colour in all three channels.
        const GLint gray[4] = {GL_RED, GL_RED, GL_RED, image.channels == 2 ? GL_GREEN : GL_ONE};
        glTextureParameteriv(texture, GL_TEXTURE_SWIZZLE_RGBA, gray);
    }
    glGenerateTextureMipmap(texture);
    const auto mode = [](std::uint32_t given, GLenum own) {
        return static_cast<GLint>(given != 0 ? given : own);
    };
    const GLint minFilter = mode(modes.minFilter, GL_LINEAR_MIPMAP_LINEAR);
    glTextureParameteri(texture, GL_TEXTURE_MIN_FILTER, minFilter);
    glTextureParameteri(texture, GL_TEXTURE_MAG_FILTER, mode(modes.magFilter, GL_LINEAR));
    glTextureParameteri(texture, GL_TEXTURE_WRAP_S, mode(modes.wrapS, GL_REPEAT));
    glTextureParameteri(texture, GL_TEXTURE_WRAP_T, mode(modes.wrapT, GL_REPEAT));
    // Anisotropy goes with trilinear filtering; a sampler that asks for less keeps to it.
    if (minFilter == GL_LINEAR_MIPMAP_LINEAR && anisotropy() > 1) {
        glTextureParameterf(texture, GL_TEXTURE_MAX_ANISOTROPY, anisotropy());
    }
    if (const GLenum error = glGetError(); error != GL_NO_ERROR) {
        glDeleteTextures(1, &texture);
        *whyNot = error == GL_OUT_OF_MEMORY
                      ? "OpenGL has no memory for it"
                      : "OpenGL cannot store it (error " + std::to_string(error) + ")";
        return 0;
    }
    return texture;
}

void useMaterial(const MaterialBinding& material) {
    for (int slot = 0; slot < kTextureSlotCount; ++slot) {
        if (uniforms.*kSlotLocations[slot] < 0) continue;
        const int index = slotOverride[slot] >= 0 ? slotOverride[slot] : material.textures[slot];
        const GLuint texture = index >= 0 ? table[index].name : 0;
        glBindTextureUnit(static_cast<GLuint>(slot), texture != 0 ? texture : standIn(slot));
    }
    if (uniforms.matMetal >= 0) {
        glUniform1f(uniforms.matMetal,
                    factorValues.metalGiven ? factorValues.metal : material.metal);
    }
    if (uniforms.matRough >= 0) {
        glUniform1f(uniforms.matRough,
                    factorValues.roughGiven ? factorValues.rough : material.rough);
    }
    if (uniforms.matEmit >= 0) {
        glUniform3fv(uniforms.matEmit, 1,
                     factorValues.emitGiven ? factorValues.emit : material.emit);
    }
}

const MaterialBinding& wallMaterial() {
    static const MaterialBinding walls;
    return walls;
}

std::vector<MaterialBinding> useModelTextures(const ModelMesh& mesh, const std::string& modelFile) {
    dropModelTextures();
    // One texture for each of the mesh's textures and sampling modes.
    struct Made {
        std::int32_t texture;
        SamplerModes modes;
        int index;
        std::string whyNot;  // when it has no image
    };
    std::vector<Made> made;
    std::vector<std::pair<std::int32_t, int>> said;  // (texture, slot) already warned of
    std::vector<MaterialBinding> bindings(mesh.materialCount);
    for (std::size_t m = 0; m < mesh.materialCount; ++m) {
        const ModelMaterial& material = mesh.materials[m];
        MaterialBinding& binding = bindings[m];
        binding.metal = material.metallic;
        binding.rough = material.roughness;
        std::copy(material.emissive, material.emissive + 3, binding.emit);
        for (int slot = 0; slot < kTextureSlotCount; ++slot) {
            const MaterialSlot& s = material.slots[slot];
            if (s.texture < 0) continue;
            const auto same = std::find_if(made.begin(), made.end(), [&](const Made& d) {
                return d.texture == s.texture && d.modes == s.modes;
            });
            const ModelTexture& source = mesh.textures[static_cast<std::size_t>(s.texture)];
            std::string whyNot = source.whyNot;
            if (same != made.end()) {
                binding.textures[slot] = same->index;
                whyNot = same->whyNot;
            } else {
                GLuint name = 0;
                if (source.image.pixels != nullptr)
                    name = makeTexture(source.image, s.modes, &whyNot);
                const bool embedded = isEmbeddedTexture(source.name);
                binding.textures[slot] =
                    addTexture(embedded ? "" : texturePath(modelFile, source.name), s.modes, name);
                made.push_back({s.texture, s.modes, binding.textures[slot], whyNot});
            }
            const bool warned =
                std::find(said.begin(), said.end(), std::make_pair(s.texture, slot)) != said.end();
            if (table[binding.textures[slot]].name != 0 || slotOverride[slot] >= 0 || warned)
                continue;
            said.emplace_back(s.texture, slot);
            const std::string what = isEmbeddedTexture(source.name)
                                         ? "embedded texture " + source.name.substr(1)
                                         : "texture '" + source.name + "'";
            say("warning: %s: %s cannot be loaded (%s); %s shows its stand-in", modelFile.c_str(),
                what.c_str(), whyNot.c_str(), kSamplerNames[slot]);
        }
    }
    watchTextureFiles();
    return bindings;
}

void dropModelTextures() {
    for (std::size_t t = commandLineCount; t < table.size(); ++t) deleteTexture(table[t].name);
    table.resize(commandLineCount);
    watchTextureFiles();
}

bool startCommandLineTextures(const std::vector<TextureSetting>& settings,
                              const ImportLimits& limits) {
    decodeLimits = limits;
    for (const Texture& t : table) deleteTexture(t.name);
    table.clear();
    commandLineCount = 0;
    std::fill(std::begin(slotOverride), std::end(slotOverride), -1);
    bound.clear();
    decoders.clear();
    GLuint nextUnit = kTextureSlotCount;
    spareUnit = nextUnit;
    for (const TextureSetting& setting : settings) {
        int slot = -1;
        for (int s = 0; s < kTextureSlotCount; ++s) {
            if (setting.name == kSamplerNames[s]) slot = s;
        }
        bound.push_back({setting, -1, slot, slot >= 0 ? 0 : nextUnit});
        if (slot < 0) ++nextUnit;
        spareUnit = nextUnit;
        decoders.emplace_back();
        std::string why;
        // Its status before the decoder reads it, so that a save meanwhile counts.
        const FileStamp stamp = stampOf(setting.file);
        if (!startImageDecoder(setting.file, limits, &decoders.back(), &why)) {
            say("%s: cannot be loaded (%s)", setting.file.c_str(), why.c_str());
            return false;
        }
        table.push_back({setting.file, SamplerModes(), 0, stamp});
        bound.back().texture = static_cast<int>(table.size() - 1);
    }
    commandLineCount = table.size();
    return true;
}

bool finishCommandLineTextures() {
    bool loaded = true;
    for (std::size_t i = 0; i < bound.size(); ++i) {
        DecodedImage image;
        std::string why;
        Texture& texture = table[bound[i].texture];
        if (loaded && finishImageDecoder(&decoders[i], &image, &why)) {
            texture.name = makeTexture(image, texture.modes, &why);
            texture.width = image.width;
            texture.height = image.height;
        } else if (loaded) {
            texture.name = 0;
        } else {
            // An earlier file failed: the rest are not waited for.
            finishImageDecoder(&decoders[i], &image, &why);
            continue;
        }
        if (texture.name == 0) {
            say("%s: cannot be loaded (%s)", texture.file.c_str(), why.c_str());
            loaded = false;
        }
        if (bound[i].slot >= 0) slotOverride[bound[i].slot] = bound[i].texture;
        if (bound[i].slot < 0 && bound[i].unit >= kTextureUnits) {
            say("warning: --texture '%s': no texture unit is left for it",
                bound[i].setting.name.c_str());
        }
    }
    decoders.clear();
    if (!loaded) return false;
    bound.erase(
        std::remove_if(bound.begin(), bound.end(),
                       [](const Bound& b) { return b.slot < 0 && b.unit >= kTextureUnits; }),
        bound.end());
    bindCommandLineUnits();
    sendChannelResolutions();  // the program was connected before the images were in
    watchTextureFiles();
    return true;
}

void connectTextures() {
    for (int slot = 0; slot < kTextureSlotCount; ++slot) {
        if (uniforms.*kSlotLocations[slot] >= 0) glUniform1i(uniforms.*kSlotLocations[slot], slot);
    }
    for (const Bound& b : bound) {
        if (b.slot >= 0) continue;
        const GLint location = activeSampler(b.setting.name);
        if (location >= 0) glUniform1i(location, static_cast<GLint>(b.unit));
    }
    if (builtWithSitePrelude(shaderProgram)) connectChannels();
}

void setTextureReloadListener(void (*listener)()) { reloadListener = listener; }

void startTextureReloads() {
    std::vector<std::string> done;
    for (Texture& changed : table) {
        if (changed.file.empty() || std::find(done.begin(), done.end(), changed.file) != done.end())
            continue;
        const FileStamp now = stampOf(changed.file);
        if (now == changed.stamp) continue;
        const std::string file = changed.file;  // the table may not move, but keep a copy
        done.push_back(file);
        for (Texture& t : table) {
            if (t.file == file) t.stamp = now;  // said once, whatever comes of it
        }
        // A newer save takes the place of a decode still under way.
        textureReloads.erase(std::remove_if(textureReloads.begin(), textureReloads.end(),
                                            [&](const std::unique_ptr<TextureReload>& r) {
                                                return r->file == file;
                                            }),
                             textureReloads.end());
        ImporterChild child;
        std::string why;
        if (!startImageDecoder(file, decodeLimits, &child, &why)) {
            say("%s: cannot be loaded (%s)", file.c_str(), why.c_str());
            continue;
        }
        textureReloads.push_back(std::make_unique<TextureReload>());
        TextureReload* r = textureReloads.back().get();
        r->file = file;
        r->import.start(
            child,
            [r](ImporterChild* c) { r->decoded = finishImageDecoder(c, &r->image, &r->whyNot); },
            wakeFrameLoop);
    }
}

namespace {

// The decodes that are done, their textures made: true when one took a new image.
bool finishDoneReloads() {
    bool any = false;
    for (auto it = textureReloads.begin(); it != textureReloads.end();) {
        TextureReload& r = **it;
        if (!r.import.finished()) {
            ++it;
            continue;
        }
        r.import.wait();
        bool replaced = r.decoded;
        std::string why = r.whyNot;
        for (Texture& t : table) {
            if (t.file != r.file || !r.decoded) continue;
            const GLuint name = makeTexture(r.image, t.modes, &why);
            if (name == 0) {
                replaced = false;
                continue;
            }
            deleteTexture(t.name);
            t.name = name;
            t.width = r.image.width;
            t.height = r.image.height;
        }
        if (replaced) {
            bindCommandLineUnits();
            forEveryProgram(sendChannelResolutions);  // the new image's size
            any = true;
            say("%s: texture reloaded", r.file.c_str());
        } else {
            say("%s: cannot be loaded (%s)", r.file.c_str(), why.c_str());
        }
        it = textureReloads.erase(it);
    }
    return any;
}

}  // namespace

bool finishTextureReloads() {
    const bool any = finishDoneReloads();
    if (any && reloadListener != nullptr) reloadListener();
    return any;
}

bool reloadChangedTextures() {
    startTextureReloads();
    for (const std::unique_ptr<TextureReload>& r : textureReloads) r->import.wait();
    return finishDoneReloads();
}

void cancelTextureReloads() { textureReloads.clear(); }

void forgetTextures() {
    table.clear();
    commandLineCount = 0;
    bound.clear();
    spareUnit = kTextureSlotCount;
    std::fill(std::begin(slotOverride), std::end(slotOverride), -1);
    std::fill(std::begin(standIns), std::end(standIns), 0u);
}

std::string textureOrigin(GLuint name) {
    if (name == 0) return {};
    for (const Texture& t : table) {
        if (t.name == name) return t.file.empty() ? "an image in the model" : t.file;
    }
    for (const GLuint s : standIns) {
        if (s == name) return "a stand-in";
    }
    return {};
}

GLuint loadedTexture(int index) {
    return index >= 0 && static_cast<std::size_t>(index) < table.size() ? table[index].name : 0;
}

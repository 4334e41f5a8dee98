// Textures in OpenGL: images with their mip chains, the stand-ins, what the walls and each
// material bind, the --texture images, and the texture files, watched for saves.
#pragma once

#include "import/import.hpp"
#include "import/model_mesh.hpp"
#include "shading/uniform_settings.hpp"

#include <epoxy/gl.h>

#include <string>
#include <vector>

// An image in a texture of its own: immutable storage (glTextureStorage2D, then
// glTextureSubImage2D), with a full mip chain (glGenerateTextureMipmap). 8-bit images
// become GL_RGBA8, 16-bit ones GL_RGBA16 and floats GL_RGBA16F, sampled as stored (no sRGB
// decoding); gray reads as (g, g, g, a). Sampled trilinearly, with the largest anisotropy
// the driver offers up to 16, and repeated; the modes a glTF sampler gives win. 0, with
// the reason, when OpenGL cannot hold it.
GLuint makeTexture(const DecodedImage& image, const SamplerModes& modes, std::string* whyNot);

// What one draw binds: the texture of each slot (an index of loadedTexture's, or -1 for
// none: the slot's stand-in), and the material's factors.
struct MaterialBinding {
    int textures[kTextureSlotCount] = {-1, -1, -1, -1, -1, -1};
    GLfloat metal = 0, rough = 1, emit[3] = {0, 0, 0};
};

// Before a draw: binds each slot whose sampler the program has (uniforms.diffMap and the
// rest) to its texture unit (TextureSlot's number): --texture's image for that name, else
// the material's, else the slot's 1 x 1 stand-in (white, and (0.5, 0.5, 1) for norm_map,
// black for emit_map). Then sends mat_metal, mat_rough and mat_emit where the program has
// them: --set's values, else the material's. A program without them costs no call.
void useMaterial(const MaterialBinding& material);

// The walls' binding: every slot its stand-in, and the factors a material without any has.
const MaterialBinding& wallMaterial();

// The model's textures, in place of the last model's: each material slot's texture made
// (once for each texture and sampling mode) from the mesh's images, and its file watched
// like the shaders (embedded images are the model's file's). One binding a material, in the
// mesh's order. A texture without an image leaves its slot to the stand-in and says so:
//   mirrowen: warning: MODEL: texture 'NAME' cannot be loaded (reason); diff_map shows its
//   stand-in
// ("embedded texture N" for the model's own image number N).
std::vector<MaterialBinding> useModelTextures(const ModelMesh& mesh, const std::string& modelFile);

// Deletes the model's textures; the command line's stay.
void dropModelTextures();

// --texture: starts decoding each file in a child process (import/import.hpp, under the
// import limits, which later decodes use too), before the window opens. False, having
// said why, when a decoder cannot be started:
//   mirrowen: FILE: cannot be loaded (reason)
bool startCommandLineTextures(const std::vector<TextureSetting>& settings,
                              const ImportLimits& limits);

// With the context current: waits for those decodes and makes their textures, bound from
// then on to the uniforms named (the viewer's own samplers in every draw, any other on a
// texture unit of its own, 6 and up). False, having said why as above, when a file cannot
// be loaded. The files are watched from then on.
bool finishCommandLineTextures();

// After each build, with the program current: points each sampler uniform the program has
// at its texture unit (glUniform1i), the viewer's own and --texture's. In a program built
// with the shader sites' prelude (shading/shader_sites.hpp), a channel iChannel0 to
// iChannel3 that no --texture binds reads a black 1 x 1 stand-in on the unit after
// --texture's, and iChannelResolution gets each channel's width, height and 1 (1 x 1 for
// the stand-in), sent again when a texture file's save changes its image.
void connectTextures();

// The watcher's call after a save of a texture file: each file whose status changed since
// it was last decoded is decoded again in the background (import/background_import.hpp),
// while the frame loop goes on; a decode still under way for that file is ended first, its
// decoder killed and reaped.
void startTextureReloads();

// The frame loop's call between frames: the decodes that are done. The textures made from
// a file take its new image; a file that cannot be decoded keeps the last good image and
// says why, once:
//   mirrowen: FILE: cannot be loaded (reason)
// and a good one says
//   mirrowen: FILE: texture reloaded
// True when a texture took a new image; the listener (the frame request) is then called.
bool finishTextureReloads();
void setTextureReloadListener(void (*listener)());

// startTextureReloads, then waits for those decodes and finishes them (without the
// listener): true when a texture took a new image.
bool reloadChangedTextures();

// Ends the decodes under way, their decoders killed and reaped, without a word: at exit.
void cancelTextureReloads();

// Where the texture named `name` got its image, for the panel: its file, "an image in the
// model", "a stand-in", or empty for a texture none of these made.
std::string textureOrigin(GLuint name);

// The texture the table holds at an index of MaterialBinding's (0 for none), for the tests.
GLuint loadedTexture(int index);

// Forgets every texture without a call: for a new context, in which those of the last are
// gone (the tests open one for each suite).
void forgetTextures();

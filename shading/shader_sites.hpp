// Fragment shaders written for the usual shader sites (mainImage, iTime, iResolution, ...):
// telling them apart, the prelude that lets them build as they are, and its uniforms.
#pragma once

#include <epoxy/gl.h>

#include <string>
#include <string_view>
#include <vector>

struct ActiveUniform;
struct AssembledSource;

// Whether a fragment source is written for the shader sites: at file scope it defines
// (with a body, not only a prototype) a function mainImage(out vec4, in vec2), and it
// declares no function main. Comments and preprocessor lines (with their continuations)
// are skipped; qualifiers of precision, "in" and "const" may stand in the parameters, and
// their names may be anything. "mainImage2" or a mainImage inside a comment is no match.
bool isShaderSiteSource(std::string_view source);
// The same for a main file and the files it includes (AssembledSource::texts): mainImage is
// defined in one of them, and none declares main.
bool isShaderSiteSource(const std::vector<std::string>& texts);

// Whether the file, with the files it includes, reads as such a source; where an include
// fails, whether the file alone does; false when it cannot be read (its build will say why).
bool isShaderSiteFile(const std::string& path);

// The version a shader-site source without a #version line is built as: 450, for
// assembleShaderSource; 0 for any other source.
int shaderSiteVersion(const std::vector<std::string>& texts);

// Where a fragment stage (its main file and the files it includes) is written for the
// shader sites, builds it as it is: adds the prelude under a source-string number of its own
// (addOwnText), so that its errors name no file of the user's and the user's lines keep
// their numbers:
//   - "#version 450 core" when the main file has no #version line;
//   - after the #version line, the uniforms of the table in shader_sites.cpp;
//   - after everything, a main that calls mainImage(colour, gl_FragCoord.xy) with the one
//     output, so that the user's mainImage needs no prototype.
// False, with nothing added, for any other source.
bool addShaderSitePrelude(AssembledSource* source);

// After each successful build: whether `program` was built with the prelude; and false
// for a program deleted. Only such a program is sent the site's uniforms.
void noteSitePrelude(GLuint program, bool prelude);
bool builtWithSitePrelude(GLuint program);

// The sampler uniforms of the site's channels, iChannel0 to iChannel3: --texture gives
// each its image, and a black 1 x 1 stand-in serves one without (scene/textures.hpp).
constexpr int kSiteChannelCount = 4;
extern const char* const kSiteChannelNames[kSiteChannelCount];

// With shaderProgram current, after its active uniforms are listed: looks the site's
// uniforms up (uniforms.iResolution and the rest) where the program was built with the
// prelude and uses them; -1 otherwise, without a call.
void lookUpSiteUniforms(const std::vector<ActiveUniform>& active);

// What the site's uniform `name` follows ("the clock (--time holds it)", ...), when the
// current program was built with the prelude and the name is one of them; else null.
const char* siteUniformFollows(std::string_view name);

// Sends iDate, when the program has it: the local year, month (0 to 11), day of the month
// (1 to 31) and seconds since midnight, from the system's clock now.
void sendSiteDate();

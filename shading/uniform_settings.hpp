// Uniform values from the command line (--set), and what each build is told of its uniforms.
#pragma once

#include <string>
#include <vector>

// One --set NAME=VALUES: 1 to 4 finite numbers. Which of them are sent, and how, the
// uniform's type in each program decides.
struct UniformSetting {
    std::string name;
    std::string text;  // VALUES as given, for the messages
    int count = 0;
    float values[4] = {};
    // Each number written as a whole number that an int holds, and those numbers.
    bool integral = false;
    int integers[4] = {};
};

// The settings each build gets from now on, in the order given; a name given twice keeps
// its last value.
void useUniformSettings(std::vector<UniformSetting> fromCommandLine);

// One --texture NAME=FILE: the image in FILE for the sampler uniform NAME.
struct TextureSetting {
    std::string name;
    std::string file;
};

// The --texture names each build is told about from now on (scene/textures.hpp binds their
// images), one for each name: a uniform they name counts as set.
void useTextureSettings(std::vector<TextureSetting> fromCommandLine);

// With a newly built program current as shaderProgram and its uniforms looked up, before
// the viewer sends its own values: the light and material values go back to the viewer's
// own, then each setting for one of them whose type and count fit the program takes its
// place there (only where the viewer sends them: not on the canvas, whose program gets
// them as any other setting). After a successful build (program not 0) it also writes one
// stderr line for each uniform of the program that neither the viewer (in the current
// mode, the shader sites' uniforms of a program built with their prelude included) nor a
// setting sets (array, struct and block members under their name up to the first '[' or
// '.'; built-in "gl_" names aside), a sampler2D with a hint:
//   mirrowen: warning: uniform 'NAME' is never set; it stays 0
//   mirrowen: warning: uniform 'NAME' is never set; it stays 0 (give it an image with
//   --texture NAME=FILE)
// then for each setting that the program lacks, or whose value does not fit:
//   mirrowen: warning: --set 'NAME': no such active uniform
//   mirrowen: warning: --set 'NAME': uniform 'NAME' is a vec3, which takes 3 numbers, ...
//   mirrowen: warning: --set 'iTime': uniform 'iTime' follows the clock (--time holds
//   it); '2' is not sent
// then for each --texture that the program lacks, or that is no sampler2D:
//   mirrowen: warning: --texture 'NAME': no such active uniform
//   mirrowen: warning: --texture 'NAME': uniform 'NAME' is a vec3, not a sampler2D; ...
// Uses the program's active uniforms as lookUpUniforms listed them.
void applyUniformSettings();

// A value given while the viewer runs (the panel's), as --set gives one: it takes the place
// of a setting of the same name, or joins the settings, and holds for this program at once
// (the light and material values in the viewer's place, sent) and for every later build,
// as the command line's do. Says nothing: a value that does not fit is not sent.
void editUniformSetting(const UniformSetting& setting);

// The settings in force: the command line's, with the edits made since.
const std::vector<UniformSetting>& uniformSettings();

// The components --set gives a uniform of this type: 1 to 4 for float to vec4, 1 for int;
// 0 for a type it does not set.
int settableComponents(unsigned type);

// The GLSL name of a uniform type ("vec3", "sampler2D"), or null for one not named here.
const char* glslTypeName(unsigned type);

// After the viewer's own values: sends each setting that applyUniformSettings found to fit
// and did not put in the viewer's place, as the program's type of that uniform asks
// (glUniform1fv to glUniform4fv for float to vec4, glUniform1i for int).
void sendUniformSettings();

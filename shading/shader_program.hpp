// Builds one linked OpenGL program from a list of shader source files.
#pragma once

#include "shading/shader_source.hpp"

#include <epoxy/gl.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The current shader program; 0 when no build has succeeded yet. A reload replaces it.
extern GLuint shaderProgram;

// One entry of the stage list handed to buildShaderProgram. The list ends with an entry
// whose type is GL_NONE.
struct ShaderStage {
    GLenum type;       // GL_VERTEX_SHADER, GL_FRAGMENT_SHADER, or GL_NONE to end the list
    const char* file;  // path of the source file
    GLuint shader;     // out: the shader object made for this entry, 0 after a failure
    // A shader of the viewer's own that goes with any fragment shader (its default and its
    // canvas's vertex shaders): built at the fragment shader's version where that is a GLSL
    // ES one, since GLSL ES links only stages of one version. Its #version line is its first.
    bool fragmentsVersion = false;
};

// Reads every stage's file in list order, compiles and attaches each, then links. Returns
// the program id, or 0 on any failure (a null list, a file that cannot be read, a compile or
// link error); after a failure the program and every shader of the list have been deleted
// and every `shader` field is 0. Once startShaderCompiler has run, the sources are built
// first by the shader compiler, in a process of its own under its limits
// (shading/compile_check.hpp), and only a program that built there is built here. Each
// failure writes one block to stderr: its first line is one of
//   mirrowen: <file>: cannot be read (<reason>)
//   mirrowen: <file>: does not compile
//   mirrowen: the shaders do not link
//   mirrowen: <file>: does not compile (<why the shader compiler gave no answer>)
//   mirrowen: the shaders do not link (<why the shader compiler gave no answer>)
// and the driver's info log follows the second and third. A fragment stage written for the
// shader sites is built with their prelude (shading/shader_sites.hpp), and the program is
// noted as such (builtWithSitePrelude). A stage that compiles, or a
// program that links, with a log holding more than white space writes that log too, after
//   mirrowen: <file>: compiles with warnings
//   mirrowen: the shaders link with warnings
// A log shows at most its first 50 lines, then "mirrowen: … and N more lines", each control
// character in it written out as \x1b is (a tab stays a tab). Each file's `#include`s are
// expanded (shading/shader_source.hpp), and each log line that names a line of a file is
// written in editors' form, "PATH:LINE:COLUMN: error: MESSAGE"; an include that fails is
// a stage that does not compile, its one line naming the `#include` line.
GLuint buildShaderProgram(ShaderStage* stages);

// buildShaderProgram in two steps, for a caller that must not wait for the shader
// compiler: begin reads the files and sends their sources, finish waits for the answer and
// builds. False from begin when the build failed already (the first file cannot be read;
// said). The list must stay as it is until finish. One build at a time: a build begun
// while another is under way drops that one, whose finish then gives 0 and says nothing.
bool beginShaderProgramBuild(ShaderStage* stages);
// Waits at most `seconds` (0: only looks) for the shader compiler to answer the build
// begun; true once finishShaderProgramBuild would not wait.
bool shaderProgramBuildAnswered(double seconds);
// The program, or 0, as buildShaderProgram returns it.
GLuint finishShaderProgramBuild(ShaderStage* stages);
// Drops the build begun: the shader compiler stops work on it, and nothing is said.
void abandonShaderProgramBuild();

// A head start on a build that waits for its files to settle: begins the build as
// beginShaderProgramBuild does and finishes it when the shader compiler answers within
// `seconds`, but keeps the program aside and holds back all the build says (the shader
// compiler's own notice that it cannot check builds, once a run, is said when found). The next
// beginShaderProgramBuild whose stages read exactly the same sources (every file and every
// text alike) takes this build as it stands, with no second check or compile: what this
// build held back is said then, and its finish gives the program; the wait it had counts,
// so shaderProgramBuildAnswered then only looks. Any other build begun, or a finish without
// a begin that took it, drops it and its program. Nothing is built ahead when the first
// file cannot be read, while a build begun the usual way is under way, or while one made
// ahead waits for its answer; one made ahead from the same sources is kept as it is.
void buildShaderProgramAhead(ShaderStage* stages, double seconds);

// The files the last build begun included, or looked for to include, beyond its stages' own:
// a save of one, or the creation of one that was missing, changes what it builds.
const std::vector<std::string>& includedFilesOfLastBuild();

// The sources, stage by stage, of the last program that built: its files and their texts
// (the strings the driver compiled are not kept).
const std::vector<AssembledSource>& sourcesOfLastProgramBuilt();
// How many programs have built so far: it changes with sourcesOfLastProgramBuilt.
std::uint64_t programsBuilt();

// The whole file as bytes, read in binary mode. Nothing when the file cannot be opened, is
// not a regular file, is larger than 16 MiB, holds a NUL byte, cannot be allocated or
// reading it fails; then *whyNot, if given, says why: in the system's words ("No such file
// or directory", "Is a directory"), or "not a regular file" for a FIFO or a device, "it is
// larger than 16 MiB", "a NUL byte on line 12". A FIFO does not block: the file is opened
// without waiting and its type checked before anything is read.
std::optional<std::string> readShaderSource(const char* path, std::string* whyNot = nullptr);

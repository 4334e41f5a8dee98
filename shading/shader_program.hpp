// Builds one linked OpenGL program from a list of shader source files.
#pragma once

#include <epoxy/gl.h>

#include <memory>

// The current shader program; 0 when no build has succeeded yet. A reload replaces it.
extern GLuint shaderProgram;

// One entry of the stage list handed to buildShaderProgram. The list ends with an entry
// whose type is GL_NONE.
struct ShaderStage {
    GLenum type;       // GL_VERTEX_SHADER, GL_FRAGMENT_SHADER, or GL_NONE to end the list
    const char* file;  // path of the source file
    GLuint shader;     // out: the shader object made for this entry, 0 after a failure
};

// Reads, compiles and attaches every stage in list order, then links. Returns the program
// id, or 0 on any failure (a null list, a file that cannot be read, a compile or link error);
// after a failure the program and every shader of the list have been deleted and every
// `shader` field is 0. Each failure writes one block to stderr: its first line is one of
//   mirrowen: <file>: cannot be read (<reason>)
//   mirrowen: <file>: does not compile
//   mirrowen: the shaders do not link
// and the driver's info log follows the last two verbatim. A stage that compiles, or a
// program that links, with a log holding more than white space writes that log too, after
//   mirrowen: <file>: compiles with warnings
//   mirrowen: the shaders link with warnings
GLuint buildShaderProgram(ShaderStage* stages);

// The whole file as bytes, read in binary mode and followed by a terminating 0. Null when
// the file cannot be opened, is not a regular file, cannot be allocated or reading it fails;
// then *whyNot, if given, says why in the system's words ("No such file or directory",
// "Is a directory", "not a regular file" for a FIFO or a device). A FIFO does not block:
// the file is opened without waiting and its type checked before anything is read.
std::unique_ptr<char[]> readShaderSource(const char* path, const char** whyNot = nullptr);

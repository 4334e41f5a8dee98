// Builds one linked OpenGL program from a list of shader source files.
#pragma once

#include <epoxy/gl.h>

#include <memory>

// One entry of the stage list handed to buildShaderProgram. The list ends with an entry
// whose type is GL_NONE.
struct ShaderStage {
    GLenum type;       // GL_VERTEX_SHADER, GL_FRAGMENT_SHADER, or GL_NONE to end the list
    const char* file;  // path of the source file
    GLuint shader;     // out: the shader object made for this entry, 0 after a failure
};

// Reads, compiles and attaches every stage in list order, then links. Returns the program
// id, or 0 on any failure (a null list, a file that cannot be read, a compile or link error);
// after a failure every shader of the list has been deleted and every `shader` field is 0.
// Nothing is printed: the logs are never fetched.
GLuint buildShaderProgram(ShaderStage* stages);

// The whole file as bytes, read in binary mode and followed by a terminating 0. Null when
// the file cannot be opened, is not a regular file (a directory), its length cannot be
// taken or allocated, or reading it fails.
std::unique_ptr<char[]> readShaderSource(const char* path);

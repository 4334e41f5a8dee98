// Reads shader sources whole, compiles them and links them into one program, silently.
#include "shading/shader_program.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <new>

namespace {

// Deletes the shader of every entry up to the terminator and resets its field to 0.
// Entries not reached yet hold 0, which glDeleteShader ignores.
void deleteStageShaders(ShaderStage* stages) {
    for (ShaderStage* entry = stages; entry->type != GL_NONE; ++entry) {
        glDeleteShader(entry->shader);
        entry->shader = 0;
    }
}

GLuint failBuild(ShaderStage* stages) {
    deleteStageShaders(stages);
    return 0;
}

}  // namespace

std::unique_ptr<char[]> readShaderSource(const char* path) {
    // Binary mode: the bytes reach the compiler exactly as they stand, line ends included.
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        return nullptr;
    }
    std::unique_ptr<char[]> buffer;
    // Only a regular file has a length to take. A directory opens on Linux too, and its
    // "length" can come back as LONG_MAX, an allocation bound to fail.
    struct stat status;
    const bool regular = fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode);
    long length = -1;
    if (regular && std::fseek(file, 0, SEEK_END) == 0) {
        length = std::ftell(file);
    }
    // The allocation can still fail for a huge file, and a read error catches whatever is
    // left: either gives null, as a file that cannot be opened does.
    if (length >= 0 && std::fseek(file, 0, SEEK_SET) == 0) {
        const std::size_t size = static_cast<std::size_t>(length);
        buffer.reset(new (std::nothrow) char[size + 1]);
        if (buffer) {
            // The file may have shrunk since the length was taken: end the text after the
            // bytes actually read.
            const std::size_t got = std::fread(buffer.get(), 1, size, file);
            if (std::ferror(file)) {
                buffer.reset();
            } else {
                buffer[got] = '\0';
            }
        }
    }
    std::fclose(file);
    return buffer;
}

GLuint buildShaderProgram(ShaderStage* stages) {
    if (stages == nullptr) {
        return 0;
    }
    const GLuint program = glCreateProgram();
    for (ShaderStage* entry = stages; entry->type != GL_NONE; ++entry) {
        entry->shader = glCreateShader(entry->type);
        std::unique_ptr<char[]> source = readShaderSource(entry->file);
        if (!source) {
            return failBuild(stages);
        }
        const GLchar* text = source.get();
        glShaderSource(entry->shader, 1, &text, nullptr);  // OpenGL keeps its own copy
        source.reset();
        glCompileShader(entry->shader);
        GLint compiled = GL_FALSE;
        glGetShaderiv(entry->shader, GL_COMPILE_STATUS, &compiled);
        if (compiled == GL_FALSE) {
            return failBuild(stages);
        }
        glAttachShader(program, entry->shader);
    }
    glLinkProgram(program);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked == GL_FALSE) {
        return failBuild(stages);
    }
    return program;
}

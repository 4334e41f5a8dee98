// Reads shader sources whole, compiles them and links them into one program; says why not.
#include "shading/shader_program.hpp"
#include "report/messages.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

GLuint shaderProgram = 0;

namespace {

// The words for a file that exists but is neither a regular file nor a directory; the
// system has no error number of its own for it.
const char* const kNotRegularFile = "not a regular file";

// The `size` bytes of the regular file open as `fd`, then a 0. Null on failure, with the
// reason in *whyNot.
std::unique_ptr<char[]> readWhole(int fd, std::size_t size, const char** whyNot) {
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[size + 1]);
    if (!buffer) {
        *whyNot = std::strerror(ENOMEM);
        return nullptr;
    }
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = read(fd, buffer.get() + got, size - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            *whyNot = std::strerror(errno);
            return nullptr;
        }
        if (n == 0) {
            break;  // the file shrank since its size was taken: end the text there
        }
        got += static_cast<std::size_t>(n);
    }
    buffer[got] = '\0';
    return buffer;
}

// The driver's log of a shader or a program, verbatim; empty when it has none.
template <typename GetParameter, typename GetLog>
std::string infoLog(GLuint object, GetParameter getParameter, GetLog getLog) {
    GLint length = 0;  // counts the terminating 0
    getParameter(object, GL_INFO_LOG_LENGTH, &length);
    if (length <= 1) {
        return {};
    }
    std::string log(static_cast<std::size_t>(length), '\0');
    GLsizei written = 0;
    getLog(object, length, &written, log.data());
    log.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
    return log;
}

// A log to print: one that holds more than white space.
bool saysSomething(const std::string& log) {
    return log.find_first_not_of(" \t\r\n\f\v") != std::string::npos;
}

// The log on stderr, ending with a line end.
void printLog(const std::string& log) { sayVerbatim(log); }

// Deletes the program and the shader of every entry up to the terminator, and resets each
// `shader` field to 0. Entries not reached yet hold 0, which glDeleteShader ignores.
GLuint failBuild(GLuint program, ShaderStage* stages) {
    for (ShaderStage* entry = stages; entry->type != GL_NONE; ++entry) {
        glDeleteShader(entry->shader);
        entry->shader = 0;
    }
    glDeleteProgram(program);
    return 0;
}

}  // namespace

std::unique_ptr<char[]> readShaderSource(const char* path, const char** whyNot) {
    const char* reason = nullptr;
    std::unique_ptr<char[]> source;
    // Without O_NONBLOCK, opening a FIFO waits for a writer; the type check below keeps
    // anything but a regular file from being read. Binary: the bytes reach the compiler
    // exactly as they stand, line ends included.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        reason = std::strerror(errno);
    } else {
        struct stat status;
        if (fstat(fd, &status) != 0) {
            reason = std::strerror(errno);
        } else if (S_ISDIR(status.st_mode)) {
            reason = std::strerror(EISDIR);
        } else if (!S_ISREG(status.st_mode)) {
            reason = kNotRegularFile;
        } else {
            source = readWhole(fd, static_cast<std::size_t>(status.st_size), &reason);
        }
        close(fd);
    }
    if (whyNot != nullptr) {
        *whyNot = reason;
    }
    return source;
}

GLuint buildShaderProgram(ShaderStage* stages) {
    if (stages == nullptr) {
        return 0;
    }
    const GLuint program = glCreateProgram();
    for (ShaderStage* entry = stages; entry->type != GL_NONE; ++entry) {
        entry->shader = glCreateShader(entry->type);
        const char* whyNot = nullptr;
        std::unique_ptr<char[]> source = readShaderSource(entry->file, &whyNot);
        if (!source) {
            say("%s: cannot be read (%s)", entry->file, whyNot);
            return failBuild(program, stages);
        }
        const GLchar* text = source.get();
        glShaderSource(entry->shader, 1, &text, nullptr);  // OpenGL keeps its own copy
        source.reset();
        glCompileShader(entry->shader);
        GLint compiled = GL_FALSE;
        glGetShaderiv(entry->shader, GL_COMPILE_STATUS, &compiled);
        if (compiled == GL_FALSE) {
            say("%s: does not compile", entry->file);
            printLog(infoLog(entry->shader, glGetShaderiv, glGetShaderInfoLog));
            return failBuild(program, stages);
        }
        // Warnings are in the log of a stage that compiles. A source the driver's shader
        // cache has seen before (Mesa's) compiles again with an empty log.
        const std::string log = infoLog(entry->shader, glGetShaderiv, glGetShaderInfoLog);
        if (saysSomething(log)) {
            say("%s: compiles with warnings", entry->file);
            printLog(log);
        }
        glAttachShader(program, entry->shader);
    }
    glLinkProgram(program);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked == GL_FALSE) {
        say("the shaders do not link");
        printLog(infoLog(program, glGetProgramiv, glGetProgramInfoLog));
        return failBuild(program, stages);
    }
    const std::string log = infoLog(program, glGetProgramiv, glGetProgramInfoLog);
    if (saysSomething(log)) {
        say("the shaders link with warnings");
        printLog(log);
    }
    return program;
}

// Recorders put in front of epoxy's OpenGL function pointers, one per entry point.
#include "support/gl_call_log.hpp"

#include "app/app.hpp"

#include <type_traits>

namespace {

// Swaps epoxy's function pointers for static functions that note an entry point's name and then
// call the driver. The one macro list drives both directions: the constructor installs a recorder
// for each listed name and the destructor puts the saved pointers back, so the two cannot drift
// apart. All recorders write through the single pointer `recording`, so logs must not overlap in
// time. A context must be current when a log is made, because the driver's addresses are asked of
// GLFW at that point.
std::vector<std::string>* recording = nullptr;

// The slot's address is part of the type, so entry points with the same signature, such as
// glDeleteBuffers and glDeleteTextures, still get static fields of their own. Left undefined here,
// so a slot that is not a plain function pointer does not compile.
template <auto* Slot, typename Function>
struct Recorder;

// Slot is epoxy's pointer for one entry point. The driver's own function is asked of GLFW:
// what epoxy holds before the first call is a stub that would overwrite the slot.
template <auto* Slot, typename Result, typename... Args>
struct Recorder<Slot, Result (*)(Args...)> {
    static inline const char* name = nullptr;
    static inline Result (*driver)(Args...) = nullptr;
    // What the slot held before, possibly epoxy's stub rather than the driver's function, which is
    // why it is kept apart from `driver`.
    static inline Result (*saved)(Args...) = nullptr;

    static Result call(Args... args) {
        recording->emplace_back(name);
        return driver(args...);
    }
    // Fills the fields before the slot is overwritten, so that `call` cannot run with a null name
    // or driver.
    static void install(const char* entryPoint) {
        name = entryPoint;
        driver = reinterpret_cast<Result (*)(Args...)>(glfwGetProcAddress(entryPoint));
        saved = *Slot;
        *Slot = call;
    }
    static void remove() { *Slot = saved; }
};

// Slot points to a function pointer; taking one pointer level off leaves the `Result (*)(Args...)`
// that the specialisation matches.
template <auto* Slot>
using RecorderOf = Recorder<Slot, std::remove_pointer_t<decltype(Slot)>>;

// Every OpenGL function the viewer calls anywhere (the names, not epoxy's, are recorded).
#define MIRROWEN_EACH_GL_FUNCTION(X)                                                              \
    X(glAttachShader)                                                                             \
    X(glBindBuffer) X(glBindTextureUnit) X(glBindVertexArray) X(glClear) X(glClearColor) X(       \
        glCompileShader) X(glCreateBuffers) X(glCreateProgram) X(glCreateShader)                  \
        X(glCreateTextures) X(glCreateVertexArrays) X(glDeleteBuffers) X(glDeleteProgram) X(      \
            glDeleteShader) X(glDeleteTextures) X(glDeleteVertexArrays) X(glDepthFunc)            \
            X(glDrawArrays) X(glDrawElements) X(glEnable) X(glFlush) X(glEnableVertexArrayAttrib) \
                X(glEnableVertexAttribArray) X(glGenBuffers) X(glGenVertexArrays) X(              \
                    glGenerateTextureMipmap) X(glGetActiveUniform) X(glGetActiveUniformBlockName) \
                    X(glGetActiveUniformBlockiv) X(glGetActiveUniformsiv) X(glGetAttachedShaders) \
                        X(glGetFloatv) X(glGetProgramInfoLog) X(glGetProgramiv)                   \
                            X(glGetShaderInfoLog) X(glGetShaderiv) X(glGetUniformLocation)        \
                                X(glLinkProgram) X(glNamedBufferStorage) X(glPixelStorei) X(      \
                                    glShaderSource) X(glTextureParameterf) X(glTextureParameteri) \
                                    X(glTextureParameteriv) X(glTextureStorage2D)                 \
                                        X(glTextureSubImage2D) X(glUniform1f) X(glUniform1fv) X(  \
                                            glUniform1i) X(glUniform2f) X(glUniform2fv)           \
                                            X(glUniform3fv) X(glUniform4fv) X(glUniformMatrix3fv) \
                                                X(glUniformMatrix4fv) X(glUseProgram)             \
                                                    X(glVertexArrayAttribBinding)                 \
                                                        X(glVertexArrayAttribFormat)              \
                                                            X(glVertexArrayElementBuffer)         \
                                                                X(glVertexArrayVertexBuffer)      \
                                                                    X(glVertexAttribPointer)      \
                                                                        X(glViewport)

// `#function` keeps the spelling in the list, while `&function` is macro-expanded to epoxy's
// variable; that is how the plain OpenGL name gets recorded.
#define MIRROWEN_INSTALL(function) RecorderOf<&function>::install(#function);
#define MIRROWEN_REMOVE(function) RecorderOf<&function>::remove();

}  // namespace

GlCallLog::GlCallLog() {
    // Set before the first slot changes, since a recorder dereferences it without a check.
    recording = &calls_;
    MIRROWEN_EACH_GL_FUNCTION(MIRROWEN_INSTALL)
}

GlCallLog::~GlCallLog() {
    // The reverse of the constructor: the slots go back first, and only then is the target
    // cleared.
    MIRROWEN_EACH_GL_FUNCTION(MIRROWEN_REMOVE)
    recording = nullptr;
}

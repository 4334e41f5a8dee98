// Reads shader sources whole, compiles them and links them into one program; says why not.
#include "shading/shader_program.hpp"

#include "report/messages.hpp"
#include "shading/compile_check.hpp"
#include "shading/shader_compiler.hpp"
#include "shading/shader_sites.hpp"
#include "shading/shader_source.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

GLuint shaderProgram = 0;

namespace {

// The words for a file that exists but is neither a regular file nor a directory; the
// system has no error number of its own for it.
const char* const kNotRegularFile = "not a regular file";

// What one build prints of a driver's log at most; the rest is counted.
constexpr std::uint64_t kMaxLogLines = 50;

// The build begun and not yet finished.
struct Build {
    bool begun = false;
    std::vector<StageSources> sources;       // each stage read, in list order, up to `unreadable`
    std::vector<AssembledSource> assembled;  // their files (their strings moved to `sources`)
    std::vector<std::string> included;       // the files included, beyond the stages' own
    std::size_t stageCount = 0;
    std::size_t unreadable = 0;  // the first stage whose file cannot be read; stageCount if none
    std::string whyUnreadable;
    std::string includeError;  // or, in place of whyUnreadable, its #include's error line
    bool checked = false;      // sent to the shader compiler
    bool sitePrelude = false;  // a fragment stage built with the shader sites' prelude
    // A build made ahead (buildShaderProgramAhead) holds back what it says, as written
    // lines, until a build begun takes it; `waited` when its answer did not come within
    // the wait it was given. Once finished, its program (0 when it failed) and its stages'
    // shader objects wait here.
    bool ahead = false;
    std::string held;
    bool waited = false;
    bool finished = false;
    GLuint program = 0;
    std::vector<GLuint> shaders;
};
Build build;

// The files the last build begun included, and the sources of the last program built.
std::vector<std::string> includedFiles;
std::vector<AssembledSource> builtSources;
std::uint64_t builtCount = 0;

// Every message of a build goes through these two, say() and sayVerbatim() for it: said at
// once, or held while the build is one made ahead.
void tellVerbatim(std::string_view text) {
    if (!build.ahead) {
        sayVerbatim(text);
    } else if (!text.empty()) {
        build.held += text;
        if (build.held.back() != '\n') build.held += '\n';
    }
}
void tell(const char* format, ...) __attribute__((format(printf, 1, 2)));
void tell(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    const std::string line = messageLine(format, arguments);
    va_end(arguments);
    tellVerbatim(line);
}

// The `size` bytes of the regular file open as `fd`; nothing, with the reason in *whyNot,
// when it is larger than a stage's source may be (its size is known before anything is
// read), holds a NUL byte (which would end the source there for the driver, silently), or
// cannot be read.
std::optional<std::string> readWhole(int fd, std::size_t size, std::string* whyNot) {
    if (size > kMaxStageSourceBytes) {
        *whyNot = "it is larger than " + std::to_string(kMaxStageSourceBytes >> 20) + " MiB";
        return std::nullopt;
    }
    std::string text(size, '\0');
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = read(fd, text.data() + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *whyNot = std::strerror(errno);
            return std::nullopt;
        }
        if (n == 0) break;  // the file shrank since its size was taken: end the text there
        got += static_cast<std::size_t>(n);
    }
    text.resize(got);
    const std::size_t nul = text.find('\0');
    if (nul != std::string::npos) {
        const auto lineEnds = std::count(text.begin(), text.begin() + static_cast<long>(nul), '\n');
        *whyNot = "a NUL byte on line " + std::to_string(lineEnds + 1);
        return std::nullopt;
    }
    return text;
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

// The log on stderr, `lines` of it in all: its first kMaxLogLines lines, each naming a line
// of `files` in editors' form, made printable, then how many more there are. Every driver
// log the viewer shows goes through here.
void printLog(std::string_view log, std::uint64_t lines, const AssembledSource& files) {
    std::string shown;
    std::uint64_t printed = 0;
    for (std::size_t at = 0; at < log.size() && printed < kMaxLogLines; ++printed) {
        const std::size_t end = std::min(log.find('\n', at), log.size());
        shown += printableText(editorFormLine(log.substr(at, end - at), files));
        shown += '\n';
        at = end + 1;
    }
    tellVerbatim(shown);
    if (lines > printed) {
        const unsigned long long more = lines - printed;
        tell("\u2026 and %llu more line%s", more, more == 1 ? "" : "s");
    }
}

// What a log names when it names no file of a stage: the link's.
const AssembledSource kNoFiles;

void printLog(const std::string& log, const AssembledSource& files = kNoFiles) {
    printLog(log, logLineCount(log), files);
}

// The files a stage's log may name.
const AssembledSource& filesOf(std::size_t stage) { return build.assembled[stage]; }

void sayUnreadable(const ShaderStage* stages) {
    const char* file = stages[build.unreadable].file;
    if (!build.includeError.empty()) {
        tell("%s: does not compile", file);
        printLog(build.includeError);
    } else {
        tell("%s: cannot be read (%s)", file, build.whyUnreadable.c_str());
    }
}

// Resets every entry's `shader` field to 0, for a build that made no objects here.
void resetShaderFields(ShaderStage* stages) {
    for (ShaderStage* entry = stages; entry->type != GL_NONE; ++entry) entry->shader = 0;
}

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

// Says what the shader compiler's answer says, in the builder's words; true when the
// program built there, so that the viewer builds it too.
bool sayAnswer(const BuildAnswer& answer, const ShaderStage* stages) {
    for (std::size_t i = 0; i < answer.stages.size(); ++i) {
        const BuildStep& step = answer.stages[i];
        if (!step.built) {
            tell("%s: does not compile", stages[i].file);
            printLog(step.log, step.logLines, filesOf(i));
            return false;
        }
        if (saysSomething(step.log)) {
            tell("%s: compiles with warnings", stages[i].file);
            printLog(step.log, step.logLines, filesOf(i));
        }
    }
    if (!answer.failure.empty()) {
        const std::size_t at = answer.stages.size();
        if (at < build.sources.size()) {
            tell("%s: does not compile (%s)", stages[at].file, answer.failure.c_str());
        } else {
            tell("the shaders do not link (%s)", answer.failure.c_str());
        }
        return false;
    }
    if (build.unreadable < build.stageCount) {
        sayUnreadable(stages);
        return false;
    }
    if (!answer.link.built) {
        tell("the shaders do not link");
        printLog(answer.link.log, answer.link.logLines, kNoFiles);
        return false;
    }
    if (saysSomething(answer.link.log)) {
        tell("the shaders link with warnings");
        printLog(answer.link.log, answer.link.logLines, kNoFiles);
    }
    return true;
}

// Compiles and attaches the stages read, here, then links them when every file was read.
// Failures are always said; warnings only when `sayWarnings` (the shader compiler has said
// them otherwise: the driver's cache may give this second build an empty log).
GLuint buildHere(ShaderStage* stages, bool sayWarnings) {
    const GLuint program = glCreateProgram();
    for (std::size_t i = 0; i < build.sources.size(); ++i) {
        ShaderStage& entry = stages[i];
        entry.shader = glCreateShader(entry.type);
        std::vector<const GLchar*> texts;
        std::vector<GLint> lengths;
        for (const std::string& source : build.sources[i].sources) {
            texts.push_back(source.data());
            lengths.push_back(static_cast<GLint>(source.size()));
        }
        // OpenGL keeps its own copy.
        glShaderSource(entry.shader, static_cast<GLsizei>(texts.size()), texts.data(),
                       lengths.data());
        glCompileShader(entry.shader);
        GLint compiled = GL_FALSE;
        glGetShaderiv(entry.shader, GL_COMPILE_STATUS, &compiled);
        if (compiled == GL_FALSE) {
            tell("%s: does not compile", entry.file);
            printLog(infoLog(entry.shader, glGetShaderiv, glGetShaderInfoLog), filesOf(i));
            return failBuild(program, stages);
        }
        // Warnings are in the log of a stage that compiles. A source the driver's shader
        // cache has seen before (Mesa's) compiles again with an empty log.
        const std::string log = infoLog(entry.shader, glGetShaderiv, glGetShaderInfoLog);
        if (sayWarnings && saysSomething(log)) {
            tell("%s: compiles with warnings", entry.file);
            printLog(log, filesOf(i));
        }
        glAttachShader(program, entry.shader);
    }
    if (build.unreadable < build.stageCount) {
        sayUnreadable(stages);
        return failBuild(program, stages);
    }
    glLinkProgram(program);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked == GL_FALSE) {
        tell("the shaders do not link");
        printLog(infoLog(program, glGetProgramiv, glGetProgramInfoLog));
        return failBuild(program, stages);
    }
    const std::string log = infoLog(program, glGetProgramiv, glGetProgramInfoLog);
    if (sayWarnings && saysSomething(log)) {
        tell("the shaders link with warnings");
        printLog(log);
    }
    return program;
}

// A stage that goes with any fragment shader (ShaderStage::fragmentsVersion) gets the
// fragment shader's #version in place of its own first line where that is a GLSL ES one.
void takeFragmentsEsVersion(const ShaderStage* stages, Build* build) {
    const auto fragment =
        std::find_if(build->sources.begin(), build->sources.end(),
                     [](const StageSources& s) { return s.type == GL_FRAGMENT_SHADER; });
    if (fragment == build->sources.end()) return;
    const std::string& fragmentText =
        build->assembled[static_cast<std::size_t>(fragment - build->sources.begin())].texts[0];
    bool es = false;
    const int version = shaderVersionOf(fragmentText, &es);
    if (!es) return;
    for (std::size_t i = 0; i < build->sources.size(); ++i) {
        std::string& main = build->sources[i].sources[0];
        if (!stages[i].fragmentsVersion || main.compare(0, 8, "#version") != 0) continue;
        main.replace(0, main.find('\n'), "#version " + std::to_string(version) + " es");
    }
}

// The stages' files read and assembled, as a build begins with them; nothing sent yet.
Build readStages(const ShaderStage* stages) {
    Build next;
    next.begun = true;
    while (stages[next.stageCount].type != GL_NONE) ++next.stageCount;
    next.unreadable = next.stageCount;
    for (std::size_t i = 0; i < next.stageCount; ++i) {
        AssembledSource source;
        // A fragment shader written for the shader sites gets the prelude's #version where
        // it has none of its own.
        const bool fragment = stages[i].type == GL_FRAGMENT_SHADER;
        const bool read =
            assembleShaderSource(stages[i].file, &source, &next.whyUnreadable, &next.includeError,
                                 fragment ? shaderSiteVersion : nullptr);
        next.included.insert(next.included.end(), source.read.begin() + 1, source.read.end());
        if (!read) {
            next.unreadable = i;
            break;
        }
        if (fragment && addShaderSitePrelude(&source)) next.sitePrelude = true;
        next.sources.push_back({stages[i].type, std::move(source.strings)});
        next.assembled.push_back(std::move(source));
    }
    takeFragmentsEsVersion(stages, &next);
    return next;
}

// Whether two builds read exactly the same: every source string, every file named, every
// failure to read. Then one may stand for the other.
bool readAlike(const Build& a, const Build& b) {
    const auto sameStage = [](const StageSources& x, const StageSources& y) {
        return x.type == y.type && x.sources == y.sources;
    };
    const auto sameFiles = [](const AssembledSource& x, const AssembledSource& y) {
        return x.files == y.files && x.texts == y.texts && x.read == y.read &&
               x.lineBias == y.lineBias && x.lineStride == y.lineStride;
    };
    return a.stageCount == b.stageCount && a.unreadable == b.unreadable &&
           a.whyUnreadable == b.whyUnreadable && a.includeError == b.includeError &&
           a.sitePrelude == b.sitePrelude && a.included == b.included &&
           std::equal(a.sources.begin(), a.sources.end(), b.sources.begin(), b.sources.end(),
                      sameStage) &&
           std::equal(a.assembled.begin(), a.assembled.end(), b.assembled.begin(),
                      b.assembled.end(), sameFiles);
}

// The begun build's program, or 0: the shader compiler's answer, and the viewer's own
// compile and link when the answer lets it.
GLuint makeProgram(ShaderStage* stages) {
    if (!build.checked) return buildHere(stages, true);
    const BuildAnswer answer = takeAnswer();
    if (answer.unchecked) return buildHere(stages, true);
    if (sayAnswer(answer, stages)) return buildHere(stages, false);
    resetShaderFields(stages);
    return 0;
}

// Says what a build made ahead held back, now that a build has taken it.
void sayHeld() {
    sayVerbatim(build.held);
    build.held.clear();
    build.ahead = false;
}

}  // namespace

std::optional<std::string> readShaderSource(const char* path, std::string* whyNot) {
    std::string reason;
    std::optional<std::string> source;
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

bool beginShaderProgramBuild(ShaderStage* stages) {
    if (stages == nullptr) {
        abandonShaderProgramBuild();
        return false;
    }
    Build next = readStages(stages);
    includedFiles = next.included;
    if (build.ahead && readAlike(build, next)) {
        // Made ahead from these very sources: taken as it stands, checked and maybe built.
        sayHeld();
        return true;
    }
    abandonShaderProgramBuild();  // one build at a time
    build = std::move(next);
    if (build.unreadable == 0 && build.stageCount > 0) {
        sayUnreadable(stages);
        resetShaderFields(stages);
        build = Build();
        return false;
    }
    // The stages before one that cannot be read are built all the same, as a compile error
    // in them is said first.
    build.checked = sendBuild(build.sources, build.unreadable == build.stageCount);
    return true;
}

void buildShaderProgramAhead(ShaderStage* stages, double seconds) {
    if (stages == nullptr) return;
    Build next = readStages(stages);
    // Nothing to build: the build once the files settle says why.
    if (next.unreadable == 0 && next.stageCount > 0) return;
    // A build begun for a settled save is its rebuild's to finish, not a head start's to
    // drop. One made ahead stays when it read the same, or while it waits for the shader
    // compiler's answer, as dropping it would cost the compiler a restart; the build once
    // the files settle sees to it.
    if (build.begun && !build.ahead) return;
    if (build.ahead &&
        (readAlike(build, next) || (!build.finished && build.checked && !buildAnswered(0)))) {
        return;
    }
    abandonShaderProgramBuild();
    build = std::move(next);
    build.ahead = true;
    build.checked = sendBuild(build.sources, build.unreadable == build.stageCount);
    if (!shaderProgramBuildAnswered(seconds)) {
        build.waited = true;
        return;  // taken as it stands, or dropped
    }
    resetShaderFields(stages);  // so that a failure deletes only what this build made
    build.program = makeProgram(stages);
    build.finished = true;
    for (std::size_t i = 0; i < build.stageCount; ++i) build.shaders.push_back(stages[i].shader);
}

bool shaderProgramBuildAnswered(double seconds) {
    return !build.checked || build.finished || buildAnswered(build.waited ? 0 : seconds);
}

GLuint finishShaderProgramBuild(ShaderStage* stages) {
    if (!build.begun || build.ahead) {
        // Dropped for another, or made ahead and taken by no build: nothing to say.
        abandonShaderProgramBuild();
        resetShaderFields(stages);
        return 0;
    }
    GLuint program = 0;
    if (build.finished) {
        program = build.program;
        for (std::size_t i = 0; i < build.stageCount; ++i) stages[i].shader = build.shaders[i];
    } else {
        program = makeProgram(stages);
    }
    if (program != 0) {
        noteSitePrelude(program, build.sitePrelude);
        builtSources = std::move(build.assembled);
        ++builtCount;
    }
    build = Build();
    return program;
}

const std::vector<std::string>& includedFilesOfLastBuild() { return includedFiles; }

const std::vector<AssembledSource>& sourcesOfLastProgramBuilt() { return builtSources; }

std::uint64_t programsBuilt() { return builtCount; }

void abandonShaderProgramBuild() {
    if (build.finished) {
        // Made ahead and never taken: its program and shaders go with it.
        for (const GLuint shader : build.shaders) glDeleteShader(shader);
        glDeleteProgram(build.program);
    } else if (build.checked) {
        abandonBuild();
    }
    build = Build();
}

GLuint buildShaderProgram(ShaderStage* stages) {
    if (!beginShaderProgramBuild(stages)) {
        return 0;
    }
    return finishShaderProgramBuild(stages);
}

// Reading the frame back and writing it as PNG through libpng, never leaving a file half-written.
#include "app/picture_file.hpp"

#include <epoxy/gl.h>
#include <png.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>

namespace {

// How many "-N" endings a new picture's name may try before giving up.
constexpr int kMaxNameTries = 1000;

// The words for a file that exists but is neither a regular file nor a directory.
const char* const kNotRegularFile = "not a regular file";

// The directory part of a path, "." for a bare name.
std::string directoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Why an existing `path` may not be replaced, or null when it may (or does not exist). Only a
// regular file is replaced: a device, a FIFO or a socket in its place is not the user's
// picture (as root, `--screenshot /dev/null` must leave /dev/null be).
const char* whyNotReplaceable(const std::string& path) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0) {
        return errno == ENOENT ? nullptr : std::strerror(errno);
    }
    if (S_ISDIR(status.st_mode)) return std::strerror(EISDIR);
    if (!S_ISREG(status.st_mode)) return kNotRegularFile;
    // access() answers yes to root whatever the mode says; a file its owner made read-only
    // is kept all the same.
    if ((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || access(path.c_str(), W_OK) != 0) {
        return std::strerror(EACCES);
    }
    return nullptr;
}

// The signals that end a run of the viewer from outside: while a temporary picture exists
// they remove it first, and the process then ends as the signal would have ended it.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The temporary picture, for the signal handler: its name, and whether it exists.
char temporaryName[PATH_MAX];
volatile sig_atomic_t temporaryExists = 0;
struct sigaction before[std::size(kEndingSignals)];
struct sigaction beforeFileSizeLimit;

void removeTemporaryAndEnd(int signal) {
    if (temporaryExists != 0) unlink(temporaryName);
    // SA_RESETHAND has put back the default action: raised again, the signal is delivered
    // once this returns, and ends the process as it would have.
    raise(signal);
}

// Blocks the ending signals while a step makes or takes away the temporary file, so that
// the handler never sees the file without the flag or the flag without the file.
class EndingSignalsHeld {
public:
    EndingSignalsHeld() {
        sigset_t ending;
        sigemptyset(&ending);
        for (const int signal : kEndingSignals) sigaddset(&ending, signal);
        sigprocmask(SIG_BLOCK, &ending, &previous_);
    }
    ~EndingSignalsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
    EndingSignalsHeld(const EndingSignalsHeld&) = delete;
    EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

private:
    sigset_t previous_{};
};

// From now until forgetTemporary: an ending signal removes the file named in temporaryName.
// A signal the process ignores (nohup's SIGHUP) stays ignored. A file-size limit (ulimit
// -f) makes the write fail with EFBIG rather than end the process by SIGXFSZ.
void guardTemporary() {
    struct sigaction action {};
    action.sa_handler = removeTemporaryAndEnd;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
        sigaction(kEndingSignals[i], nullptr, &before[i]);
        if (before[i].sa_handler != SIG_IGN) sigaction(kEndingSignals[i], &action, nullptr);
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, &beforeFileSizeLimit);
}

void forgetTemporary() {
    {
        const EndingSignalsHeld held;
        temporaryExists = 0;
    }
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
        sigaction(kEndingSignals[i], &before[i], nullptr);
    sigaction(SIGXFSZ, &beforeFileSizeLimit, nullptr);
}

// Removes the temporary file, or gives it its name (rename, link), with the ending signals
// held, then forgets it.
template <typename Step>
int endTemporary(Step step) {
    int result = 0;
    {
        const EndingSignalsHeld held;
        result = step(temporaryName);
        temporaryExists = 0;
    }
    forgetTemporary();
    return result;
}

// Encodes the picture as PNG into the open file. The speed flag trades some size for
// time: the frames are mostly flat colour, which compresses well at any setting.
bool encodeInto(std::FILE* file, const std::vector<unsigned char>& pixels, int width, int height,
                std::string* why) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    image.flags = PNG_IMAGE_FLAG_FAST;
    errno = 0;
    // A negative row stride: the rows lie bottom-up in memory, as OpenGL reads them.
    if (png_image_write_to_stdio(&image, file, 0, pixels.data(), -3 * width, nullptr) != 0) {
        return true;
    }
    *why = errno != 0 ? std::strerror(errno) : image.message;
    png_image_free(&image);
    return false;
}

// writeTemporaryFile's `write` for the picture: its PNG encoding.
auto pngWriter(const std::vector<unsigned char>& pixels, int width, int height) {
    return [&pixels, width, height](std::FILE* file, std::string* whyNot) {
        return encodeInto(file, pixels, width, height, whyNot);
    };
}

// Writes a new temporary file in `directory` with `write`, which says why when it fails;
// its name goes to *temporary. Until the caller's endTemporary, an ending signal removes
// the file.
template <typename Write>
bool writeTemporaryFile(const std::string& directory, Write write, std::string* temporary,
                        std::string* why) {
    const std::string pattern = directory + "/.mirrowen-XXXXXX";
    if (pattern.size() >= sizeof temporaryName) {
        *why = std::strerror(ENAMETOOLONG);
        return false;
    }
    std::memcpy(temporaryName, pattern.c_str(), pattern.size() + 1);
    guardTemporary();
    int fd = -1;
    {
        const EndingSignalsHeld held;
        fd = mkostemp(temporaryName, O_CLOEXEC);
        temporaryExists = fd >= 0 ? 1 : 0;
    }
    if (fd < 0) {
        *why = std::strerror(errno);
        forgetTemporary();
        return false;
    }
    const std::string name = temporaryName;
    // mkostemp makes the file private; a picture gets the usual mode.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    std::FILE* file = fdopen(fd, "wb");
    if (file == nullptr) {
        *why = std::strerror(errno);
        close(fd);
        endTemporary(unlink);
        return false;
    }
    const bool written = write(file, why);
    const bool flushed = written && std::fflush(file) == 0;
    const int flushErrno = errno;
    const bool closed = std::fclose(file) == 0;
    if (written && flushed && closed) {
        *temporary = name;
        return true;
    }
    if (written) *why = std::strerror(flushed ? errno : flushErrno);
    endTemporary(unlink);
    return false;
}

// The picture encoded into a new temporary file, as writeTemporaryFile.
bool writeTemporaryPng(const std::string& directory, const std::vector<unsigned char>& pixels,
                       int width, int height, std::string* temporary, std::string* why) {
    return writeTemporaryFile(directory, pngWriter(pixels, width, height), temporary, why);
}

// Gives the temporary file the name `path`, over a file of that name; false with the reason.
bool renameTemporary(const std::string& path, std::string* why) {
    int failure = 0;
    endTemporary([&](const char* name) {
        if (rename(name, path.c_str()) != 0) {
            failure = errno;
            unlink(name);
        }
        return failure;
    });
    if (failure != 0) {
        *why = std::strerror(failure);
        return false;
    }
    return true;
}

// Replaces the file at `path` (unless whyNotReplaceable refuses it) with one written by
// `write`, as writeTemporaryFile takes it: a temporary file beside it, then renamed over it.
template <typename Write>
bool replaceFile(const std::string& path, Write write, std::string* why) {
    if (const char* refusal = whyNotReplaceable(path)) {
        *why = refusal;
        return false;
    }
    std::string temporary;
    return writeTemporaryFile(directoryOf(path), write, &temporary, why) &&
           renameTemporary(path, why);
}

// The local time as YYYYMMDD-HHMMSS.
std::string localTimeStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local;
    char text[32] = "00000000-000000";
    if (localtime_r(&now, &local) != nullptr) {
        std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    }
    return text;
}

}  // namespace

std::vector<unsigned char> readFramePixels(int width, int height) {
    if (width <= 0 || height <= 0) return {};
    std::vector<unsigned char> pixels(3 * static_cast<std::size_t>(width) * height);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // The read buffer is, from the start, the one drawn into: the back buffer of the
    // double-buffered window, or the colour attachment of the framebuffer object that a
    // picture without a display is drawn into (app/offscreen.hpp). Nothing changes it.
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

bool writePngFile(const std::string& path, const std::vector<unsigned char>& pixels, int width,
                  int height, std::string* why) {
    return replaceFile(path, pngWriter(pixels, width, height), why);
}

bool encodePng(const std::vector<unsigned char>& pixels, int width, int height, std::string* png,
               std::string* why) {
    char* bytes = nullptr;
    std::size_t size = 0;
    std::FILE* memory = open_memstream(&bytes, &size);
    if (memory == nullptr) {
        *why = std::strerror(errno);
        return false;
    }
    const bool encoded = encodeInto(memory, pixels, width, height, why);
    const bool closed = std::fclose(memory) == 0;
    if (encoded && closed) png->assign(bytes, size);
    if (encoded && !closed) *why = std::strerror(errno);
    std::free(bytes);  // open_memstream's own buffer
    return encoded && closed;
}

bool writeEncodedPngFile(const std::string& path, const std::string& png, std::string* why) {
    const auto write = [&](std::FILE* file, std::string* whyNot) {
        errno = 0;
        if (std::fwrite(png.data(), 1, png.size(), file) == png.size()) return true;
        *whyNot = std::strerror(errno != 0 ? errno : EIO);
        return false;
    };
    return replaceFile(path, write, why);
}

bool writeNewPngFile(const std::vector<unsigned char>& pixels, int width, int height,
                     std::string* path, std::string* why) {
    std::string temporary;
    if (!writeTemporaryPng(".", pixels, width, height, &temporary, why)) return false;
    const std::string stem = "mirrowen-" + localTimeStamp();
    bool saved = false;
    // link() gives the file its name only when no file has it yet: no name is ever taken
    // over, even from a picture saved by another viewer at the same second.
    for (int n = 1; n <= kMaxNameTries && !saved; ++n) {
        *path = stem + (n == 1 ? "" : "-" + std::to_string(n)) + ".png";
        saved = link(temporary.c_str(), path->c_str()) == 0;
        if (!saved && errno != EEXIST) break;
    }
    if (!saved) *why = std::strerror(errno);
    endTemporary(unlink);
    return saved;
}

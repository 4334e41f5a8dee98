// Copying the default shader pair into a new place: whole files, never over an existing one.
#include "app/new_shaders.hpp"
#include "report/messages.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace {

// Index 0 is the vertex stage and 1 the fragment; targets, sources and bytes in writeNewShaders
// use the same order.
const char* const kStageFiles[2] = {"Mirrowen.vert", "Mirrowen.frag"};

// Every byte of a regular file; false with errno's reason in *why.
bool readAll(const std::string& path, std::string* bytes, std::string* why) {
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer; the S_ISREG test below
    // then refuses it.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *why = std::strerror(errno);
        return false;
    }
    struct stat status;
    bool ok = fstat(fd, &status) == 0;
    if (ok && !S_ISREG(status.st_mode)) {
        // Set by hand, since fstat succeeded and left no reason for strerror to report.
        errno = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
        ok = false;
    }
    char buffer[16384];
    while (ok) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n > 0) {
            bytes->append(buffer, static_cast<std::size_t>(n));
        } else {
            // A read interrupted by a signal is tried again; any other error ends the loop with
            // errno still holding its reason.
            ok = errno == EINTR;
        }
    }
    *why = ok ? "" : std::strerror(errno);
    close(fd);
    return ok;
}

// Creates the file, which must not exist, with all of `bytes`; false with the reason.
bool writeNew(const std::string& path, const std::string& bytes, std::string* why) {
    // O_EXCL makes the test for an existing file and the creation one step, so a file made since
    // writeNewShaders looked gives EEXIST and is left untouched.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        *why = std::strerror(errno);
        return false;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        done += static_cast<std::size_t>(n);
    }
    // Kept now because close may change errno; when all bytes were written and only close failed,
    // close's own errno is reported instead.
    const int writeErrno = errno;
    const bool closed = close(fd) == 0;
    if (done == bytes.size() && closed) return true;
    *why = std::strerror(done == bytes.size() ? errno : writeErrno);
    // Reached only after the exclusive open succeeded, so the file removed is the one created
    // here.
    unlink(path.c_str());
    return false;
}

}  // namespace

int writeNewShaders(const std::string& directory, const std::string& fromDirectory) {
    std::string base = directory;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    std::string targets[2], sources[2], bytes[2], why;
    for (int i = 0; i < 2; ++i) {
        // "shaders//" gives "shaders/Mirrowen.vert", and "/" gives "/Mirrowen.vert" rather than a
        // doubled slash.
        targets[i] = (base == "/" ? "" : base) + "/" + kStageFiles[i];
        sources[i] = fromDirectory + "/" + kStageFiles[i];
        struct stat status;
        // lstat does not follow links, so even a dangling symlink counts as existing.
        if (lstat(targets[i].c_str(), &status) == 0) {
            say("%s: exists already; nothing was written", targets[i].c_str());
            return 1;
        }
    }
    // Both sources are held in memory before anything is created, so an unreadable one leaves no
    // new directory behind.
    for (int i = 0; i < 2; ++i) {
        if (!readAll(sources[i], &bytes[i], &why)) {
            say("%s: cannot be read (%s)", sources[i].c_str(), why.c_str());
            return 1;
        }
    }
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (error) {
        say("%s: cannot be made (%s)", directory.c_str(), error.message().c_str());
        return 1;
    }
    for (int i = 0; i < 2; ++i) {
        if (!writeNew(targets[i], bytes[i], &why)) {
            say("%s: cannot be written (%s)", targets[i].c_str(), why.c_str());
            // writeNew has removed its own partial file; the first, already complete, goes too, so
            // that no half pair stays. Directories made above remain.
            if (i == 1) unlink(targets[0].c_str());
            return 1;
        }
    }
    // A name that starts like an option is given after the "--" that ends the options.
    std::printf("Wrote %s and %s; to view them: mirrowen %s%s\n", targets[0].c_str(),
                targets[1].c_str(), directory[0] == '-' ? "-- " : "", shellWord(directory).c_str());
    return 0;
}

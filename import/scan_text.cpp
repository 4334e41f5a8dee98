// The mapped file, and assimp's number parser kept from throwing by a check of each word.
#include "import/scan_text.hpp"

#include "import/child.hpp"

#include <assimp/fast_atof.h>

#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

MappedFile::MappedFile(const std::string& path) {
    struct stat info {};
    std::string ignored;
    fd_ = openRegularFile(path.c_str(), &info, &ignored);
    if (fd_ < 0) return;
    size_ = static_cast<std::size_t>(info.st_size);
    if (size_ == 0) return;
    // Populated at once: the kernel reads the file in large steps rather than a page a
    // fault.
    void* at = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd_, 0);
    if (at == MAP_FAILED) return;
    data_ = static_cast<const char*>(at);
}

MappedFile::~MappedFile() {
    if (data_ != nullptr) munmap(const_cast<char*>(data_), size_);
    if (fd_ >= 0) close(fd_);
}

namespace {

// A number's text, copied with its terminator so that assimp's parsers stop at its end.
// False when it is longer than any number.
bool terminated(const char* first, std::size_t length, char (&out)[64]) {
    if (length == 0 || length >= sizeof out) return false;
    std::memcpy(out, first, length);
    out[length] = '\0';
    return true;
}

// Whether the word is a number as assimp's fast_atoreal_move reads one without throwing,
// whole: [+-] then nan or inf[inity], or digits, an optional '.' or ',' fraction (a '.'
// with no digits after it is eaten) and an optional exponent with digits.
bool isReal(const char* s) {
    if (*s == '+' || *s == '-') ++s;
    const auto word = [&](const char* w) {
        const std::size_t n = std::strlen(w);
        for (std::size_t i = 0; i < n; ++i) {
            if (std::tolower(static_cast<unsigned char>(s[i])) != w[i]) return false;
        }
        return true;
    };
    if (word("nan")) return s[3] == '\0';
    if (word("infinity")) return s[8] == '\0';
    if (word("inf")) return s[3] == '\0';
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    bool digits = false;
    while (digit(*s)) {
        ++s;
        digits = true;
    }
    if ((*s == '.' || *s == ',') && digit(s[1])) {
        ++s;
        while (digit(*s)) ++s;
        digits = true;
    } else if (*s == '.') {
        ++s;
    }
    if (!digits) return false;
    if (*s == 'e' || *s == 'E') {
        ++s;
        if (*s == '+' || *s == '-') ++s;
        if (!digit(*s)) return false;
        while (digit(*s)) ++s;
    }
    return *s == '\0';
}

// What assimp's number parser would throw at a word it cannot read; every word is checked
// first (isReal), so none is thrown.
struct UnreadNumber {
    template <typename... Parts>
    explicit UnreadNumber(Parts&&... /*parts*/) {}
};

// A real number's word, read as assimp reads it into T (float or double).
template <typename T>
bool readReal(const char* first, std::size_t length, T* value) {
    char text[64];
    if (!terminated(first, length, text) || !isReal(text)) return false;
    Assimp::fast_atoreal_move<T, UnreadNumber>(text, *value);
    return true;
}

}  // namespace

bool parseReal(const char* first, std::size_t length, float* value) {
    return readReal(first, length, value);
}
bool parseReal(const char* first, std::size_t length, double* value) {
    return readReal(first, length, value);
}

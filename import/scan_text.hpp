// The text readers' shared parts: the file mapped for reading, its lines and words, and
// real numbers read exactly as assimp's own parser reads them, so that the importer's own
// readers give the floats assimp gives.
#pragma once

#include <cctype>
#include <cstddef>
#include <cstring>
#include <string>

// The file, mapped for reading; unmapped and closed when it goes. data() is null when the
// file cannot be opened or mapped.
class MappedFile {
public:
    explicit MappedFile(const std::string& path);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    const char* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    int fd_ = -1;
    const char* data_ = nullptr;
    std::size_t size_ = 0;
};

// The lines and words of a text, never reading past its end.
class Text {
public:
    Text(const char* at, const char* end) : at_(at), end_(end) {}

    bool atEnd() const { return at_ == end_; }
    const char* at() const { return at_; }

    // The next line without its '\n' (the last may have none); false at the end.
    bool line(const char** first, const char** last) {
        if (at_ == end_) return false;
        const char* newline =
            static_cast<const char*>(std::memchr(at_, '\n', static_cast<std::size_t>(end_ - at_)));
        *first = at_;
        *last = newline != nullptr ? newline : end_;
        at_ = newline != nullptr ? newline + 1 : end_;
        return true;
    }

    // The same, without a '\r' before the '\n' either (a CRLF file's line end).
    bool lineWithoutReturn(const char** first, const char** last) {
        if (!line(first, last)) return false;
        if (*last > *first && (*last)[-1] == '\r') --*last;
        return true;
    }

    void skipSpace() {
        while (at_ != end_ && std::isspace(static_cast<unsigned char>(*at_))) ++at_;
    }

private:
    const char* at_;
    const char* end_;
};

inline bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The words of a line, split at spaces and tabs.
class Words {
public:
    Words(const char* first, const char* last) : at_(first), end_(last) {}

    // The next word; false when the line has no more.
    bool next(const char** first, std::size_t* length) {
        while (at_ != end_ && isBlank(*at_)) ++at_;
        if (at_ == end_) return false;
        *first = at_;
        while (at_ != end_ && !isBlank(*at_)) ++at_;
        *length = static_cast<std::size_t>(at_ - *first);
        return true;
    }

    bool next(std::string* word) {
        const char* first = nullptr;
        std::size_t length = 0;
        if (!next(&first, &length)) return false;
        word->assign(first, length);
        return true;
    }

    bool done() {
        const char* first = nullptr;
        std::size_t length = 0;
        return !next(&first, &length);
    }

private:
    const char* at_;
    const char* end_;
};

// A real number's whole word, read as assimp's fast_atoreal_move reads it into a float or a
// double; false when that parser would not take all of it (or it is 64 bytes or longer).
bool parseReal(const char* first, std::size_t length, float* value);
bool parseReal(const char* first, std::size_t length, double* value);

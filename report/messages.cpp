// Messages on stderr, each written with one call and handed to the listener as written.
#include "report/messages.hpp"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

// Both say() and sayVerbatim() end in emit(), which writes to stderr and then calls this pointer;
// listenToMessages() replaces it. Neither escapes anything: printableText() only builds a string,
// so a caller applies it to outside text beforehand.
MessageListener listener = nullptr;

void emit(std::string_view lines) {
    std::fwrite(lines.data(), 1, lines.size(), stderr);
    // Flushed first, so the text has left the stream's buffer before the listener runs.
    std::fflush(stderr);
    if (listener != nullptr) listener(lines);
}

// The length of the UTF-8 sequence at text[at], or 0 when the bytes there are not one.
std::size_t utf8Length(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // A smaller second byte would encode a code point below U+10000, which fits in three
        // bytes.
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
    }
    // Must precede the reads below, which would run past the end of a sequence cut short.
    if (length == 0 || at + length > text.size()) return 0;
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
    }
    return length;
}

}  // namespace

std::string printableText(std::string_view text) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (c == '\t' || (c >= 0x20 && c < 0x7F)) {
            out += text[at++];
            continue;
        }
        const std::size_t length = c >= 0x80 ? utf8Length(text, at) : 0;
        // C1 controls are valid UTF-8, C2 80 to C2 9F, so they need a test of their own.
        const bool c1 = length == 2 && c == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0;
        if (length > 0 && !c1) {
            out.append(text.substr(at, length));
            at += length;
            continue;
        }
        // An invalid byte is escaped alone and decoding resumes at the next one: E2 82 41 gives
        // "\xe2\x82A". A C1 pair has both its bytes escaped.
        for (const std::size_t end = at + std::max<std::size_t>(length, 1); at < end; ++at) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x",
                          static_cast<unsigned>(static_cast<unsigned char>(text[at])));
            out += escaped;
        }
    }
    return out;
}

std::string shellWord(std::string_view text) {
    // Characters that no shell treats specially in a word.
    constexpr std::string_view kPlain =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-+=.,/:@%";
    // Empty text falls through to the quotes and becomes '', which still counts as a word.
    if (!text.empty() && text.find_first_not_of(kPlain) == std::string_view::npos) {
        return std::string(text);
    }
    std::string word = "'";
    for (const char c : text) {
        if (c == '\'') {
            // Closes the quotes, adds an escaped quote and reopens them: it's becomes 'it'\''s'.
            word += "'\\''";
        } else {
            word += c;
        }
    }
    return word + "'";
}

std::string messageLine(const char* format, std::va_list arguments) {
    // Measuring consumes a va_list, so it works on a copy and leaves the original for the writing
    // pass.
    std::va_list again;
    va_copy(again, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, again);
    va_end(again);
    std::string line = "mirrowen: ";
    const std::size_t prefix = line.size();
    // Zero or a negative length (a formatting error) leaves just the prefix and the line end.
    if (length > 0) {
        // One byte more for vsnprintf's terminating null, cut off again below: for "ab" the size
        // goes 10, 13, 12.
        line.resize(prefix + static_cast<std::size_t>(length) + 1);
        std::vsnprintf(line.data() + prefix, static_cast<std::size_t>(length) + 1, format,
                       arguments);
        line.resize(prefix + static_cast<std::size_t>(length));
    }
    line += '\n';
    return line;
}

void say(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    const std::string line = messageLine(format, arguments);
    va_end(arguments);
    emit(line);
}

void sayVerbatim(std::string_view text) {
    if (text.empty()) return;
    if (text.back() == '\n') {
        emit(text);
        return;
    }
    // Copied so that text and line end reach emit() in one piece.
    std::string lines(text);
    lines += '\n';
    emit(lines);
}

void listenToMessages(MessageListener newListener) { listener = newListener; }

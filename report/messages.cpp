// Messages on stderr, each written with one call and handed to the listener as written.
#include "report/messages.hpp"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

MessageListener listener = nullptr;

void emit(std::string_view lines) {
    std::fwrite(lines.data(), 1, lines.size(), stderr);
    std::fflush(stderr);
    if (listener != nullptr) listener(lines);
}

}  // namespace

void say(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    std::va_list again;
    va_copy(again, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, arguments);
    va_end(arguments);
    std::string line = "mirrowen: ";
    const std::size_t prefix = line.size();
    if (length > 0) {
        line.resize(prefix + static_cast<std::size_t>(length) + 1);
        std::vsnprintf(line.data() + prefix, static_cast<std::size_t>(length) + 1, format, again);
        line.resize(prefix + static_cast<std::size_t>(length));
    }
    va_end(again);
    line += '\n';
    emit(line);
}

void sayVerbatim(std::string_view text) {
    if (text.empty()) return;
    if (text.back() == '\n') {
        emit(text);
        return;
    }
    std::string lines(text);
    lines += '\n';
    emit(lines);
}

void listenToMessages(MessageListener newListener) { listener = newListener; }

// The failure blocks, kept from the messages: opened by a failure's heading, ended by a success.
#include "panel/failures.hpp"

#include "report/messages.hpp"
#include "shading/shader_program.hpp"
#include "view/redraw.hpp"

#include <algorithm>
#include <map>
#include <optional>

namespace {

std::vector<Failure> standing;
std::vector<std::string> textureFiles;
std::uint64_t changes = 0;
// The block the driver's log lines join; -1 when the last message closed it.
int filling = -1;

constexpr std::string_view kOwn = "mirrowen: ";
// How the end of a log that is cut short begins: "… and N more lines".
constexpr std::string_view kMore = "\u2026 and ";
// The longest source line shown under an error.
constexpr std::size_t kMaxSourceLine = 400;

bool endsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// The subject a heading opens a failure of; nothing for a message that is no failure.
std::optional<std::string> failureSubject(std::string_view message) {
    if (message.substr(0, 9) == "warning: ") return std::nullopt;
    if (endsWith(message, ": does not compile") ||
        message.find(": does not compile (") != std::string_view::npos ||
        message.substr(0, 23) == "the shaders do not link" ||
        message.find(": cannot be read (") != std::string_view::npos) {
        return std::string("shaders");
    }
    const std::size_t loaded = message.find(": cannot be loaded (");
    if (loaded != std::string_view::npos) return std::string(message.substr(0, loaded));
    return std::nullopt;
}

void drop(const std::string& subject) {
    standing.erase(std::remove_if(standing.begin(), standing.end(),
                                  [&](const Failure& f) { return f.subject == subject; }),
                   standing.end());
}

// The files read for one batch of messages, by path (nothing for one that cannot be read):
// a log names the same file on many lines, and each is read once.
using FileTexts = std::map<std::string, std::optional<std::string>>;

// Line `line` (from 1) of the file as it stands; empty when the file or the line is not there.
std::string lineOfFile(const std::string& path, int line, FileTexts& files) {
    auto file = files.find(path);
    if (file == files.end()) file = files.emplace(path, readShaderSource(path.c_str())).first;
    const std::optional<std::string>& text = file->second;
    if (!text || line < 1) return {};
    std::size_t at = 0;
    for (int n = 1; n < line; ++n) {
        at = text->find('\n', at);
        if (at == std::string::npos) return {};
        ++at;
    }
    std::string found = text->substr(at, std::min(text->find('\n', at), text->size()) - at);
    if (!found.empty() && found.back() == '\r') found.pop_back();
    return found.substr(0, kMaxSourceLine);
}

// Text as the panel shows it: printable, each tab four spaces.
std::string shownText(std::string_view text) {
    std::string shown;
    for (const char c : printableText(text)) {
        if (c == '\t') {
            shown += "    ";
        } else {
            shown += c;
        }
    }
    return shown;
}

FailureLine lineOf(std::string_view text, FileTexts& files) {
    FailureLine line;
    line.text = std::string(text);
    if (readEditorLine(text, &line.place)) {
        line.placed = true;
        const std::string source = lineOfFile(line.place.path, line.place.line, files);
        line.sourceLine = shownText(source);
        const auto before = static_cast<std::size_t>(std::max(line.place.column - 1, 0));
        line.caret = before <= source.size() ? shownText(source.substr(0, before)).size() : 0;
    }
    return line;
}

void noteLine(std::string_view line, FileTexts& files) {
    if (line.substr(0, kOwn.size()) != kOwn) {
        if (filling >= 0) {
            standing[static_cast<std::size_t>(filling)].lines.push_back(lineOf(line, files));
            ++changes;
        }
        return;
    }
    const std::string_view message = line.substr(kOwn.size());
    if (filling >= 0 && message.substr(0, kMore.size()) == kMore) {
        standing[static_cast<std::size_t>(filling)].lines.push_back(lineOf(line, files));
        ++changes;
        return;
    }
    filling = -1;
    if (const std::optional<std::string> subject = failureSubject(message)) {
        drop(*subject);
        standing.push_back({*subject, {lineOf(line, files)}});
        filling = static_cast<int>(standing.size()) - 1;
    } else if (message == "shaders reloaded") {
        drop("shaders");
    } else if (endsWith(message, ": texture reloaded")) {
        drop(std::string(message.substr(0, message.size() - 18)));
    } else if (message == "model reloaded") {
        standing.erase(std::remove_if(standing.begin(), standing.end(),
                                      [](const Failure& f) {
                                          return f.subject != "shaders" &&
                                                 std::find(textureFiles.begin(), textureFiles.end(),
                                                           f.subject) == textureFiles.end();
                                      }),
                       standing.end());
    } else {
        return;
    }
    ++changes;
    requestFrame();
}

}  // namespace

void noteMessages(std::string_view lines) {
    FileTexts files;
    for (std::size_t at = 0; at < lines.size();) {
        const std::size_t end = std::min(lines.find('\n', at), lines.size());
        noteLine(lines.substr(at, end - at), files);
        at = end + 1;
    }
}

void setTextureFilesForFailures(std::vector<std::string> files) { textureFiles = std::move(files); }

const std::vector<Failure>& failures() { return standing; }

std::uint64_t failureChanges() { return changes; }

void clearFailures() {
    standing.clear();
    ++changes;
    filling = -1;
}

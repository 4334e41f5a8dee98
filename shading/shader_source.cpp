// #include expanded under #line directives, driver log lines mapped back, uniform hints read.
#include "shading/shader_source.hpp"

#include "shading/shader_compiler.hpp"
#include "shading/shader_program.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isWordChar(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

std::size_t skipSpace(std::string_view text, std::size_t at) {
    while (at < text.size() && isSpace(text[at])) ++at;
    return at;
}

// The identity a file is recognised by in a chain: its real path, or the path as given
// when it has none (it does not exist).
std::string identityOf(const std::string& path) {
    char real[PATH_MAX];
    return realpath(path.c_str(), real) != nullptr ? std::string(real) : path;
}

// The directory part of a path as given, with its slash; empty for a bare name.
std::string directoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Whether `line` (without its line end) is `#include "NAME"`; then NAME and the 0-based
// column of its opening quote. Tracks block comments across lines in *inComment.
bool includeLine(std::string_view line, bool* inComment, std::string* name, std::size_t* quote) {
    bool found = false;
    if (!*inComment) {
        std::size_t at = skipSpace(line, 0);
        if (at < line.size() && line[at] == '#') {
            at = skipSpace(line, at + 1);
            if (line.substr(at, 7) == "include" &&
                (at + 7 == line.size() || !isWordChar(line[at + 7]))) {
                at = skipSpace(line, at + 7);
                const std::size_t close = at < line.size() && line[at] == '"'
                                              ? line.find('"', at + 1)
                                              : std::string_view::npos;
                if (close != std::string_view::npos) {
                    const std::size_t after = skipSpace(line, close + 1);
                    if (after == line.size() || line.substr(after, 2) == "//") {
                        *name = std::string(line.substr(at + 1, close - at - 1));
                        *quote = at;
                        found = true;
                    }
                }
            }
        }
    }
    // Comment state at the line's end, for the next line; a line comment ends at it.
    for (std::size_t i = 0; i + 1 < line.size() || (i < line.size() && *inComment); ++i) {
        if (*inComment) {
            if (line.substr(i, 2) == "*/") {
                *inComment = false;
                ++i;
            }
        } else if (line.substr(i, 2) == "//") {
            break;
        } else if (line.substr(i, 2) == "/*") {
            *inComment = true;
            ++i;
        }
    }
    return found;
}

}  // namespace

int shaderVersionOf(std::string_view text, bool* es) {
    *es = false;
    const std::size_t at = text.find("#version");
    if (at == std::string_view::npos) return 0;
    std::size_t digits = skipSpace(text, at + 8);
    int number = 0;
    for (; digits < text.size() && isDigit(text[digits]) && number < 10000; ++digits) {
        number = number * 10 + (text[digits] - '0');
    }
    const std::size_t profile = skipSpace(text, digits);
    *es = text.substr(profile, 2) == "es";
    return number;
}

namespace {

struct Assembly {
    AssembledSource* out;
    std::string text;                     // the stage's text so far
    std::vector<std::string> identities;  // files[n]'s identity
    std::vector<std::string> contents;    // files[n]'s text, read once
    // The inclusions under way, outermost first: the file's number and the include line.
    struct Step {
        int file;
        int line;
    };
    std::vector<Step> chain;
    std::string unreadable, editorLine;
};

// The `#line` directive that makes the next line `line` of source-string `file`.
std::string lineDirective(const AssembledSource& out, int line, int file) {
    const long long number = static_cast<long long>(file) * out.lineStride + line - out.lineBias;
    return "#line " + std::to_string(number) + " " + std::to_string(file) + "\n";
}

void addRead(AssembledSource* out, const std::string& path) {
    for (const std::string& p : out->read) {
        if (p == path) return;
    }
    out->read.push_back(path);
}

std::string placeOf(const Assembly& a, int file, int line, std::size_t column) {
    return a.out->files[static_cast<std::size_t>(file)] + ":" + std::to_string(line) + ":" +
           std::to_string(column + 1) + ": error: ";
}

bool tooLarge(Assembly& a) {
    if (a.text.size() <= kMaxStageSourceBytes) return false;
    a.unreadable = "it is larger than " + std::to_string(kMaxStageSourceBytes >> 20) +
                   " MiB with the files it includes";
    return true;
}

bool expand(Assembly& a, int file);

// The file included by line `line` of `file` at `column`: its number, or -1 having said why.
int include(Assembly& a, int file, int line, std::size_t column, const std::string& name) {
    const std::string& includer = a.out->files[static_cast<std::size_t>(file)];
    const std::string path = !name.empty() && name[0] == '/' ? name : directoryOf(includer) + name;
    addRead(a.out, path);
    const std::string identity = identityOf(path);
    int number = -1;
    for (std::size_t n = 0; n < a.identities.size(); ++n) {
        if (a.identities[n] == identity) number = static_cast<int>(n);
    }
    bool cycle = number == 0;
    for (const Assembly::Step& step : a.chain) cycle = cycle || step.file == number;
    if (number >= 0 && cycle) {
        std::string names = a.out->files[0];
        for (const Assembly::Step& step : a.chain) {
            names += " -> " + a.out->files[static_cast<std::size_t>(step.file)];
        }
        a.editorLine = placeOf(a, file, line, column) + "include cycle: " + names + " -> " +
                       a.out->files[static_cast<std::size_t>(number)];
        return -1;
    }
    if (number < 0) {
        std::string why;
        std::optional<std::string> text = readShaderSource(path.c_str(), &why);
        if (!text) {
            a.editorLine = placeOf(a, file, line, column) + path + ": cannot be read (" + why + ")";
            return -1;
        }
        number = static_cast<int>(a.out->files.size());
        a.out->files.push_back(path);
        a.identities.push_back(identity);
        a.contents.push_back(std::move(*text));
    }
    return number;
}

// Appends file `file`'s text to the assembly, its includes expanded.
bool expand(Assembly& a, int file) {
    // A copy: contents grows as files are included, which may move the strings.
    const std::string text = a.contents[static_cast<std::size_t>(file)];
    bool inComment = false;
    int line = 1;
    for (std::size_t at = 0; at < text.size(); ++line) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        std::string name;
        std::size_t quote = 0;
        const std::string_view body(text.data() + at, end - at);
        if (!includeLine(body, &inComment, &name, &quote)) {
            a.text.append(text, at, end + 1 - at);  // with its line end, when it has one
        } else {
            const int included = include(a, file, line, quote, name);
            if (included < 0) return false;
            a.chain.push_back({included, line});
            a.text += lineDirective(*a.out, 1, included);
            if (!expand(a, included)) return false;
            a.chain.pop_back();
            if (!a.text.empty() && a.text.back() != '\n') a.text += '\n';
            a.text += lineDirective(*a.out, line + 1, file);
        }
        if (tooLarge(a)) return false;
        at = end + 1;
    }
    return true;
}

// Parses a decimal number at text[at...]; false when there is none.
bool readNumber(std::string_view text, std::size_t* at, long* value) {
    std::size_t i = *at;
    long n = 0;
    while (i < text.size() && isDigit(text[i]) && n < 100000000) n = n * 10 + (text[i++] - '0');
    if (i == *at) return false;
    *at = i;
    *value = n;
    return true;
}

// "error"/"warning" and the message after the kind word(s) that end in it ("error: X",
// "preprocessor error: X", "warning C7011: X").
bool readKind(std::string_view rest, bool* warning, std::string* message) {
    const std::size_t colon = rest.find(": ");
    if (colon == std::string_view::npos) return false;
    std::string_view head = rest.substr(0, colon);
    std::string code;
    const std::size_t space = head.rfind(' ');
    if (space != std::string_view::npos && head.size() > space + 1 && head[space + 1] == 'C' &&
        head.substr(0, space).find(' ') == std::string_view::npos) {
        code = std::string(head.substr(space + 1)) + ": ";  // NVIDIA's "error C1008"
        head = head.substr(0, space);
    }
    const auto endsWith = [&](std::string_view word) {
        return head.size() >= word.size() && head.substr(head.size() - word.size()) == word;
    };
    if (endsWith("error") || endsWith("ERROR")) {
        *warning = false;
    } else if (endsWith("warning") || endsWith("WARNING")) {
        *warning = true;
    } else {
        return false;
    }
    *message = code + std::string(rest.substr(colon + 2));
    return true;
}

std::string editorForm(const std::string& path, long line, long column, bool warning,
                       const std::string& message) {
    std::string out = path + ":" + std::to_string(line) + ":";
    if (column > 0) out += std::to_string(column) + ":";
    out += warning ? " warning: " : " error: ";
    return out + message;
}

// The file and its own line that a log's source number and line name; null for none of the
// user's files. Past the stride the line names the file itself, whatever the number says:
// Mesa gives some errors (an undeclared name's) source number 0 whatever the #line said.
const std::string* fileOf(long& number, long* line, const AssembledSource& source) {
    if (source.lineStride > 0 && *line > source.lineStride) {
        number = *line / source.lineStride;
        *line -= number * source.lineStride;
    }
    if (number < 0 || static_cast<std::size_t>(number) >= source.files.size()) return nullptr;
    const std::string& path = source.files[static_cast<std::size_t>(number)];
    return path.empty() ? nullptr : &path;
}

// Mesa's column on line `line` of `text`, where each run of spaces and tabs counts as one,
// as the file's own column from 1; as given when the line is shorter.
long ownColumn(const std::string& text, long line, long column) {
    std::size_t at = 0;
    for (long n = 1; n < line; ++n) {
        at = text.find('\n', at);
        if (at == std::string::npos) return column;
        ++at;
    }
    long counted = 0;
    for (std::size_t i = at; i < text.size() && text[i] != '\n';) {
        if (++counted == column) return static_cast<long>(i - at) + 1;
        if (text[i] == ' ' || text[i] == '\t') {
            while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        } else {
            ++i;
        }
    }
    return column;
}

// The whole of `text`, space around it aside, as one float; false when it is not one.
bool readFloat(std::string text, float* value) {
    const std::size_t first = skipSpace(text, 0);
    std::size_t last = text.size();
    while (last > first && isSpace(text[last - 1])) --last;
    text = text.substr(first, last - first);
    char* end = nullptr;
    *value = std::strtof(text.c_str(), &end);
    return !text.empty() && end == text.c_str() + text.size() && std::isfinite(*value);
}

// The hint a declaration's trailing comment gives; false for a comment that gives none.
bool readHint(std::string comment, UniformHint* hint) {
    while (!comment.empty() && isSpace(comment.back())) comment.pop_back();
    const std::size_t at = skipSpace(comment, 0);
    if (comment.compare(at, std::string::npos, "colour") == 0 ||
        comment.compare(at, std::string::npos, "color") == 0) {
        hint->colour = true;
        return true;
    }
    // "LOW..HIGH": the first ".." not within a number ("0..4" reads 0, then "..").
    const std::size_t dots = comment.find("..", at);
    float low = 0, high = 0;
    if (dots == std::string::npos || !readFloat(comment.substr(at, dots - at), &low) ||
        !readFloat(comment.substr(dots + 2), &high) || !(low < high)) {
        return false;
    }
    hint->ranged = true;
    hint->low = low;
    hint->high = high;
    return true;
}

}  // namespace

bool assembleShaderSource(const std::string& path, AssembledSource* source, std::string* unreadable,
                          std::string* editorLine,
                          int (*versionIfNone)(const std::vector<std::string>& texts)) {
    *source = AssembledSource();
    source->read.push_back(path);
    std::string why;
    std::optional<std::string> text = readShaderSource(path.c_str(), &why);
    if (!text) {
        *unreadable = why;
        return false;
    }
    bool es = false;
    const int version = shaderVersionOf(*text, &es);
    source->lineBias = (version == 0 ? 110 : version) < 330 && !es ? 1 : 0;
    source->files.push_back(path);
    Assembly a{source, {}, {identityOf(path)}, {std::move(*text)}, {}, {}, {}};
    // The first pass finds and reads every file; the second numbers their lines apart,
    // now that the longest is known, and as the version the viewer gives counts them.
    source->lineStride = 0;
    if (!expand(a, 0)) {
        *unreadable = a.unreadable;
        *editorLine = a.editorLine;
        return false;
    }
    const int ownVersion = version == 0 && versionIfNone != nullptr ? versionIfNone(a.contents) : 0;
    const int bias = ownVersion >= 330 ? 0 : source->lineBias;
    long long longest = 0;
    for (const std::string& content : a.contents) {
        longest = std::max<long long>(longest, std::count(content.begin(), content.end(), '\n'));
    }
    long long stride = 10;
    while (stride <= longest + 2) stride *= 10;
    const bool apart =
        a.contents.size() > 1 && stride * static_cast<long long>(a.contents.size() + 1) < INT_MAX;
    if (apart || bias != source->lineBias) {
        source->lineStride = apart ? static_cast<int>(stride) : 0;
        source->lineBias = bias;
        a.text.clear();
        if (!expand(a, 0)) {  // only its #line directives can have made it too large
            *unreadable = a.unreadable;
            return false;
        }
    }
    source->strings.push_back(std::move(a.text));
    source->texts = std::move(a.contents);
    return true;
}

int addOwnText(AssembledSource* source, std::string_view versionIfNone, std::string_view before,
               std::string_view after) {
    const int number = static_cast<int>(source->files.size());
    source->files.emplace_back();
    source->texts.emplace_back();
    if (source->strings.empty()) source->strings.emplace_back();
    std::string& main = source->strings[0];
    // The #version line's end, and the main file's line that follows it.
    const std::size_t version = main.find("#version");
    std::size_t cut = 0;
    int nextLine = 1;
    std::string inserted;
    if (version != std::string::npos) {
        cut = std::min(main.find('\n', version), main.size());
        cut = cut < main.size() ? cut + 1 : cut;
        for (std::size_t i = 0; i < cut; ++i) nextLine += main[i] == '\n';
        if (cut > 0 && main[cut - 1] != '\n') inserted += '\n';
    } else if (!versionIfNone.empty()) {
        inserted = versionIfNone;
        if (inserted.back() != '\n') inserted += '\n';
    }
    inserted += lineDirective(*source, 1, number);
    inserted += before;
    if (!before.empty() && before.back() != '\n') inserted += '\n';
    const int ownLines = static_cast<int>(std::count(before.begin(), before.end(), '\n')) +
                         (!before.empty() && before.back() != '\n' ? 1 : 0);
    inserted += lineDirective(*source, nextLine, 0);
    std::string rest = main.substr(cut);
    main.resize(cut);
    source->strings.insert(source->strings.begin() + 1, {std::move(inserted), std::move(rest)});
    if (!after.empty()) {
        // A line end first, for a file whose last line has none.
        source->strings.push_back("\n" + lineDirective(*source, ownLines + 1, number) +
                                  std::string(after));
    }
    return number;
}

std::string editorFormLine(std::string_view logLine, const AssembledSource& source) {
    std::string unchanged(logLine);
    bool warning = false;
    std::string message;
    long number = 0, line = 0, column = 0;
    std::size_t at = 0;
    // AMD's "ERROR: 0:47: MESSAGE".
    for (const char* kind : {"ERROR: ", "WARNING: "}) {
        const std::string_view prefix(kind);
        if (logLine.substr(0, prefix.size()) != prefix) continue;
        at = prefix.size();
        if (!readNumber(logLine, &at, &number) || logLine.substr(at, 1) != ":" ||
            !readNumber(logLine, &(++at), &line) || logLine.substr(at, 2) != ": ") {
            return unchanged;
        }
        const std::string* path = fileOf(number, &line, source);
        if (path == nullptr) return unchanged;
        return editorForm(*path, line, 0, kind[0] == 'W', std::string(logLine.substr(at + 2)));
    }
    if (!readNumber(logLine, &at, &number)) return unchanged;
    if (logLine.substr(at, 1) == ":") {
        // Mesa's "0:47(2): KIND: MESSAGE".
        ++at;
        if (!readNumber(logLine, &at, &line) || logLine.substr(at, 1) != "(" ||
            !readNumber(logLine, &(++at), &column) || logLine.substr(at, 3) != "): ") {
            return unchanged;
        }
        at += 3;
    } else if (logLine.substr(at, 1) == "(") {
        // NVIDIA's "0(47) : KIND CODE: MESSAGE".
        ++at;
        if (!readNumber(logLine, &at, &line) || logLine.substr(at, 1) != ")") return unchanged;
        at = skipSpace(logLine, at + 1);
        if (logLine.substr(at, 1) != ":") return unchanged;
        at = skipSpace(logLine, at + 1);
    } else {
        return unchanged;
    }
    const std::string* path = fileOf(number, &line, source);
    if (path == nullptr || !readKind(logLine.substr(at), &warning, &message)) return unchanged;
    if (column > 0 && static_cast<std::size_t>(number) < source.texts.size()) {
        column = ownColumn(source.texts[static_cast<std::size_t>(number)], line, column);
    }
    return editorForm(*path, line, column, warning, message);
}

bool readEditorLine(std::string_view line, EditorPlace* place) {
    // The kind is the first ": error: " or ": warning: " after a line number.
    for (std::size_t at = line.find(": "); at != std::string_view::npos;
         at = line.find(": ", at + 1)) {
        const bool warning = line.substr(at, 11) == ": warning: ";
        if (!warning && line.substr(at, 9) != ": error: ") continue;
        // Back over ":COLUMN" and ":LINE".
        std::size_t start = at;
        long numbers[2] = {0, 0};
        int count = 0;
        while (count < 2) {
            std::size_t digits = start;
            while (digits > 0 && isDigit(line[digits - 1])) --digits;
            if (digits == start || digits == 0 || line[digits - 1] != ':') break;
            std::size_t from = digits;
            readNumber(line, &from, &numbers[count]);
            ++count;
            start = digits - 1;
        }
        if (count == 0 || start == 0) continue;
        place->path = std::string(line.substr(0, start));
        place->line = static_cast<int>(count == 2 ? numbers[1] : numbers[0]);
        place->column = count == 2 ? static_cast<int>(numbers[0]) : 0;
        place->warning = warning;
        place->message = std::string(line.substr(at + (warning ? 11 : 9)));
        return true;
    }
    return false;
}

std::vector<UniformHint> uniformHints(const std::vector<std::string>& texts) {
    std::vector<UniformHint> hints;
    for (const std::string& text : texts) {
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = std::min(text.find('\n', at), text.size());
            const std::string_view line(text.data() + at, end - at);
            at = end + 1;
            const std::size_t word = line.find("uniform");
            const std::size_t semicolon = line.find(';');
            const std::size_t comment = line.find("//");
            if (word == std::string_view::npos || semicolon == std::string_view::npos ||
                comment == std::string_view::npos || comment < semicolon ||
                (word > 0 && isWordChar(line[word - 1])) || word + 7 >= line.size() ||
                !isSpace(line[word + 7])) {
                continue;
            }
            UniformHint hint;
            if (!readHint(std::string(line.substr(comment + 2)), &hint)) continue;
            // The declarators: the identifiers that end each comma-separated part, past the
            // type (an array's size and an initialiser left out).
            std::string_view list = line.substr(word + 7, semicolon - word - 7);
            std::vector<std::string_view> parts;
            for (std::size_t from = 0;;) {
                const std::size_t comma = list.find(',', from);
                parts.push_back(
                    list.substr(from, comma == std::string_view::npos ? comma : comma - from));
                if (comma == std::string_view::npos) break;
                from = comma + 1;
            }
            for (std::string_view part : parts) {
                part = part.substr(0, part.find_first_of("[="));
                std::size_t last = part.size();
                while (last > 0 && isSpace(part[last - 1])) --last;
                std::size_t first = last;
                while (first > 0 && isWordChar(part[first - 1])) --first;
                if (first == last) continue;
                hint.name = std::string(part.substr(first, last - first));
                hints.push_back(hint);
            }
        }
    }
    return hints;
}

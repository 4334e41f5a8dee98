// OBJ read in three passes over pieces of whole lines, each pass on all cores: the lines
// counted and sorted out, then the vertices' numbers read into their arrays, then the faces'
// corners gathered from them, one vertex a corner in the faces' order as assimp lays them
// out (the geometry's build joins them).
#include "import/obj_reader.hpp"

#include "import/parallel.hpp"
#include "import/scan_text.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// The bytes of a piece: about this many, ended at a line's end.
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

// How a file's corners name their attributes.
enum Form { kUnknown, kPosition, kWithUv, kWithNormal, kWithUvAndNormal };

// What a piece holds, counted in the first pass; and what a later pass found wrong there.
struct Piece {
    const char* begin = nullptr;
    const char* end = nullptr;
    std::size_t lines = 0, positions = 0, uvs = 0, normals = 0, corners = 0, triangles = 0;
    int vertexWords = 0;  // 0: no `v` yet, 3: x y z [w], 6: x y z r g b
    Form form = kUnknown;
    ScanRead status = ScanRead::read;
    std::string whyNot;  // where refused: the reason, naming its line

    void decline() {
        if (status == ScanRead::read) status = ScanRead::declined;
    }
};

// What a line is, by its first word.
enum Kind { kBlank, kVertex, kUv, kNormal, kFace, kSkipped, kOther };

Kind kindOf(const char* first, const char* last) {
    const auto blankAt = [&](std::size_t at) { return first + at == last || isBlank(first[at]); };
    if (first == last) return kBlank;
    switch (first[0]) {
    case 'v':
        if (blankAt(1) && first + 1 != last) return kVertex;
        if (last - first >= 3 && first[1] == 't' && isBlank(first[2])) return kUv;
        if (last - first >= 3 && first[1] == 'n' && isBlank(first[2])) return kNormal;
        return kOther;
    case 'f': return first + 1 != last && isBlank(first[1]) ? kFace : kOther;
    case '#': return kSkipped;
    case 'o':
    case 'g':
    case 's': return first + 1 != last && isBlank(first[1]) ? kSkipped : kOther;
    case ' ':
    case '\t': return std::all_of(first, last, isBlank) ? kBlank : kOther;
    default: return kOther;
    }
}

// Whether a line that assimp skips to its end holds nothing that would end it earlier or
// join the next line to it.
bool skipsWhole(const char* first, const char* last) {
    return std::none_of(first, last,
                        [](char c) { return c == '\r' || c == '\0' || c == '\f' || c == '\\'; });
}

std::size_t wordCount(const char* first, const char* last) {
    Words words(first, last);
    const char* word = nullptr;
    std::size_t length = 0, n = 0;
    while (words.next(&word, &length)) ++n;
    return n;
}

// A corner's form by its slashes: "1", "1/2", "1//3", "1/2/3".
Form formOf(const char* word, std::size_t length) {
    const char* end = word + length;
    const char* slash = std::find(word, end, '/');
    if (slash == end) return kPosition;
    const char* second = std::find(slash + 1, end, '/');
    if (second == end) return kWithUv;
    if (std::find(second + 1, end, '/') != end) return kUnknown;
    return second == slash + 1 ? kWithNormal : kWithUvAndNormal;
}

// The first pass: a piece's lines counted, and anything this reader does not take found.
void countPiece(Piece* p) {
    Text text(p->begin, p->end);
    const char *first = nullptr, *last = nullptr;
    while (p->status == ScanRead::read && text.lineWithoutReturn(&first, &last)) {
        ++p->lines;
        const Kind kind = kindOf(first, last);
        if (kind == kOther || (kind != kFace && kind != kVertex && kind != kUv && kind != kNormal &&
                               !skipsWhole(first, last))) {
            p->decline();
            break;
        }
        const std::size_t words =
            kind == kBlank || kind == kSkipped ? 0 : wordCount(first, last) - 1;
        switch (kind) {
        case kVertex: {
            const int kindOfVertex = words == 3 || words == 4 ? 3 : words == 6 ? 6 : 0;
            if (kindOfVertex == 0 || (p->vertexWords != 0 && p->vertexWords != kindOfVertex))
                p->decline();
            p->vertexWords = kindOfVertex;
            ++p->positions;
            break;
        }
        case kUv:
            if (words != 2 && words != 3) p->decline();
            ++p->uvs;
            break;
        case kNormal:
            if (words != 3) p->decline();
            ++p->normals;
            break;
        case kFace: {
            if (words != 3 && words != 4) {
                p->decline();
                break;
            }
            Words w(first + 1, last);
            const char* word = nullptr;
            std::size_t length = 0;
            w.next(&word, &length);
            const Form form = formOf(word, length);
            if (form == kUnknown || (p->form != kUnknown && p->form != form)) p->decline();
            p->form = form;
            p->corners += words;
            p->triangles += words - 2;
            break;
        }
        default: break;
        }
    }
}

std::string lineOf(std::size_t line) { return "line " + std::to_string(line); }

// The second pass: the numbers of a piece's `v`, `vt` and `vn` lines into their arrays from
// the piece's first of each.
struct FileArrays {
    Array<float> positions, colours, uvs, normals;
};

void readNumbers(Piece* p, std::size_t firstLine, std::size_t position, std::size_t uv,
                 std::size_t normal, FileArrays* a) {
    Text text(p->begin, p->end);
    const char *first = nullptr, *last = nullptr;
    std::size_t line = firstLine;
    float values[6];
    for (; text.lineWithoutReturn(&first, &last); ++line) {
        const Kind kind = kindOf(first, last);
        if (kind != kVertex && kind != kUv && kind != kNormal) continue;
        Words words(first + (kind == kVertex ? 1 : 2), last);
        const char* word = nullptr;
        std::size_t length = 0, n = 0;
        while (words.next(&word, &length)) {
            if (!parseReal(word, length, &values[n])) {
                p->status = ScanRead::refused;
                p->whyNot = "its " + lineOf(line) + " has \"" +
                            std::string(word, std::min<std::size_t>(length, 32)) +
                            "\" where a number belongs";
                return;
            }
            ++n;
        }
        if (kind == kVertex) {
            float* out = &a->positions[3 * position];
            if (n == 4) {
                // Homogeneous: divided by w, in floats, as assimp divides.
                if (values[3] == 0) {
                    p->decline();  // assimp's to refuse in its words
                    return;
                }
                for (int k = 0; k < 3; ++k) out[k] = values[k] / values[3];
            } else {
                std::copy(values, values + 3, out);
            }
            if (n == 6) std::copy(values + 3, values + 6, &a->colours[3 * position]);
            ++position;
        } else if (kind == kUv) {
            // A texture coordinate that is not finite is 0, as assimp takes it.
            for (int k = 0; k < 2; ++k)
                a->uvs[2 * uv + k] = std::isfinite(values[k]) ? values[k] : 0.0f;
            ++uv;
        } else {
            std::copy(values, values + 3, &a->normals[3 * normal]);
            ++normal;
        }
    }
}

// The counts of each kind, in the file and before a face's line, that its indices resolve
// against.
struct Counts {
    std::size_t positions = 0, uvs = 0, normals = 0;
};

// One index of a corner, from *at: 1 to the count, or -1 to -(the count so far), made the
// array's index. *named is the index as written.
enum class Index { read, notPlain, zero, outside };

Index resolve(const char** at, const char* end, std::size_t total, std::size_t sofar,
              std::uint32_t* out, std::int64_t* named) {
    const char* s = *at;
    const bool negative = s != end && *s == '-';
    if (negative) ++s;
    // OBJ's plain form, the one assimp reads as written: no '+', no leading zero.
    if (s == end || *s < '0' || *s > '9' ||
        (*s == '0' && s + 1 != end && s[1] >= '0' && s[1] <= '9'))
        return Index::notPlain;
    std::int64_t value = 0;
    for (; s != end && *s >= '0' && *s <= '9'; ++s)
        value = std::min<std::int64_t>(value * 10 + (*s - '0'), std::int64_t{1} << 40);
    *at = s;
    *named = negative ? -value : value;
    if (value == 0) return Index::zero;
    const auto limit = static_cast<std::int64_t>(negative ? sofar : total);
    if (value > limit) return Index::outside;
    *out = static_cast<std::uint32_t>(negative ? limit - value : value - 1);
    return Index::read;
}

// The output: one vertex a corner.
using CornerArrays = ScanArrays;

// assimp's split of a quad: from its first corner whose two angles at the diagonal from it
// add up to more than pi, else from corner 0; in floats as assimp computes them.
unsigned quadStart(const float* const (&p)[4]) {
    struct V {
        float x, y, z;
    };
    const auto unit = [](V v) {
        const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        if (l == 0) return v;
        const float inverse = 1.0f / l;
        return V{v.x * inverse, v.y * inverse, v.z * inverse};
    };
    const auto from = [](const float* a, const float* b) {
        return V{a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    };
    const auto dot = [](V a, V b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
    for (unsigned i = 0; i < 4; ++i) {
        const V left = unit(from(p[(i + 3) % 4], p[i]));
        const V diagonal = unit(from(p[(i + 2) % 4], p[i]));
        const V right = unit(from(p[(i + 1) % 4], p[i]));
        const float angle = std::acos(dot(left, diagonal)) + std::acos(dot(right, diagonal));
        if (angle > 3.1415926538f) return i;
    }
    return 0;
}

// The third pass: a piece's faces, their corners' attributes gathered, their triangles made.
void readFaces(Piece* p, std::size_t firstLine, Counts before, std::size_t corner,
               std::size_t triangle, Form form, const Counts& total, const FileArrays& a,
               CornerArrays* out) {
    Text text(p->begin, p->end);
    const char *first = nullptr, *last = nullptr;
    std::size_t line = firstLine;
    static const char* const kNames[3] = {"vertex", "texture coordinate", "normal"};
    const bool uv = form == kWithUv || form == kWithUvAndNormal;
    const bool normal = form == kWithNormal || form == kWithUvAndNormal;
    for (; text.lineWithoutReturn(&first, &last); ++line) {
        const Kind kind = kindOf(first, last);
        if (kind == kVertex) ++before.positions;
        if (kind == kUv) ++before.uvs;
        if (kind == kNormal) ++before.normals;
        if (kind != kFace) continue;
        Words words(first + 1, last);
        const char* word = nullptr;
        std::size_t length = 0, corners = 0;
        const float* position[4];
        while (words.next(&word, &length)) {
            const char* s = word;
            const char* end = word + length;
            std::uint32_t index[3] = {0, 0, 0};
            const std::size_t totals[3] = {total.positions, total.uvs, total.normals};
            const std::size_t sofar[3] = {before.positions, before.uvs, before.normals};
            const int parts = form == kPosition ? 1 : form == kWithUv ? 2 : 3;
            for (int k = 0; k < parts; ++k) {
                if (k > 0) {
                    if (s == end || *s != '/') {
                        p->decline();
                        return;
                    }
                    ++s;
                }
                if (k == 1 && !uv) continue;
                std::int64_t named = 0;
                const char* const written = s;  // the index as the file writes it
                switch (resolve(&s, end, totals[k], sofar[k], &index[k], &named)) {
                case Index::read: break;
                case Index::notPlain: p->decline(); return;
                case Index::zero:
                    p->status = ScanRead::refused;
                    p->whyNot = "its face at " + lineOf(line) + " names " + kNames[k] +
                                " 0, and OBJ counts from 1";
                    return;
                case Index::outside:
                    p->status = ScanRead::refused;
                    p->whyNot =
                        "its face at " + lineOf(line) + " names " + kNames[k] + " " +
                        std::string(written, s) +
                        (named > 0 ? ", and the file has " + std::to_string(totals[k])
                                   : ", and " + std::to_string(sofar[k]) + " come before it");
                    return;
                }
            }
            if (s != end) {
                p->decline();
                return;
            }
            const std::size_t c = corner + corners;
            position[corners] = &a.positions[3 * std::size_t{index[0]}];
            std::copy(position[corners], position[corners] + 3, &out->positions[3 * c]);
            if (!a.colours.empty())
                std::copy_n(&a.colours[3 * std::size_t{index[0]}], 3, &out->colours[3 * c]);
            if (uv) std::copy_n(&a.uvs[2 * std::size_t{index[1]}], 2, &out->uvs[2 * c]);
            if (normal) std::copy_n(&a.normals[3 * std::size_t{index[2]}], 3, &out->normals[3 * c]);
            ++corners;
        }
        auto* tri = &out->triangles[3 * triangle];
        const auto c = static_cast<std::uint32_t>(corner);
        if (corners == 3) {
            tri[0] = c;
            tri[1] = c + 1;
            tri[2] = c + 2;
        } else {
            const float* const quad[4] = {position[0], position[1], position[2], position[3]};
            const unsigned s = quadStart(quad);
            const std::uint32_t order[6] = {s, (s + 1) % 4, (s + 2) % 4,
                                            s, (s + 2) % 4, (s + 3) % 4};
            for (int k = 0; k < 6; ++k) tri[k] = c + order[k];
        }
        corner += corners;
        triangle += corners - 2;
    }
}

// The file split into pieces of whole lines.
std::vector<Piece> piecesOf(const char* data, std::size_t size) {
    std::vector<Piece> pieces;
    const char* end = data + size;
    for (const char* at = data; at != end;) {
        const char* stop = at + std::min(kPieceBytes, static_cast<std::size_t>(end - at));
        const auto* newline = static_cast<const char*>(
            std::memchr(stop - 1, '\n', static_cast<std::size_t>(end - (stop - 1))));
        stop = newline != nullptr ? newline + 1 : end;
        Piece p;
        p.begin = at;
        p.end = stop;
        pieces.push_back(p);
        at = stop;
    }
    return pieces;
}

// The first piece's verdict that is not a read, in the file's order: what assimp or the user
// would meet first.
ScanRead verdict(const std::vector<Piece>& pieces, std::string* whyNot) {
    for (const Piece& p : pieces) {
        if (p.status == ScanRead::read) continue;
        if (p.status == ScanRead::refused) *whyNot = p.whyNot;
        return p.status;
    }
    return ScanRead::read;
}

}  // namespace

ScanRead readObj(const char* data, std::size_t size, ScanModel* model, std::string* whyNot) {
    std::vector<Piece> pieces = piecesOf(data, size);
    forEachChunk(pieces.size(), [&](std::size_t i) { countPiece(&pieces[i]); });
    ScanRead read = verdict(pieces, whyNot);
    if (read != ScanRead::read) return read;

    // Where each piece's lines, vertices and corners start; the file's forms.
    const std::size_t n = pieces.size();
    std::vector<std::size_t> firstLine(n + 1, 1), corners(n + 1, 0), triangles(n + 1, 0);
    std::vector<Counts> before(n + 1);
    int vertexWords = 0;
    Form form = kUnknown;
    for (std::size_t i = 0; i < n; ++i) {
        const Piece& p = pieces[i];
        if (p.vertexWords != 0 && vertexWords != 0 && p.vertexWords != vertexWords)
            return ScanRead::declined;
        if (p.form != kUnknown && form != kUnknown && p.form != form) return ScanRead::declined;
        if (p.vertexWords != 0) vertexWords = p.vertexWords;
        if (p.form != kUnknown) form = p.form;
        firstLine[i + 1] = firstLine[i] + p.lines;
        corners[i + 1] = corners[i] + p.corners;
        triangles[i + 1] = triangles[i] + p.triangles;
        before[i + 1] = {before[i].positions + p.positions, before[i].uvs + p.uvs,
                         before[i].normals + p.normals};
    }
    const Counts total = before[n];
    const bool uv = form == kWithUv || form == kWithUvAndNormal;
    const bool normal = form == kWithNormal || form == kWithUvAndNormal;
    // No faces, or corners that name an array the file lacks: assimp's to read as it will.
    if (triangles[n] == 0 || total.positions == 0 || (uv && total.uvs == 0) ||
        (normal && total.normals == 0) || corners[n] > std::numeric_limits<std::int32_t>::max())
        return ScanRead::declined;

    FileArrays file;
    file.positions.resize(3 * total.positions);
    if (vertexWords == 6) file.colours.resize(3 * total.positions);
    file.uvs.resize(2 * total.uvs);
    file.normals.resize(3 * total.normals);
    forEachChunk(n, [&](std::size_t i) {
        readNumbers(&pieces[i], firstLine[i], before[i].positions, before[i].uvs, before[i].normals,
                    &file);
    });
    read = verdict(pieces, whyNot);
    if (read != ScanRead::read) return read;

    CornerArrays out;
    const std::size_t cornerCount = corners[n];
    out.positions.resize(3 * cornerCount);
    if (vertexWords == 6) out.colours.resize(3 * cornerCount);
    if (uv) out.uvs.resize(2 * cornerCount);
    if (normal) out.normals.resize(3 * cornerCount);
    out.triangles.resize(3 * triangles[n]);
    forEachChunk(n, [&](std::size_t i) {
        readFaces(&pieces[i], firstLine[i], before[i], corners[i], triangles[i], form, total, file,
                  &out);
    });
    read = verdict(pieces, whyNot);
    if (read != ScanRead::read) return read;
    file = FileArrays();

    addScanMesh(std::move(out), kPlainGray, model);
    return ScanRead::read;
}

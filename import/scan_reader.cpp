// PLY and STL read from the mapped file, value by value as assimp reads them (its own
// number parser for text), every count checked against the file's size first; OBJ handed
// to obj_reader.cpp.
#include "import/scan_reader.hpp"

#include "import/obj_reader.hpp"
#include "import/parallel.hpp"
#include "import/scan_text.hpp"

#include <assimp/cimport.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <limits>

namespace {

// An integer's word as assimp's strtoul10 and strtol10 read it (digits, and for a signed
// type a sign; wrapping at 32 bits as they do), computed without overflow.
bool parseInteger(const char* first, std::size_t length, bool isSigned, std::uint32_t* value) {
    // The sign is taken off first, so a lone "-" leaves no digits and fails. The sum runs in
    // unsigned arithmetic, which wraps by definition: "4294967296" gives 0, and "-1" gives
    // 4294967295, the two's complement bits that PlyValue expects. On failure *value is left as it
    // was.
    bool negative = false;
    if (isSigned && length > 0 && (*first == '-' || *first == '+')) {
        negative = *first == '-';
        ++first;
        --length;
    }
    if (length == 0) return false;
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (first[i] < '0' || first[i] > '9') return false;
        v = v * 10u + static_cast<std::uint32_t>(first[i] - '0');
    }
    *value = negative ? 0u - v : v;
    return true;
}

// The lengths are compared first, so memcmp reads no byte beyond the word, which has no terminator
// of its own.
bool sameWord(const char* first, std::size_t length, const char* word) {
    return length == std::strlen(word) && std::memcmp(first, word, length) == 0;
}

// Only the text is lowered, so the suffix must be given in lower case.
bool endsWithIgnoringCase(const std::string& text, const char* suffix) {
    const std::size_t n = std::strlen(suffix);
    if (text.size() < n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        if (std::tolower(static_cast<unsigned char>(text[text.size() - n + i])) != suffix[i])
            return false;
    }
    return true;
}

// ---- PLY ----------------------------------------------------------------------------------

enum class PlyType { int8, uint8, int16, uint16, int32, uint32, float32, float64 };

// Both families of names, such as "uchar" and "uint8", lead to one type. An unknown name returns
// false and leaves *type unchanged.
bool plyTypeNamed(const std::string& name, PlyType* type) {
    struct Name {
        const char* name;
        PlyType type;
    };
    static const Name kNames[] = {
        {"char", PlyType::int8},       {"int8", PlyType::int8},       {"uchar", PlyType::uint8},
        {"uint8", PlyType::uint8},     {"short", PlyType::int16},     {"int16", PlyType::int16},
        {"ushort", PlyType::uint16},   {"uint16", PlyType::uint16},   {"int", PlyType::int32},
        {"int32", PlyType::int32},     {"uint", PlyType::uint32},     {"uint32", PlyType::uint32},
        {"float", PlyType::float32},   {"float32", PlyType::float32}, {"double", PlyType::float64},
        {"float64", PlyType::float64}, {"double64", PlyType::float64}};
    const Name* end = std::end(kNames);
    const Name* found =
        std::find_if(std::begin(kNames), end, [&](const Name& n) { return name == n.name; });
    if (found == end) return false;
    *type = found->type;
    return true;
}

// These widths set the offsets in a binary record and the size check made before any record is
// read, so they must agree with what decode loads for each type.
std::size_t bytesOf(PlyType type) {
    switch (type) {
    case PlyType::int8:
    case PlyType::uint8: return 1;
    case PlyType::int16:
    case PlyType::uint16: return 2;
    case PlyType::int32:
    case PlyType::uint32:
    case PlyType::float32: return 4;
    case PlyType::float64: return 8;
    }
    return 0;
}

bool isSignedInteger(PlyType type) {
    return type == PlyType::int8 || type == PlyType::int16 || type == PlyType::int32;
}
bool isRealType(PlyType type) { return type == PlyType::float32 || type == PlyType::float64; }

// A value as assimp's PLY reader holds it: a float, a double, or a 32-bit integer.
struct PlyValue {
    // The type tells which member holds the value: f for float32, d for float64, u for every
    // integer. The others carry nothing meaningful.
    PlyType type = PlyType::uint8;
    float f = 0;
    double d = 0;
    std::uint32_t u = 0;  // the integer's bits; signed types as two's complement

    // Copies the bits instead of converting, so 0xFFFFFFFF comes back as -1.
    std::int32_t i() const {
        std::int32_t s = 0;
        std::memcpy(&s, &u, sizeof s);
        return s;
    }
};

// assimp's PropertyInstance::ConvertTo<float>.
float toFloat(const PlyValue& v) {
    // Signed integers must go through i(): an int8 of -1 is held as 0xFFFFFFFF and would otherwise
    // turn into about 4.29 billion.
    if (v.type == PlyType::float32) return v.f;
    if (v.type == PlyType::float64) return static_cast<float>(v.d);
    return isSignedInteger(v.type) ? static_cast<float>(v.i()) : static_cast<float>(v.u);
}

// assimp's PropertyInstance::ConvertTo<unsigned int>, for the integer types.
std::uint32_t toIndex(const PlyValue& v) { return v.u; }

// assimp's PLYImporter::NormalizeColorValue, each type's rule as it stands there.
float toColour(const PlyValue& v) {
    // Reals pass unscaled, while integers are mapped by type: a uint8 of 255 gives 1, an int8 of
    // -127 gives 0, and an int32 of 0 gives 0.5. Nothing is clamped, so an int8 of -128 comes out
    // slightly below 0.
    switch (v.type) {
    case PlyType::float32: return v.f;
    case PlyType::float64: return static_cast<float>(v.d);
    case PlyType::uint8: return static_cast<float>(v.u) / 255.0f;
    case PlyType::int8: return static_cast<float>(v.i() + 127) / 255.0f;
    case PlyType::uint16: return static_cast<float>(v.u) / 65535.0f;
    case PlyType::int16: return static_cast<float>(v.i() + 32767) / 65535.0f;
    case PlyType::uint32: return static_cast<float>(v.u) / 65535.0f;
    case PlyType::int32: return static_cast<float>(v.i()) / 255.0f + 0.5f;
    }
    return 0;
}

template <typename T>
T loadSwapped(const char* at, bool swap) {
    // Values in a PLY record are packed without padding, so the address may suit no T. Copying
    // through a byte buffer avoids an unaligned read and gives the place to reverse the bytes.
    char bytes[sizeof(T)];
    std::memcpy(bytes, at, sizeof bytes);
    if (swap) std::reverse(bytes, bytes + sizeof bytes);
    T value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// The binary counterpart of parse: both leave a PlyValue in the same form, so storeVertex and
// toIndex need not know the file's format. The caller must have checked that bytesOf(type) bytes
// are there.
PlyValue decode(const char* at, PlyType type, bool swap) {
    PlyValue v;
    v.type = type;
    switch (type) {
    case PlyType::int8:
        // Widening through int32 extends the sign, as i() expects: the byte 0xFE is -2 and is
        // stored as 0xFFFFFFFE. A single byte has no order, so swap is not passed on.
        v.u = static_cast<std::uint32_t>(
            static_cast<std::int32_t>(loadSwapped<std::int8_t>(at, false)));
        break;
    case PlyType::uint8: v.u = loadSwapped<std::uint8_t>(at, false); break;
    case PlyType::int16:
        v.u = static_cast<std::uint32_t>(
            static_cast<std::int32_t>(loadSwapped<std::int16_t>(at, swap)));
        break;
    case PlyType::uint16: v.u = loadSwapped<std::uint16_t>(at, swap); break;
    case PlyType::int32:
    case PlyType::uint32: v.u = loadSwapped<std::uint32_t>(at, swap); break;
    case PlyType::float32: v.f = loadSwapped<float>(at, swap); break;
    case PlyType::float64: v.d = loadSwapped<double>(at, swap); break;
    }
    return v;
}

// Integers are held at 32 bits whatever width the header declares; the type decides only whether a
// sign is accepted. The whole word must be a number, or the result is false.
bool parse(const char* first, std::size_t length, PlyType type, PlyValue* v) {
    v->type = type;
    if (type == PlyType::float32) return parseReal(first, length, &v->f);
    if (type == PlyType::float64) return parseReal(first, length, &v->d);
    return parseInteger(first, length, isSignedInteger(type), &v->u);
}

// What a vertex property means to assimp; the rest it skips.
enum Meaning { kX, kY, kZ, kNx, kNy, kNz, kRed, kGreen, kBlue, kAlpha, kU, kV, kMeanings, kOther };

Meaning meaningOf(const std::string& name) {
    static const struct {
        const char* name;
        Meaning meaning;
    } kNames[] = {{"x", kX},         {"y", kY},     {"z", kZ},       {"nx", kNx},
                  {"ny", kNy},       {"nz", kNz},   {"red", kRed},   {"r", kRed},
                  {"green", kGreen}, {"g", kGreen}, {"blue", kBlue}, {"b", kBlue},
                  {"alpha", kAlpha}, {"u", kU},     {"s", kU},       {"tx", kU},
                  {"texture_u", kU}, {"v", kV},     {"t", kV},       {"ty", kV},
                  {"texture_v", kV}};
    // Several names share a meaning, so a file with both "u" and "s" yields kU twice;
    // readPlyHeader declines such a file.
    for (const auto& n : kNames) {
        if (name == n.name) return n.meaning;
    }
    return kOther;
}

// One property of the vertex element, kept in the header's order even when its meaning is kOther,
// because its bytes or its word still have to be stepped over.
struct PlyProperty {
    PlyType type;
    Meaning meaning;
    std::size_t offset;  // in a binary vertex record
};

// Filled by readPlyHeader and only read afterwards. The vertex list and meaningAt belong together:
// meaningAt holds indices into the list, and into the array of decoded values that runs parallel
// to it.
struct PlyHeader {
    enum class Format { ascii, littleEndian, bigEndian } format = Format::ascii;
    std::uint64_t vertexCount = 0, faceCount = 0;
    std::vector<PlyProperty> vertex;
    std::size_t vertexBytes = 0;  // a binary vertex record's
    // Has no value until readPlyHeader fills it with -1. kOther lies past its end and must not be
    // used as an index.
    int meaningAt[kMeanings];     // the property with each meaning, or -1
    PlyType countType = PlyType::uint8, indexType = PlyType::int32;
    std::size_t dataOffset = 0;  // where the vertices start
};

bool isCount(const std::string& word, std::uint64_t* value) {
    // Ten digits are enough for the largest 32-bit count, 4294967295, and cannot overflow the
    // 64-bit sum, so the range needs checking only once, at the end.
    if (word.empty() || word.size() > 10) return false;
    std::uint64_t v = 0;
    for (char c : word) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    *value = v;
    return v <= std::numeric_limits<std::uint32_t>::max();
}

// The header, in the strict form this reader takes: false to decline the file.
bool readPlyHeader(const char* data, std::size_t size, PlyHeader* h) {
    Text text(data, data + size);
    const char *first = nullptr, *last = nullptr;
    std::string word;
    if (!text.line(&first, &last)) return false;
    // The line must be exactly these three letters, in either case; anything more on it declines
    // the file.
    if (last - first != 3 || std::tolower(static_cast<unsigned char>(first[0])) != 'p' ||
        std::tolower(static_cast<unsigned char>(first[1])) != 'l' ||
        std::tolower(static_cast<unsigned char>(first[2])) != 'y')
        return false;
    if (!text.line(&first, &last)) return false;
    {
        // Three words and no more are required. The version must be present, but its value is not
        // looked at.
        Words words(first, last);
        std::string format, version;
        if (!words.next(&word) || word != "format" || !words.next(&format) ||
            !words.next(&version) || !words.done())
            return false;
        if (format == "ascii") {
            h->format = PlyHeader::Format::ascii;
        } else if (format == "binary_little_endian") {
            h->format = PlyHeader::Format::littleEndian;
        } else if (format == "binary_big_endian") {
            h->format = PlyHeader::Format::bigEndian;
        } else {
            return false;
        }
    }
    // Must come before the first property, since a value of 0 or more means that the meaning is
    // already taken.
    std::fill(std::begin(h->meaningAt), std::end(h->meaningAt), -1);
    // Moves only from 0 to 1 to 2, which forces one vertex element followed by one face element.
    // Any other element, order or repeat declines the file, because the data readers know just
    // these two blocks.
    int element = 0;  // 0 before any, 1 in vertex, 2 in face
    bool faceList = false;
    for (;;) {
        if (!text.line(&first, &last)) return false;
        // A carriage return anywhere in these lines declines the file, so the words compared below
        // never carry one.
        if (std::find(first, last, '\r') != last) return false;
        Words words(first, last);
        if (!words.next(&word)) return false;
        if (word == "comment") {
            std::string what;
            // A comment is skipped unless it names a texture file, which this reader has no place
            // for.
            if (words.next(&what) && what == "TextureFile") return false;
            continue;
        }
        if (word == "obj_info") continue;
        if (word == "end_header") {
            // The header is complete only once the face element and its index list have been seen.
            // A missing vertex position is left for readPly to notice.
            if (!words.done() || element != 2 || !faceList) return false;
            // The cursor now stands just after the end_header line, where the vertex data begins.
            h->dataOffset = static_cast<std::size_t>(text.at() - data);
            return true;
        }
        if (word == "element") {
            std::string name, count;
            std::uint64_t n = 0;
            if (!words.next(&name) || !words.next(&count) || !words.done() || !isCount(count, &n))
                return false;
            // Each name is accepted in one state only, so a second "vertex", or a "face" before
            // it, falls through to the refusal below.
            if (name == "vertex" && element == 0) {
                element = 1;
                h->vertexCount = n;
            } else if (name == "face" && element == 1) {
                element = 2;
                h->faceCount = n;
            } else {
                return false;
            }
            continue;
        }
        if (word != "property" || element == 0) return false;
        std::string type, name;
        if (!words.next(&type)) return false;
        if (type == "list") {
            std::string countType, indexType;
            // The list is allowed once, in the face element, with integer types and one of two
            // names. As plain properties are declined there too, a face is nothing but its count
            // and its indices, which both data readers rely on.
            if (element != 2 || faceList || !words.next(&countType) || !words.next(&indexType) ||
                !words.next(&name) || !words.done() || !plyTypeNamed(countType, &h->countType) ||
                !plyTypeNamed(indexType, &h->indexType) || isRealType(h->countType) ||
                isRealType(h->indexType) || (name != "vertex_indices" && name != "vertex_index"))
                return false;
            faceList = true;
            continue;
        }
        PlyType t{};
        // Plain properties are taken in the vertex element alone.
        if (element != 1 || !plyTypeNamed(type, &t) || !words.next(&name) || !words.done())
            return false;
        const Meaning meaning = meaningOf(name);
        if (meaning != kOther) {
            // Two properties with one meaning would leave it unclear which to store, so the file
            // is declined.
            if (h->meaningAt[meaning] >= 0) return false;
            h->meaningAt[meaning] = static_cast<int>(h->vertex.size());
        }
        // The offset is the sum of the widths before it. Three floats and a uchar get offsets 0,
        // 4, 8 and 12, and the record ends up 13 bytes long. Skipped properties count as well.
        h->vertex.push_back({t, meaning, h->vertexBytes});
        h->vertexBytes += bytesOf(t);
    }
}

// The arrays one PLY fills: positions, and where the file has them normals, colours and
// texture coordinates, as assimp's loader fills them (a missing component is 0).
struct PlyArrays : ScanArrays {
    // Set by sizeArrays and read by storeVertex, which writes to an optional array only if its
    // flag says that it has been sized.
    bool anyNormal = false, anyColour = false, anyUv = false;
};

bool hasAny(const PlyHeader& h, std::initializer_list<Meaning> meanings) {
    return std::any_of(meanings.begin(), meanings.end(),
                       [&](Meaning m) { return h.meaningAt[m] >= 0; });
}

// Allocates by the header's counts, so it may run only after the file has been found large enough
// for them. The optional arrays stay empty when no property asks for them, which addScanMesh takes
// to mean that the mesh has none.
void sizeArrays(const PlyHeader& h, PlyArrays* a) {
    const std::size_t n = h.vertexCount;
    a->anyNormal = hasAny(h, {kNx, kNy, kNz});
    // Alpha alone is enough to switch colours on, though only red, green and blue are stored;
    // those then come out as 0.
    a->anyColour = hasAny(h, {kRed, kGreen, kBlue, kAlpha});
    a->anyUv = hasAny(h, {kU, kV});
    a->positions.resize(3 * n);
    if (a->anyNormal) a->normals.resize(3 * n);
    if (a->anyColour) a->colours.resize(3 * n);
    if (a->anyUv) a->uvs.resize(2 * n);
    a->triangles.resize(3 * std::size_t{h.faceCount});
}

// One vertex's values, each as its meaning asks, into the arrays.
void storeVertex(const PlyHeader& h, const PlyValue* values, std::size_t v, PlyArrays* a) {
    // Finds the value through the header, so the file may list its properties in any order. A
    // meaning it lacks gives 0: with nx and ny only, the third normal component is 0.
    const auto component = [&](Meaning m, float (*convert)(const PlyValue&)) {
        const int at = h.meaningAt[m];
        return at >= 0 ? convert(values[at]) : 0.0f;
    };
    // Adding k to kX works because the enum lists x, y, z side by side. The same holds for
    // normals, colours and texture coordinates, so the order of Meaning must be kept.
    for (int k = 0; k < 3; ++k) a->positions[3 * v + k] = component(Meaning(kX + k), toFloat);
    if (a->anyNormal) {
        for (int k = 0; k < 3; ++k) a->normals[3 * v + k] = component(Meaning(kNx + k), toFloat);
    }
    if (a->anyColour) {
        for (int k = 0; k < 3; ++k) a->colours[3 * v + k] = component(Meaning(kRed + k), toColour);
    }
    if (a->anyUv) {
        for (int k = 0; k < 2; ++k) a->uvs[2 * v + k] = component(Meaning(kU + k), toFloat);
    }
}

std::string cutShort(const PlyHeader& h, std::uint64_t needed, std::uint64_t held) {
    return "it is cut short: its header announces " + std::to_string(h.vertexCount) +
           " vertices and " + std::to_string(h.faceCount) + " triangles, which take " +
           std::to_string(needed) + " bytes, and " + std::to_string(held) + " follow it";
}

ScanRead readPlyBinary(const char* data, std::size_t size, const PlyHeader& h, PlyArrays* a,
                       std::string* whyNot) {
    const bool swap = h.format == PlyHeader::Format::bigEndian;
    // The header was read from this same buffer, so dataOffset is at most size and the difference
    // cannot wrap.
    const std::uint64_t held = size - h.dataOffset;
    const std::size_t countBytes = bytesOf(h.countType), indexBytes = bytesOf(h.indexType);
    // Each face is reckoned at three indices; other counts are declined below. With 8 vertices of
    // 12 bytes and 12 faces of 1 + 3 * 4 bytes this is 96 + 156 = 252. Bytes left over after that
    // are ignored.
    const std::uint64_t needed =
        h.vertexCount * h.vertexBytes + h.faceCount * (countBytes + 3 * indexBytes);
    if (needed > held) {
        *whyNot = cutShort(h, needed, held);
        return ScanRead::refused;
    }
    // From here on, no record that is read reaches past the bytes just checked.
    sizeArrays(h, a);
    const char* at = data + h.dataOffset;
    // Exactly three unswapped floats, x, y, z in that order, are laid out just like the positions
    // array, so the whole block can be copied at once. Any further property or other order needs
    // the general loop.
    const bool plainPositions =
        !swap && h.vertexBytes == 12 && h.vertex.size() == 3 && h.meaningAt[kX] == 0 &&
        h.meaningAt[kY] == 1 && h.meaningAt[kZ] == 2 && h.vertex[0].type == PlyType::float32 &&
        h.vertex[1].type == PlyType::float32 && h.vertex[2].type == PlyType::float32;
    if (plainPositions) {
        std::memcpy(a->positions.data(), at, 12 * h.vertexCount);
        at += 12 * h.vertexCount;
    } else {
        // One scratch row, overwritten for each vertex and indexed like h.vertex.
        std::vector<PlyValue> values(h.vertex.size());
        for (std::size_t v = 0; v < h.vertexCount; ++v) {
            for (std::size_t p = 0; p < h.vertex.size(); ++p) {
                values[p] = decode(at + h.vertex[p].offset, h.vertex[p].type, swap);
            }
            storeVertex(h, values.data(), v, a);
            at += h.vertexBytes;
        }
    }
    std::uint32_t* tri = a->triangles.data();
    // Only the widths matter here, not the signs: a count of 3 is the same byte in int8 and uint8,
    // and the index bits are stored unchanged either way.
    if (!swap && countBytes == 1 && indexBytes == 4) {
        // The usual faces: a count byte, three 32-bit indices.
        for (std::size_t f = 0; f < h.faceCount; ++f, at += 13) {
            // Another polygon would have a record of another length, and every face after it would
            // be read from the wrong place.
            if (at[0] != 3) return ScanRead::declined;
            std::memcpy(tri + 3 * f, at + 1, 12);
        }
        return ScanRead::read;
    }
    for (std::size_t f = 0; f < h.faceCount; ++f) {
        // The general form of the loop above, for other widths and for swapped bytes. A negative
        // index becomes a very large number here and fails readPly's check against the vertex
        // count.
        if (toIndex(decode(at, h.countType, swap)) != 3) return ScanRead::declined;
        at += countBytes;
        for (int k = 0; k < 3; ++k) {
            tri[3 * f + k] = toIndex(decode(at, h.indexType, swap));
            at += indexBytes;
        }
    }
    return ScanRead::read;
}

std::string endsEarly(const PlyHeader& h, std::size_t line) {
    return "it is cut short: its header announces " + std::to_string(h.vertexCount) +
           " vertices and " + std::to_string(h.faceCount) +
           " triangles, and the file ends at line " + std::to_string(line) + " of them";
}

ScanRead readPlyText(const char* data, std::size_t size, const PlyHeader& h, PlyArrays* a,
                     std::string* whyNot) {
    // A value takes two bytes at least, its digit and what follows it: a header that
    // announces more than the file can hold is not believed. The lines it has, the last
    // one counted with or without its line end.
    if (2 * (h.vertexCount * 3 + h.faceCount * 4) > size - h.dataOffset + 1) {
        // One triangle on three vertices is 9 + 4 = 13 values, so 26 bytes. The 1 added to the
        // size allows for an absent last line end: 25 bytes get through and 24 are refused.
        const char* const begin = data + h.dataOffset;
        const std::size_t ends = static_cast<std::size_t>(std::count(begin, data + size, '\n'));
        *whyNot = endsEarly(h, ends + (size > h.dataOffset && data[size - 1] != '\n' ? 1 : 0));
        return ScanRead::refused;
    }
    // Sized only after the estimate above, so a false count in the header cannot ask for memory
    // out of proportion to the file.
    sizeArrays(h, a);
    Text text(data + h.dataOffset, data + size);
    const char *first = nullptr, *last = nullptr, *word = nullptr;
    // Counts lines of data, starting after the header, which is how the messages number them.
    std::size_t length = 0, line = 0;
    const auto nextLine = [&]() {
        if (text.line(&first, &last)) {
            ++line;
            return true;
        }
        *whyNot = endsEarly(h, line);
        return false;
    };
    // A line this reader cannot take is assimp's to read, unless it is the file's last and
    // ends without its line end: then the file was cut short there.
    const auto unreadable = [&]() {
        // A line that stops at the end of the data has no line end. It is then taken as half
        // written, and line - 1 names the last whole one.
        if (last != data + size) return ScanRead::declined;
        *whyNot = endsEarly(h, line - 1);
        return ScanRead::refused;
    };
    // Reused from line to line; each vertex overwrites every entry before storeVertex reads them.
    std::vector<PlyValue> values(h.vertex.size());
    for (std::size_t v = 0; v < h.vertexCount; ++v) {
        if (!nextLine()) return ScanRead::refused;
        Words words(first, last);
        for (std::size_t p = 0; p < h.vertex.size(); ++p) {
            // Every property is parsed, even one with no meaning, since the words are told apart
            // by position alone.
            if (!words.next(&word, &length) || !parse(word, length, h.vertex[p].type, &values[p]))
                return unreadable();
        }
        // Words left over do not suggest a file cut short, so this declines directly instead of
        // going through unreadable.
        if (!words.done()) return ScanRead::declined;
        storeVertex(h, values.data(), v, a);
    }
    PlyValue value;
    for (std::size_t f = 0; f < h.faceCount; ++f) {
        if (!nextLine()) return ScanRead::refused;
        Words words(first, last);
        if (!words.next(&word, &length) || !parse(word, length, h.countType, &value))
            return unreadable();
        // Checked before the indices, so a quad is declined at its count. A cut that leaves fewer
        // than three indices shows up in the loop below instead.
        if (toIndex(value) != 3) return ScanRead::declined;
        for (int k = 0; k < 3; ++k) {
            if (!words.next(&word, &length) || !parse(word, length, h.indexType, &value))
                return unreadable();
            a->triangles[3 * f + k] = toIndex(value);
        }
        if (!words.done()) return ScanRead::declined;
    }
    return ScanRead::read;
}

ScanRead readPly(const MappedFile& file, ScanModel* model, std::string* whyNot) {
    PlyHeader h;
    if (!readPlyHeader(file.data(), file.size(), &h)) return ScanRead::declined;
    // A file without vertices, faces or a full position is not taken here. The vertex count being
    // above 0 also keeps the count minus 1 in the message below from wrapping.
    if (h.vertexCount == 0 || h.faceCount == 0 || h.meaningAt[kX] < 0 || h.meaningAt[kY] < 0 ||
        h.meaningAt[kZ] < 0)
        return ScanRead::declined;
    PlyArrays a;
    const ScanRead read = h.format == PlyHeader::Format::ascii
                              ? readPlyText(file.data(), file.size(), h, &a, whyNot)
                              : readPlyBinary(file.data(), file.size(), h, &a, whyNot);
    // The arrays are local until the end, so a failed read adds nothing to the model.
    if (read != ScanRead::read) return read;
    // Every index names a vertex, checked on all cores; the first that does not is named.
    const std::uint32_t* tri = a.triangles.data();
    const std::size_t corners = a.triangles.size();
    // This is 196608 corners, or 65536 whole faces, to a chunk.
    constexpr std::size_t kCornersPerCheck = std::size_t{3} << 16;
    // One slot for each chunk, so the threads share no entry and need no lock. The value corners,
    // which is no valid position, stands for nothing found.
    std::vector<std::size_t> firstOutside(chunkCount(corners, kCornersPerCheck), corners);
    forEachRange(corners, kCornersPerCheck, [&](std::size_t first, std::size_t end) {
        for (std::size_t c = first; c < end; ++c) {
            if (tri[c] < h.vertexCount) continue;
            // As first is a multiple of the chunk size, the division gives the chunk's number. The
            // return ends this chunk alone; the others still run, and one of them may hold an
            // earlier fault.
            firstOutside[first / kCornersPerCheck] = c;
            return;
        }
    });
    // Searching the slots in chunk order finds the lowest corner, so the message is the same
    // however the threads were timed. Corner 7, for instance, is reported as face 7 / 3 + 1 = 3.
    const auto outside = std::find_if(firstOutside.begin(), firstOutside.end(),
                                      [&](std::size_t c) { return c < corners; });
    if (outside != firstOutside.end()) {
        *whyNot = "its face " + std::to_string(*outside / 3 + 1) + " names vertex " +
                  std::to_string(tri[*outside]) + ", and it has " + std::to_string(h.vertexCount) +
                  " vertices (0 to " + std::to_string(h.vertexCount - 1) + ")";
        return ScanRead::refused;
    }
    // The arrays of what the file lacks are empty (sizeArrays).
    addScanMesh(std::move(static_cast<ScanArrays&>(a)), kPlainGray, model);
    return ScanRead::read;
}

// ---- STL ----------------------------------------------------------------------------------

constexpr std::size_t kFacetsPerChunk = 1 << 16;

// One STL solid's triangles: three unshared corners each, as assimp gives them.
void addStlMesh(Array<float> positions, Array<float> colours, Vec3 colour, ScanModel* model) {
    // Each vertex has three floats and is used once, so the indices just count up: two triangles
    // are 18 floats and get the indices 0 to 5.
    ScanArrays arrays;
    arrays.triangles.resize(positions.size() / 3);
    for (std::size_t i = 0; i < arrays.triangles.size(); ++i) {
        arrays.triangles[i] = static_cast<std::uint32_t>(i);
    }
    arrays.positions = std::move(positions);
    arrays.colours = std::move(colours);
    addScanMesh(std::move(arrays), colour, model);
}

// A material's diffuse colour as the importer takes it (assimp_reader.cpp's
// materialColour): one assimp makes up counts as none.
Vec3 plainOr(float r, float g, float b) {
    // Leaves every STL without a usable colour of its own in the same grey.
    return isMadeUpColour(r, g, b) ? kPlainGray : Vec3{r, g, b};
}

// A binary STL: exactly 84 + 50 bytes a triangle. Its facet colours as assimp takes them:
// bit 15 of a facet's attribute marks a colour of 5 bits a channel (blue lowest, or red
// lowest when the header holds "COLOR=", Materialise's mark, followed by the colour of the
// facets without one; without a facet colour, that colour is the material's).
void readStlBinary(const char* data, std::size_t triangles, ScanModel* model) {
    // Read as unsigned, so that colour bytes above 127 do not turn negative.
    const auto* header = reinterpret_cast<const unsigned char*>(data);
    // Stands for facets without a colour until a mark in the header replaces it. The fourth
    // channel is read along with the others but not used afterwards.
    float fallback[4] = {0.6f, 0.6f, 0.6f, 0.6f};
    bool materialise = false;
    // assimp's scan, step for step: each comparison that fails still moves on a byte.
    for (std::size_t at = 0; at < 80;) {
        const char* mark = "COLOR=";
        int matched = 0;
        // The byte that breaks a match is consumed and not tried as a new start, so "CCOLOR=" is
        // not recognised. A match begun at byte 79 runs past the header, up to byte 88 with its
        // colour, which still lies within the 134 bytes of a one-triangle file.
        while (matched < 6) {
            const bool same = header[at++] == static_cast<unsigned char>(mark[matched]);
            if (!same) break;
            ++matched;
        }
        if (matched == 6) {
            materialise = true;
            for (float& channel : fallback)
                channel = static_cast<float>(header[at++]) * (1.0f / 255.0f);
            break;
        }
    }
    // Nine floats for each triangle; colours stays empty until a coloured facet turns up.
    Array<float> positions(9 * triangles), colours;
    const char* facets = data + 84;
    // Chunks on different threads may set it at once, and it only ever goes from false to true.
    std::atomic<bool> anyColour{false};
    forEachRange(triangles, kFacetsPerChunk, [&](std::size_t first, std::size_t end) {
        bool coloured = false;
        for (std::size_t t = first; t < end; ++t) {
            const char* facet = facets + 50 * t;
            // A facet is 12 bytes of normal, 36 of corners and 2 of attribute. The normal is
            // skipped. Each triangle has its own nine floats, so the chunks write without
            // overlapping.
            std::memcpy(positions.data() + 9 * t, facet + 12, 36);
            // Byte 49 is the high half of the little-endian attribute, so its top bit is bit 15.
            coloured = coloured || (static_cast<unsigned char>(facet[49]) & 0x80u) != 0;
        }
        if (coloured) anyColour = true;
    });
    // A second pass on the calling thread, skipped altogether when the first found no coloured
    // facet.
    for (std::size_t t = 0; anyColour && t < triangles; ++t) {
        const char* facet = facets + 50 * t;
        std::uint16_t attribute = 0;
        std::memcpy(&attribute, facet + 48, sizeof attribute);
        if ((attribute & 0x8000u) == 0) continue;
        // At the first coloured facet, every corner of the mesh gets the fallback. Facets without
        // a colour then keep it, and coloured ones overwrite their own three corners below.
        if (colours.empty()) {
            colours.resize(9 * triangles);
            for (std::size_t c = 0; c < 3 * triangles; ++c)
                std::copy(fallback, fallback + 3, &colours[3 * c]);
        }
        // Five bits run from 0 to 31, so 31 becomes 1.
        const float low = static_cast<float>(attribute & 0x1fu) * (1.0f / 31.0f);
        const float middle = static_cast<float>((attribute >> 5) & 0x1fu) * (1.0f / 31.0f);
        const float high = static_cast<float>((attribute >> 10) & 0x1fu) * (1.0f / 31.0f);
        // An attribute of 0xFC00 has only its high channel full: that is red without the mark and
        // blue with it.
        const float rgb[3] = {materialise ? low : high, middle, materialise ? high : low};
        for (std::size_t k = 0; k < 3; ++k) std::copy(rgb, rgb + 3, &colours[9 * t + 3 * k]);
    }
    // Once there are colours for each corner, the fallback is already among them, so the mesh
    // keeps the plain grey.
    const bool materialColour = materialise && colours.empty();
    const Vec3 colour =
        materialColour ? plainOr(fallback[0], fallback[1], fallback[2]) : kPlainGray;
    addStlMesh(std::move(positions), std::move(colours), colour, model);
}

// Three numbers of a line, read as assimp's fast_atoreal_move reads them.
bool threeReals(Words* words, float* out) {
    // Fails on a missing or malformed number and on a fourth word. Some of out may have been
    // written by then, so callers use it only on success.
    const char* first = nullptr;
    std::size_t length = 0;
    for (int k = 0; k < 3; ++k) {
        if (!words->next(&first, &length) || !parseReal(first, length, &out[k])) return false;
    }
    return words->done();
}

// One line of exactly these words.
bool lineOf(Text* text, std::initializer_list<const char*> expected, float* numbers = nullptr) {
    const char *first = nullptr, *last = nullptr, *word = nullptr;
    std::size_t length = 0;
    // Passes over indentation and blank lines, so the layout of the file does not matter; the
    // words themselves must match in case and order.
    text->skipSpace();
    if (!text->lineWithoutReturn(&first, &last)) return false;
    Words words(first, last);
    for (const char* w : expected) {
        if (!words.next(&word, &length) || !sameWord(word, length, w)) return false;
    }
    // With numbers given, exactly three must follow the words. Without, the line has to end there.
    return numbers != nullptr ? threeReals(&words, numbers) : words.done();
}

// An ASCII STL: one solid or more, all in one mesh, as assimp's flattening joins the meshes
// of one material. Solids that are all empty are a model without triangles; one empty
// solid among others is assimp's to read.
ScanRead readStlText(const char* data, std::size_t size, ScanModel* model, std::string* whyNot) {
    // The one cursor for the whole file: each lineOf call takes the next line from it, so the
    // calls below must follow the order of the format.
    Text text(data, data + size);
    const char *first = nullptr, *last = nullptr, *word = nullptr;
    std::size_t length = 0;
    Array<float> positions;
    bool emptySolid = false;
    for (;;) {
        text.skipSpace();
        // The remaining length is tested first because the mapped file has no terminator to stop
        // strncmp.
        if (text.atEnd() || static_cast<std::size_t>(data + size - text.at()) < 5 ||
            std::strncmp(text.at(), "solid", 5) != 0) {
            break;  // what follows the last solid is no solid: assimp ignores it
        }
        text.line(&first, &last);
        Words head(first + 5, last);
        // The word must end after its fifth letter, so "solidus" is declined while a bare "solid"
        // is accepted. The sixth character is looked at only if the line has one.
        if (first + 5 < last && !isBlank(first[5]) && first[5] != '\r') return ScanRead::declined;
        if (head.next(&word, &length) && length >= 1024) return ScanRead::declined;  // assimp's
        // Compared after the solid's last facet to learn whether it added any corner.
        const std::size_t before = positions.size();
        for (;;) {
            text.skipSpace();
            const char* start = text.at();
            // A file that stops before its endsolid never gets here with a match; lineOf then
            // finds no facet and the file is declined.
            if (static_cast<std::size_t>(data + size - start) >= 8 &&
                std::strncmp(start, "endsolid", 8) == 0) {
                // Whatever follows endsolid on its line, usually the name again, is passed over
                // unchecked.
                text.line(&first, &last);
                break;
            }
            float normal[3], corner[3];
            // The normal has to be three valid numbers, but is not kept.
            if (!lineOf(&text, {"facet", "normal"}, normal) || !lineOf(&text, {"outer", "loop"}))
                return ScanRead::declined;
            // Exactly three vertices: a fourth would stand where endloop is expected and decline
            // the file.
            for (int k = 0; k < 3; ++k) {
                if (!lineOf(&text, {"vertex"}, corner)) return ScanRead::declined;
                positions.insert(positions.end(), corner, corner + 3);
            }
            if (!lineOf(&text, {"endloop"}) || !lineOf(&text, {"endfacet"}))
                return ScanRead::declined;
        }
        // Stays true once set, so a single empty solid is remembered to the end of the file.
        emptySolid = emptySolid || positions.size() == before;
    }
    // Two empty solids are refused here with a message; one empty and one filled solid fall to the
    // next test and are declined.
    if (positions.empty() && emptySolid) {
        *whyNot = "it has no triangles";
        return ScanRead::refused;
    }
    if (positions.empty() || emptySolid) return ScanRead::declined;
    addStlMesh(std::move(positions), Array<float>(), kPlainGray, model);
    return ScanRead::read;
}

ScanRead readStl(const MappedFile& file, bool named, ScanModel* model, std::string* whyNot) {
    const std::size_t size = file.size();
    std::uint32_t triangles = 0;
    // The count is the four bytes after the 80-byte header. A shorter file leaves it at 0, which
    // rules out the binary form.
    if (size >= 84) std::memcpy(&triangles, file.data() + 80, sizeof triangles);
    // Multiplied in 64 bits, since 50 times a large 32-bit count would wrap in 32.
    const std::uint64_t binaryBytes = 84 + 50 * std::uint64_t{triangles};
    // assimp counts those bytes in 32 bits: past that it tells binary files otherwise.
    if (size >= 84 && binaryBytes == size && triangles > 0 &&
        binaryBytes < (std::uint64_t{1} << 32)) {
        // Tested before the text form, because a binary header may itself begin with "solid". The
        // exact match of size and count is what readStlBinary relies on for its bounds.
        readStlBinary(file.data(), triangles, model);
        return ScanRead::read;
    }
    // Blanks before the first word are allowed, just as readStlText skips them.
    std::size_t at = 0;
    while (at < size && isBlank(file.data()[at])) ++at;
    if (size - at >= 5 && std::strncmp(file.data() + at, "solid", 5) == 0) {
        return readStlText(file.data(), size, model, whyNot);
    }
    // Only a file named as STL gets this message. In another file those four bytes need not be a
    // count at all, so it is declined quietly.
    if (named && size >= 84 && binaryBytes > size) {
        *whyNot = "it is cut short: its header announces " + std::to_string(triangles) +
                  " triangles, which take " + std::to_string(binaryBytes) +
                  " bytes, and the file has " + std::to_string(size);
        return ScanRead::refused;
    }
    return ScanRead::declined;
}

bool startsWithPly(const MappedFile& file) {
    // The line feed has to follow at once, so a first line ending in a carriage return does not
    // pass.
    return file.size() >= 4 && std::tolower(static_cast<unsigned char>(file.data()[0])) == 'p' &&
           std::tolower(static_cast<unsigned char>(file.data()[1])) == 'l' &&
           std::tolower(static_cast<unsigned char>(file.data()[2])) == 'y' &&
           file.data()[3] == '\n';
}

// The file's extension with its dot, as assimp takes it; empty for none.
std::string extensionOf(const std::string& path) {
    // A dot before the last slash belongs to a directory: "scans.v2/part" has no extension.
    const std::size_t dot = path.rfind('.'), slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return path.substr(dot);
}

}  // namespace

ScanRead readScanFile(const std::string& path, ScanModel* model, std::string* whyNot) {
    *model = ScanModel();
    // The name is only one part of the choice: files without one of these three endings can still
    // be recognised by their content further down.
    const bool namedPly = endsWithIgnoringCase(path, ".ply");
    const bool namedStl = endsWithIgnoringCase(path, ".stl");
    const bool namedObj = endsWithIgnoringCase(path, ".obj");
    // assimp picks its reader by a known extension first: such a file stays its own.
    const std::string extension = extensionOf(path);
    if (!namedPly && !namedStl && !namedObj && !extension.empty() &&
        aiIsExtensionSupported(extension.c_str()) == AI_TRUE)
        return ScanRead::declined;
    // Local to this call. The PLY and STL readers copy their values into arrays of their own, so
    // their meshes hold no pointer into the mapping.
    const MappedFile file(path);
    if (file.data() == nullptr) return ScanRead::declined;  // assimp says what is wrong
    ScanRead read = ScanRead::declined;
    // An .obj name settles the matter by itself. Otherwise the content decides, within what the
    // name allows: an .stl file is never tried as PLY, and a .ply file without the right start
    // stays declined.
    if (namedObj) {
        read = readObj(file.data(), file.size(), model, whyNot);
    } else if (!namedStl && startsWithPly(file)) {
        read = readPly(file, model, whyNot);
    } else if (!namedPly) {
        read = readStl(file, namedStl, model, whyNot);
    }
    return read;
}

void addScanMesh(ScanArrays arrays, Vec3 colour, ScanModel* model) {
    SourceMesh mesh;
    // The counts have to be taken before the arrays are moved away below.
    mesh.vertexCount = arrays.positions.size() / 3;
    mesh.triangleCount = arrays.triangles.size() / 3;
    mesh.colour = colour;
    model->floats.push_back(std::move(arrays.positions));
    // The mesh keeps a bare pointer to values that the model owns, so it is taken only after the
    // move. It stays good only as long as the model keeps that array and its buffer in place.
    mesh.positions = model->floats.back().data();
    const auto keep = [&](Array<float>* values, std::size_t stride, FloatView* view) {
        // An empty array is not stored, and its view stays as SourceMesh set it up, which marks
        // the mesh as having no such values.
        if (values->empty()) return;
        model->floats.push_back(std::move(*values));
        *view = {model->floats.back().data(), stride};
    };
    keep(&arrays.normals, 3, &mesh.normals);
    keep(&arrays.colours, 3, &mesh.colours);
    keep(&arrays.uvs, 2, &mesh.uvs);
    model->triangles.push_back(std::move(arrays.triangles));
    mesh.triangles = model->triangles.back().data();
    // Added last, when its pointers and views are all in place.
    model->meshes.push_back(mesh);
}

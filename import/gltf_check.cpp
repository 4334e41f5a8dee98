// glTF's declared ranges against each other, read with rapidjson before assimp reads them.
#include "import/gltf_check.hpp"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>

namespace {

using rapidjson::Value;

// The GLB container: a 12-byte header (magic "glTF", version, length), then chunks of a
// length, a type and the bytes, 4-byte aligned: JSON first, then the binary buffer. Version
// 1 had a 20-byte header of its own (content length and format) with the body after it.
constexpr std::uint32_t kJsonChunk = 0x4E4F534A;  // "JSON"
constexpr std::uint32_t kBinChunk = 0x004E4942;   // "BIN\0"

// A glTF file's JSON, and for a .glb the length of its binary chunk.
struct GltfText {
    std::string json;
    std::optional<std::uint64_t> binaryBytes;
};

std::uint32_t word(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;  // little-endian, as GLB is and this machine is
}

bool endsWithGltf(const std::string& path) {
    std::string tail = path.substr(path.size() >= 5 ? path.size() - 5 : 0);
    std::transform(tail.begin(), tail.end(), tail.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return tail == ".gltf";
}

// Reads the JSON out of a .glb; false, with the reason, when its chunks do not fit it.
bool readGlb(std::ifstream& in, std::uint64_t fileBytes, GltfText* text, std::string* whyNot) {
    std::string header(20, '\0');
    in.read(header.data(), 20);
    const std::uint32_t version = word(header, 4);
    const std::uint64_t length = word(header, 8), jsonBytes = word(header, 12);
    if (in.gcount() != 20 || length > fileBytes) {
        *whyNot = "it is cut short: its GLB header announces " + std::to_string(length) +
                  " bytes, and the file has " + std::to_string(fileBytes);
        if (in.gcount() != 20) *whyNot = "it is cut short: it ends inside its GLB header";
        return false;
    }
    *whyNot = "it is malformed: its GLB chunks do not fit the file";
    const std::uint32_t format = word(header, 16);
    if (20 + jsonBytes > length || format != (version == 1 ? 0 : kJsonChunk)) return false;
    text->json.resize(jsonBytes);
    in.read(text->json.data(), static_cast<std::streamsize>(jsonBytes));
    if (static_cast<std::uint64_t>(in.gcount()) != jsonBytes) return false;
    if (version == 1) {
        text->binaryBytes = length - (20 + jsonBytes);  // the body, all that follows
        return true;
    }
    const std::uint64_t binaryAt = (20 + jsonBytes + 3) / 4 * 4;
    std::string chunk(8, '\0');
    if (binaryAt + 8 <= length) {
        in.seekg(static_cast<std::streamoff>(binaryAt));
        in.read(chunk.data(), 8);
        if (in.gcount() != 8) return false;
        if (word(chunk, 4) == kBinChunk) {
            if (binaryAt + 8 + word(chunk, 0) > length) return false;
            text->binaryBytes = word(chunk, 0);
        }
    }
    whyNot->clear();
    return true;
}

// One member as assimp finds it: the first of that name.
const Value* member(const Value& object, const char* name) {
    if (!object.IsObject()) return nullptr;
    const Value::ConstMemberIterator found = object.FindMember(name);
    return found == object.MemberEnd() ? nullptr : &found->value;
}

// The checks, with the reason for the first that fails.
class Ranges {
public:
    Ranges(const Value& document, std::optional<std::uint64_t> binaryBytes)
        : document_(document), binaryBytes_(binaryBytes) {
        // A .glb's binary chunk is glTF 2's first buffer without a uri, glTF 1's buffer
        // named "binary_glTF".
        const Value* buffers = member(document_, "buffers");
        if (buffers != nullptr && buffers->IsArray() && !buffers->Empty() &&
            member((*buffers)[0], "uri") == nullptr) {
            binaryBuffer_ = &(*buffers)[0];
        } else if (buffers != nullptr) {
            binaryBuffer_ = member(*buffers, "binary_glTF");
        }
    }

    const std::string& whyNot() const { return whyNot_; }

    bool hold() {
        std::uint64_t ignored = 0;
        return each("bufferViews",
                    [&](const Value& view, const std::string& name) {
                        return viewBytes(view, name, &ignored);
                    }) &&
               each("accessors", [&](const Value& accessor, const std::string& name) {
                   return accessorHolds(accessor, name);
               });
    }

private:
    // Runs `check` on every object of a top-level collection: an array in glTF 2, an
    // object of named entries in glTF 1.
    template <typename Check>
    bool each(const char* collection, Check check) {
        const Value* all = member(document_, collection);
        const std::string singular =
            collection == std::string("bufferViews") ? "buffer view" : "accessor";
        if (all != nullptr && all->IsArray()) {
            for (rapidjson::SizeType i = 0; i < all->Size(); ++i) {
                if (!check((*all)[i], singular + " " + std::to_string(i))) return false;
            }
        } else if (all != nullptr && all->IsObject()) {
            for (const auto& entry : all->GetObject()) {
                const std::string name = singular + " '" + entry.name.GetString() + "'";
                if (!check(entry.value, name)) return false;
            }
        }
        return true;
    }

    bool refuse(const std::string& why) {
        whyNot_ = why;
        return false;
    }

    // A whole number of the object: `fallback` when it has none; false when what it has is
    // no whole number of 0 or more. `owner` names the object for the reason: "its buffer".
    bool count(const Value& object, const char* field, const std::string& owner,
               std::uint64_t fallback, std::uint64_t* value) {
        const Value* found = member(object, field);
        if (found == nullptr) {
            *value = fallback;
            return true;
        }
        if (!found->IsUint64()) {
            const bool negative = found->IsNumber() && found->GetDouble() < 0;
            return refuse(owner + " has a " + field + " that is " +
                          (negative ? "negative" : "not a whole number"));
        }
        *value = found->GetUint64();
        return true;
    }

    // The entry of a top-level collection a reference names: by index in glTF 2, by name
    // in glTF 1. Null when it names none.
    const Value* entry(const char* collection, const Value& reference) const {
        const Value* all = member(document_, collection);
        if (all == nullptr) return nullptr;
        if (all->IsArray() && reference.IsUint64() && reference.GetUint64() < all->Size()) {
            return &(*all)[static_cast<rapidjson::SizeType>(reference.GetUint64())];
        }
        if (all->IsObject() && reference.IsString()) return member(*all, reference.GetString());
        return nullptr;
    }

    // The bytes a buffer holds: its byteLength, which a .glb's binary chunk must hold.
    bool bufferBytes(const Value& buffer, std::uint64_t* bytes) {
        if (!count(buffer, "byteLength", "its buffer", 0, bytes)) return false;
        if (binaryBytes_ && &buffer == binaryBuffer_ && *bytes > *binaryBytes_) {
            return refuse("its buffer is longer than the file's binary chunk");
        }
        return true;
    }

    // The bytes a buffer view holds, which must lie inside its buffer.
    bool viewBytes(const Value& view, const std::string& name, std::uint64_t* bytes) {
        const Value* reference = member(view, "buffer");
        const Value* buffer = reference != nullptr ? entry("buffers", *reference) : nullptr;
        if (buffer == nullptr) return refuse("its " + name + " names no buffer");
        std::uint64_t bufferLength = 0, offset = 0, length = 0;
        if (!bufferBytes(*buffer, &bufferLength) ||
            !count(view, "byteOffset", "its " + name, 0, &offset) ||
            !count(view, "byteLength", "its " + name, 0, &length)) {
            return false;
        }
        std::uint64_t end = 0;
        if (__builtin_add_overflow(offset, length, &end) || end > bufferLength) {
            return refuse("its " + name + " lies outside its buffer");
        }
        *bytes = length;
        return true;
    }

    // That `elements` of `elementBytes` each, from the object's byteOffset on and its
    // buffer view's byteStride apart (when `strided`), lie inside the buffer view it names.
    // `what` names them for the reason: "its accessor 0".
    bool inView(const Value& object, const std::string& what, std::uint64_t elements,
                std::uint64_t elementBytes, bool strided) {
        const Value* reference = member(object, "bufferView");
        if (reference == nullptr) return true;  // none: zeros, read from nowhere
        const Value* view = entry("bufferViews", *reference);
        if (view == nullptr) return refuse(what + " names no buffer view");
        std::uint64_t available = 0, offset = 0, stride = 0;
        if (!viewBytes(*view, "buffer view", &available) ||
            !count(object, "byteOffset", what, 0, &offset) ||
            (strided && !count(*view, "byteStride", "its buffer view", 0, &stride))) {
            return false;
        }
        // Read whole, the elements take elements * elementBytes; one by one, stride apart.
        stride = std::max(stride, elementBytes);
        std::uint64_t span = 0, end = 0;
        const bool past = elements > 0 && (__builtin_mul_overflow(stride, elements - 1, &span) ||
                                           __builtin_add_overflow(span, elementBytes, &span));
        if (past || __builtin_add_overflow(offset, span, &end) || end > available) {
            return refuse(what + (strided ? " lies" : " lie") + " outside its buffer view");
        }
        return true;
    }

    bool accessorHolds(const Value& accessor, const std::string& name) {
        std::uint64_t componentType = 0, elements = 0;
        if (!count(accessor, "componentType", "its " + name, 5120, &componentType) ||
            !count(accessor, "count", "its " + name, 0, &elements)) {
            return false;
        }
        const std::uint64_t componentBytes = bytesOf(componentType);
        if (componentBytes == 0) return refuse("its " + name + " has an unknown componentType");
        const Value* type = member(accessor, "type");
        const std::uint64_t elementBytes = elementBytesOf(
            type != nullptr && type->IsString() ? type->GetString() : "SCALAR", componentBytes);
        if (elementBytes == 0) return refuse("its " + name + " has an unknown type");
        if (!inView(accessor, "its " + name, elements, elementBytes, true)) return false;

        const Value* sparse = member(accessor, "sparse");
        if (sparse == nullptr) return true;
        std::uint64_t sparseCount = 0, indexType = 0;
        const Value* indices = member(*sparse, "indices");
        const Value* values = member(*sparse, "values");
        if (!count(*sparse, "count", "the sparse part of its " + name, 0, &sparseCount)) {
            return false;
        }
        if (indices == nullptr || values == nullptr || member(*indices, "bufferView") == nullptr ||
            member(*values, "bufferView") == nullptr) {
            return refuse("the sparse part of its " + name + " names no buffer view");
        }
        if (!count(*indices, "componentType", "the sparse indices of its " + name, 5123,
                   &indexType)) {
            return false;
        }
        const std::uint64_t indexBytes = bytesOf(indexType);
        if (indexBytes == 0) {
            return refuse("the sparse indices of its " + name + " have an unknown componentType");
        }
        return inView(*indices, "the sparse indices of its " + name, sparseCount, indexBytes,
                      false) &&
               inView(*values, "the sparse values of its " + name, sparseCount, elementBytes,
                      false);
    }

    // The bytes of a component type: BYTE, UNSIGNED_BYTE, SHORT, UNSIGNED_SHORT,
    // UNSIGNED_INT, FLOAT; 0 for another.
    static std::uint64_t bytesOf(std::uint64_t componentType) {
        switch (componentType) {
        case 5120:
        case 5121: return 1;
        case 5122:
        case 5123: return 2;
        case 5125:
        case 5126: return 4;
        default: return 0;
        }
    }

    // The bytes of an element; a matrix's columns each start on a 4-byte boundary. 0 for a
    // type glTF does not have.
    static std::uint64_t elementBytesOf(const char* type, std::uint64_t componentBytes) {
        struct Shape {
            const char* name;
            std::uint64_t columns, rows;
        };
        static const Shape kShapes[] = {{"SCALAR", 1, 1}, {"VEC2", 1, 2}, {"VEC3", 1, 3},
                                        {"VEC4", 1, 4},   {"MAT2", 2, 2}, {"MAT3", 3, 3},
                                        {"MAT4", 4, 4}};
        for (const Shape& shape : kShapes) {
            if (std::strcmp(type, shape.name) != 0) continue;
            const std::uint64_t column = shape.rows * componentBytes;
            return shape.columns * (shape.columns > 1 ? (column + 3) / 4 * 4 : column);
        }
        return 0;
    }

    const Value& document_;
    std::optional<std::uint64_t> binaryBytes_;
    const Value* binaryBuffer_ = nullptr;
    std::string whyNot_;
};

}  // namespace

bool gltfRangesHold(const std::string& path, std::string* whyNot, bool* gltf) {
    bool ignored = false;
    if (gltf == nullptr) gltf = &ignored;
    *gltf = false;
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return true;  // assimp says what is wrong with it
    const auto fileBytes = static_cast<std::uint64_t>(in.tellg());
    in.seekg(0);
    char head[4] = {};
    in.read(head, sizeof head);
    in.clear();  // a file shorter than the head has set the stream's end and failure
    in.seekg(0);
    GltfText text;
    const bool binary = in.gcount() == 4 && std::memcmp(head, "glTF", 4) == 0;
    const bool named = endsWithGltf(path);
    if (binary) {
        if (!readGlb(in, fileBytes, &text, whyNot)) return false;
    } else {
        // JSON starts with "{", white space before it allowed.
        std::size_t first = 0;
        while (first < 4 && std::isspace(static_cast<unsigned char>(head[first]))) ++first;
        if (!named && (first == 4 || head[first] != '{')) return true;
        text.json.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    rapidjson::Document document;
    document.Parse(text.json.data(), text.json.size());
    if (document.HasParseError()) {
        if (!binary && !named) return true;  // not glTF after all
        // rapidjson stops at the end of the text when it ends before the JSON does.
        std::string error = rapidjson::GetParseError_En(document.GetParseError());
        while (!error.empty() && error.back() == '.') error.pop_back();
        const std::size_t at = document.GetErrorOffset();
        *whyNot = at >= text.json.size() ? "it is cut short: its JSON ends at byte " +
                                               std::to_string(at) + " (" + error + ")"
                                         : "it is malformed: its JSON cannot be read at byte " +
                                               std::to_string(at) + " (" + error + ")";
        return false;
    }
    if (member(document, "asset") == nullptr) {
        if (!binary && !named) return true;  // JSON, but no glTF
        *whyNot = "it is malformed: its JSON has no \"asset\", which every glTF has";
        return false;
    }
    *gltf = true;
    Ranges ranges(document, text.binaryBytes);
    if (ranges.hold()) return true;
    *whyNot = ranges.whyNot();
    return false;
}

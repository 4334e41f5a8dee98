// Reading the importer's framed output without trusting it, and writing frames.
#include "import/frames.hpp"

#include "import/parallel.hpp"
#include "report/messages.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <new>
#include <type_traits>

#include <fcntl.h>
#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

std::int64_t monotonicNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

bool writeAll(int fd, const void* data, std::size_t size) {
    const char* at = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = write(fd, at, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        at += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

namespace {

// Hands the buffer's pages to the pipe itself (vmsplice), without a copy on this side; the
// buffer must stay unchanged until the reader has taken it, as the importer's arrays do
// until it exits. Where fd is no pipe, writes.
bool spliceAll(int fd, const void* data, std::size_t size) {
    const char* at = static_cast<const char*>(data);
    while (size > 0) {
        iovec part = {const_cast<char*>(at), size};
        const ssize_t moved = vmsplice(fd, &part, 1, 0);
        if (moved < 0 && errno == EINTR) continue;
        if (moved < 0 && (errno == EBADF || errno == EINVAL)) return writeAll(fd, at, size);
        if (moved <= 0) return false;
        at += moved;
        size -= static_cast<std::size_t>(moved);
    }
    return true;
}

// A frame's header, its payload `length` bytes.
bool writeHeader(int fd, const char (&tag)[4], std::uint64_t length) {
    FrameHeader header{};
    std::memcpy(header.tag, tag, sizeof header.tag);
    header.length = length;
    return writeAll(fd, &header, sizeof header);
}

template <typename Parts>
std::uint64_t lengthOf(const Parts& parts) {
    std::uint64_t length = 0;
    for (const FramePart& part : parts) length += part.size;
    return length;
}

// A frame of the parts, each written by `write`: writeAll copies it into the pipe,
// spliceAll hands the pipe its pages.
template <typename Parts, typename Write>
bool writeParts(int fd, const char (&tag)[4], const Parts& parts, Write write) {
    bool written = writeHeader(fd, tag, lengthOf(parts));
    for (const FramePart& part : parts) written = written && write(fd, part.data, part.size);
    return written;
}

}  // namespace

bool writeFrame(int fd, const char (&tag)[4], const void* payload, std::size_t length) {
    return writeFrame(fd, tag, {{payload, length}});
}

bool writeFrame(int fd, const char (&tag)[4], std::initializer_list<FramePart> parts) {
    return writeParts(fd, tag, parts, writeAll);
}

bool writeFrameByReference(int fd, const char (&tag)[4], const void* payload, std::size_t length) {
    return writeFrameByReference(fd, tag, {nullptr, 0}, {payload, length});
}

bool writeFrameByReference(int fd, const char (&tag)[4], FramePart copied, FramePart byReference) {
    return writeHeader(fd, tag, copied.size + byReference.size) &&
           writeAll(fd, copied.data, copied.size) &&
           spliceAll(fd, byReference.data, byReference.size);
}

bool writeFrameByReference(int fd, const char (&tag)[4], const std::vector<FramePart>& parts) {
    return writeParts(fd, tag, parts, spliceAll);
}

bool writeSplitFrame(int fd, const char (&tag)[4], const std::vector<FramePart>& parts,
                     Lanes lanes) {
    const std::uint64_t length = lengthOf(parts);
    if (!writeHeader(fd, tag, length)) return false;
    std::vector<char> sent(lanes.count, 0);
    forEachChunk(lanes.count, [&](std::size_t k) {
        const LanePart lane = partOfLanes(length, lanes.count, k);
        const std::uint64_t end = lane.first + lane.size;
        bool ok = true;
        std::uint64_t at = 0;  // where the part begins in the payload
        for (const FramePart& part : parts) {
            const std::uint64_t from = std::max(at, lane.first);
            const std::uint64_t to = std::min<std::uint64_t>(at + part.size, end);
            if (from < to) {
                ok = ok && spliceAll(lanes.fds[k],
                                     static_cast<const char*>(part.data) + (from - at), to - from);
            }
            at += part.size;
        }
        sent[k] = ok ? 1 : 0;
    });
    return std::all_of(sent.begin(), sent.end(), [](char ok) { return ok != 0; });
}

Fill fill(int fd, void* data, std::size_t size, std::int64_t deadlineNs, std::size_t* got) {
    char* at = static_cast<char*>(data);
    *got = 0;
    while (*got < size) {
        // Past the deadline, what has arrived is still read: the viewer may come to read
        // only after it has made its window, long after a quick importer is done. Only a
        // wait with nothing to read times out.
        int waitMs = -1;
        if (deadlineNs >= 0) {
            const std::int64_t left = deadlineNs - monotonicNanoseconds();
            waitMs = left > 0 ? static_cast<int>((left + 999999) / 1000000) : 0;
        }
        pollfd p = {fd, POLLIN, 0};
        const int ready = poll(&p, 1, waitMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return Fill::failed;
        if (ready == 0) {
            if (deadlineNs >= 0 && monotonicNanoseconds() >= deadlineNs) return Fill::timedOut;
            continue;
        }
        const ssize_t n = read(fd, at + *got, size - *got);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0) return Fill::failed;
        if (n == 0) return Fill::ended;
        *got += static_cast<std::size_t>(n);
    }
    return Fill::full;
}

namespace {

bool sameTag(const FrameHeader& header, const char (&tag)[4]) {
    return std::memcmp(header.tag, tag, sizeof header.tag) == 0;
}

// What goes to the user's terminal: printable ASCII and UTF-8 stay, control characters (a
// terminal's escapes among them) are written out.
std::string printable(const char* text, std::size_t size) {
    return printableText(std::string_view(text, size));
}

class Reader {
public:
    Reader(int fd, std::int64_t deadlineNs, Lanes lanes = {})
        : fd_(fd), deadline_(deadlineNs), lanes_(lanes) {}

    // One whole payload of `size` bytes, or the outcome that stopped it.
    ImporterOutput read(void* data, std::size_t size, const char* what, std::string* text) const {
        std::size_t got = 0;
        const Fill filled = fill(fd_, data, size, deadline_, &got);
        return outcomeOf(filled, errno, got, size, what, text);
    }

    // A frame's header, which must carry the tag.
    ImporterOutput header(FrameHeader* header, const char* what, std::string* text) const {
        const ImporterOutput read = this->read(header, sizeof *header, what, text);
        if (read != ImporterOutput::mesh) return read;
        if (header->reserved != 0) {
            *text = std::string(what) + " has a non-zero reserved field";
            return ImporterOutput::malformed;
        }
        return ImporterOutput::mesh;
    }

    // One whole payload of `size` bytes from the lanes, each lane's part on a thread of its
    // own, or the outcome that stopped it.
    ImporterOutput readLanes(void* data, std::size_t size, const char* what,
                             std::string* text) const {
        if (lanes_.count == 0) {
            *text = std::string(what) + " come on lanes the importer was not given";
            return ImporterOutput::malformed;
        }
        std::vector<Fill> fills(lanes_.count, Fill::full);
        std::vector<std::size_t> got(lanes_.count, 0);
        std::vector<int> errors(lanes_.count, 0);
        forEachChunk(lanes_.count, [&](std::size_t k) {
            const LanePart part = partOfLanes(size, lanes_.count, k);
            fills[k] = fill(lanes_.fds[k], static_cast<char*>(data) + part.first, part.size,
                            deadline_, &got[k]);
            errors[k] = errno;
        });
        // The lanes' worst outcome stands for them all: a failed read, then the deadline,
        // then an early end, whose count is what all the lanes brought.
        std::size_t arrived = 0, worst = 0;
        for (std::size_t k = 0; k < lanes_.count; ++k) {
            arrived += got[k];
            if (severity(fills[k]) > severity(fills[worst])) worst = k;
        }
        return outcomeOf(fills[worst], errors[worst], arrived, size, what, text);
    }

    // True when nothing follows, on the stream or on any lane.
    ImporterOutput end(std::string* text) const {
        ImporterOutput step = endOf(fd_, "bytes follow its last frame", text);
        for (std::size_t k = 0; k < lanes_.count && step == ImporterOutput::mesh; ++k) {
            step = endOf(lanes_.fds[k], "bytes follow on a lane after its last part", text);
        }
        return step;
    }

    // Whether the stream ended inside a frame read with read() or header().
    bool endedEarly() const { return ended_; }

private:
    static int severity(Fill f) {
        switch (f) {
        case Fill::full: return 0;
        case Fill::ended: return 1;
        case Fill::timedOut: return 2;
        case Fill::failed: return 3;
        }
        return 3;
    }

    // What a read of `size` bytes that filled as `filled` (`error` its errno, `got` the
    // bytes that came) gives.
    ImporterOutput outcomeOf(Fill filled, int error, std::size_t got, std::size_t size,
                             const char* what, std::string* text) const {
        switch (filled) {
        case Fill::full: return ImporterOutput::mesh;
        case Fill::timedOut: return ImporterOutput::timedOut;
        case Fill::ended:
            ended_ = true;
            *text = std::string("it ends inside ") + what + " after " + std::to_string(got) +
                    " of " + std::to_string(size) + " bytes";
            return ImporterOutput::malformed;
        case Fill::failed: break;
        }
        *text = std::string("it cannot be read: ") + std::strerror(error);
        return ImporterOutput::malformed;
    }

    ImporterOutput endOf(int fd, const char* more, std::string* text) const {
        char extra = 0;
        std::size_t got = 0;
        switch (fill(fd, &extra, 1, deadline_, &got)) {
        case Fill::ended: return ImporterOutput::mesh;
        case Fill::timedOut: return ImporterOutput::timedOut;
        case Fill::full: *text = more; break;
        case Fill::failed: *text = std::string("it cannot be read: ") + std::strerror(errno); break;
        }
        return ImporterOutput::malformed;
    }

    int fd_;
    std::int64_t deadline_;
    Lanes lanes_;
    mutable bool ended_ = false;
};

ImporterOutput malformed(std::string* text, const std::string& what) {
    *text = what;
    return ImporterOutput::malformed;
}

// An array's frame and the words that name it in what is wrong with it.
struct ArrayFrame {
    const char (&tag)[4];
    const char* split;     // the tag of the same frame with its payload on the lanes, or null
    const char* name;      // "VERT"
    const char* follows;   // the frame before it
    const char* counted;   // what the count counts: "vertex"
    const char* contents;  // "the vertices"
};

// The frame of an array of `count` elements: its header with the frame's tag and the
// length the count gives, then the array, put where `room` gives it room for that count (or
// on the heap, in *owned, without room) and filled in place.
template <typename T, typename Room>
ImporterOutput readArray(const Reader& reader, const ArrayFrame& frame, std::uint64_t count,
                         T** array, std::unique_ptr<T[]>* owned, Room room, std::string* text) {
    FrameHeader header{};
    const std::string headerName = std::string("the ") + frame.name + " frame's header";
    const ImporterOutput read = reader.header(&header, headerName.c_str(), text);
    if (read != ImporterOutput::mesh) return read;
    const bool split =
        frame.split != nullptr && std::memcmp(header.tag, frame.split, sizeof header.tag) == 0;
    if (!sameTag(header, frame.tag) && !split) {
        return malformed(text, std::string("no ") + frame.name + " frame follows " + frame.follows);
    }
    if (header.length != count * sizeof(T)) {
        return malformed(text, std::string("its ") + frame.name +
                                   " frame's size does not match the " + frame.counted + " count");
    }
    if (count > 0) {
        if constexpr (std::is_same_v<Room, std::nullptr_t>) {
            owned->reset(new (std::nothrow) T[count]);
            *array = owned->get();
        } else {
            *array = room == nullptr ? nullptr : room(count);
            if (room == nullptr) {
                owned->reset(new (std::nothrow) T[count]);
                *array = owned->get();
            }
        }
        if (*array == nullptr) {
            return malformed(
                text, std::string("its ") + frame.counted + " count is more than memory allows");
        }
    }
    if (split) return reader.readLanes(*array, count * sizeof(T), frame.contents, text);
    return reader.read(*array, count * sizeof(T), frame.contents, text);
}

// The first frame's header, with what is wrong with a stream that has none.
ImporterOutput readFirstHeader(int fd, std::int64_t deadlineNs, FrameHeader* first,
                               std::string* text) {
    std::size_t got = 0;
    switch (fill(fd, first, sizeof *first, deadlineNs, &got)) {
    case Fill::full: break;
    case Fill::timedOut: return ImporterOutput::timedOut;
    case Fill::ended:
        return malformed(text, got == 0 ? "it is empty"
                                        : "it ends inside the first frame's header after " +
                                              std::to_string(got) + " of 16 bytes");
    case Fill::failed:
        return malformed(text, std::string("it cannot be read: ") + std::strerror(errno));
    }
    if (first->reserved != 0)
        return malformed(text, "the first frame has a non-zero reserved field");
    return ImporterOutput::mesh;
}

// A FAIL (or NOIM) frame's reason, whose header has been read, and for FAIL the end of the
// stream after it.
ImporterOutput readRefusal(const Reader& reader, const FrameHeader& header, std::string* text,
                           bool moreFollows = false) {
    if (header.length > kMaxReasonBytes) return malformed(text, "its reason is too long");
    char reason[kMaxReasonBytes];
    ImporterOutput step = reader.read(reason, header.length, "the reason", text);
    if (step == ImporterOutput::mesh && !moreFollows) step = reader.end(text);
    if (step != ImporterOutput::mesh) return step;
    *text = header.length == 0 ? "the importer gave no reason" : printable(reason, header.length);
    return ImporterOutput::refusal;
}

// An IMAG frame's payload, whose header has been read: the image's sides, channels and depth
// checked, its bytes against them and against what may still be allocated (*budget, which
// the image's bytes come off), then its pixels.
ImporterOutput readImage(const Reader& reader, const FrameHeader& header, std::uint64_t* budget,
                         DecodedImage* image, std::string* text) {
    ImageHeader h{};
    if (header.length < sizeof h) return malformed(text, "its IMAG frame is too short");
    ImporterOutput step = reader.read(&h, sizeof h, "the IMAG frame", text);
    if (step != ImporterOutput::mesh) return step;
    if (h.width < 1 || h.width > kMaxImageSide || h.height < 1 || h.height > kMaxImageSide)
        return malformed(text, "an image's sides are not 1 to 16384 pixels");
    if (h.channels < 1 || h.channels > 4 ||
        (h.bytesPerChannel != 1 && h.bytesPerChannel != 2 && h.bytesPerChannel != 4))
        return malformed(text, "an image has channels or a depth the viewer does not know");
    image->width = h.width;
    image->height = h.height;
    image->channels = h.channels;
    image->bytesPerChannel = h.bytesPerChannel;
    image->started = h.started;
    image->decoded = h.decoded;
    const std::uint64_t bytes = image->byteCount();
    if (header.length != sizeof h + bytes)
        return malformed(text, "its IMAG frame's size does not match the image's");
    if (bytes > *budget)
        return malformed(text, "its images are larger than the importer could hold");
    *budget -= bytes;
    image->pixels.reset(new (std::nothrow) std::uint8_t[bytes]);
    if (image->pixels == nullptr) return malformed(text, "an image is larger than memory allows");
    step = reader.read(image->pixels.get(), bytes, "an image's pixels", text);
    image->received = monotonicNanoseconds();
    if (step != ImporterOutput::mesh) image->pixels.reset();
    return step;
}

// Names, each its length in bytes (u32, at most kMaxNameBytes) and then its bytes, filling
// the whole of bytes[0, size), appended to *names until it holds maxCount. A texture's name
// is shown, and so made printable; a path is kept byte for byte (it is only watched), and
// must be one: neither empty nor holding a NUL.
enum class Names { whole, overrun, tooMany, notAPath };
Names splitNames(const char* bytes, std::size_t size, std::size_t maxCount, bool paths,
                 std::vector<std::string>* names) {
    std::size_t at = 0;
    while (at < size) {
        if (names->size() == maxCount) return Names::tooMany;
        std::uint32_t length = 0;
        if (size - at < sizeof length) return Names::overrun;
        std::memcpy(&length, bytes + at, sizeof length);
        at += sizeof length;
        if (length > kMaxNameBytes || size - at < length) return Names::overrun;
        if (paths && (length == 0 || std::memchr(bytes + at, '\0', length) != nullptr))
            return Names::notAPath;
        names->push_back(paths ? std::string(bytes + at, length) : printable(bytes + at, length));
        at += length;
    }
    return Names::whole;
}

// The NAME frame: `count` names, as splitNames reads them, filling the whole payload.
// The payload is read whole first, within *budget, so that the count costs memory only as
// the bytes that carry its names come.
ImporterOutput readNames(const Reader& reader, std::uint64_t count, std::uint64_t* budget,
                         ModelMesh* mesh, std::string* text) {
    FrameHeader header{};
    ImporterOutput step = reader.header(&header, "the NAME frame's header", text);
    if (step != ImporterOutput::mesh) return step;
    if (!sameTag(header, kNameTag)) return malformed(text, "no NAME frame follows MATL");
    if (header.length < 4 * count || header.length > count * (4 + kMaxNameBytes) ||
        header.length > *budget)
        return malformed(text, "its NAME frame's size does not match the texture count");
    *budget -= header.length;
    // Not zeroed: its pages cost memory only once their bytes have come.
    const std::size_t size = header.length;
    const std::unique_ptr<char[]> bytes(new (std::nothrow) char[size]);
    if (size > 0 && bytes == nullptr)
        return malformed(text, "its names are more than memory allows");
    if ((step = reader.read(bytes.get(), size, "the names", text)) != ImporterOutput::mesh)
        return step;
    std::vector<std::string> names;
    const Names split = splitNames(bytes.get(), size, count, false, &names);
    if (split == Names::overrun || names.size() < count)
        return malformed(text, "its names overrun their frame");
    if (split == Names::tooMany) return malformed(text, "bytes follow its last name");
    mesh->textures.resize(count);
    for (std::size_t t = 0; t < count; ++t) mesh->textures[t].name = std::move(names[t]);
    return step;
}

// The READ frame, whose header has been read: the files into mesh->readFiles.
ImporterOutput readReadFiles(const Reader& reader, const FrameHeader& header, ModelMesh* mesh,
                             std::string* text) {
    if (header.length > kMaxReadFiles * (4 + kMaxNameBytes))
        return malformed(text, "its READ frame is larger than the files it may name");
    std::string bytes(header.length, '\0');  // at most 64 KiB
    const ImporterOutput step = reader.read(bytes.data(), bytes.size(), "the files read", text);
    if (step != ImporterOutput::mesh) return step;
    const Names split =
        splitNames(bytes.data(), bytes.size(), kMaxReadFiles, true, &mesh->readFiles);
    if (split == Names::whole) return step;
    mesh->readFiles.clear();
    return malformed(text, split == Names::overrun   ? "its READ frame's files overrun it"
                           : split == Names::tooMany ? "its READ frame names too many files"
                                                     : "its READ frame names a file by no path");
}

// After the names, each texture's IMAG or NOIM frame, or a FAIL frame for it and all after
// it; then the end. What stops the stream inside the textures (its end, or the deadline) is
// left in *cut, and the textures it leaves have neither an image nor a reason.
ImporterOutput readTextures(const Reader& reader, std::uint64_t budget, ModelMesh* mesh,
                            ImporterOutput* cut, std::string* text) {
    const auto stopped = [&](ImporterOutput step) {
        if (step != ImporterOutput::timedOut && !reader.endedEarly()) return step;
        *cut = step == ImporterOutput::timedOut ? step : ImporterOutput::malformed;
        text->clear();
        return ImporterOutput::mesh;
    };
    for (std::size_t t = 0; t < mesh->textures.size(); ++t) {
        ModelTexture& texture = mesh->textures[t];
        FrameHeader header{};
        ImporterOutput step = reader.header(&header, "a texture's frame header", text);
        if (step != ImporterOutput::mesh) return stopped(step);
        if (sameTag(header, kImageTag)) {
            step = readImage(reader, header, &budget, &texture.image, text);
        } else if (sameTag(header, kNoImageTag) || sameTag(header, kFailTag)) {
            // A FAIL frame: the importer could go no further, for its reason.
            step = readRefusal(reader, header, text, sameTag(header, kNoImageTag));
            if (step != ImporterOutput::refusal) return stopped(step);
            const bool fail = sameTag(header, kFailTag);
            const std::size_t last = fail ? mesh->textures.size() : t + 1;
            for (std::size_t rest = t; rest < last; ++rest) mesh->textures[rest].whyNot = *text;
            text->clear();
            if (fail) {
                *cut = ImporterOutput::refusal;  // the importer exits with status 1 then
                return ImporterOutput::mesh;
            }
            step = ImporterOutput::mesh;
        } else {
            return malformed(text, "a texture's frame is neither IMAG nor NOIM");
        }
        if (step != ImporterOutput::mesh) return stopped(step);
    }
    return reader.end(text);
}

}  // namespace

ImporterOutput readImporterOutput(int fd, std::int64_t deadlineNs, std::uint64_t maxArrayBytes,
                                  ModelMesh* mesh, std::string* text, ImporterOutput* texturesCut,
                                  MeshStorage* storage, Lanes lanes) {
    Reader reader(fd, deadlineNs, lanes);
    ImporterOutput step = ImporterOutput::mesh;
    const auto stamp = [&]() {
        mesh->times.received = monotonicNanoseconds();
        return step;
    };

    FrameHeader first{};
    if ((step = readFirstHeader(fd, deadlineNs, &first, text)) != ImporterOutput::mesh) return step;
    const bool readFirst = sameTag(first, kReadTag);
    if (readFirst && ((step = readReadFiles(reader, first, mesh, text)) != ImporterOutput::mesh ||
                      (step = reader.header(&first, "the header of the frame after READ", text)) !=
                          ImporterOutput::mesh))
        return stamp();
    if (sameTag(first, kFailTag)) {
        step = readRefusal(reader, first, text);
        return stamp();
    }
    if (!sameTag(first, kMeshTag))
        return malformed(text, readFirst ? "no MESH or FAIL frame follows READ"
                                         : "its first frame is neither MESH nor FAIL");
    if (first.length != sizeof(MeshFrame))
        return malformed(text, "its MESH frame has the wrong size");
    MeshFrame counts{};
    if ((step = reader.read(&counts, sizeof counts, "the MESH frame", text)) !=
        ImporterOutput::mesh)
        return stamp();

    // 32-bit indices name at most 2^32 vertices, glDrawElements counts indices in a
    // GLsizei, every material draws a triangle at least and names at most one texture a
    // slot, and together the arrays cannot be larger than what the importer could hold.
    constexpr std::uint64_t kMaxVertices = std::uint64_t{1} << 32;
    constexpr std::uint64_t kMaxIndices = 2147483646;  // the largest multiple of 3 in a GLsizei
    if (counts.vertexCount > kMaxVertices || counts.indexCount > kMaxIndices ||
        counts.materialCount > std::max<std::uint64_t>(1, counts.indexCount / 3) ||
        counts.textureCount > kTextureSlotCount * counts.materialCount)
        return malformed(text, "its counts are larger than any model");
    if (counts.vertexCount * sizeof(ModelVertex) + counts.indexCount * sizeof(std::uint32_t) +
            counts.materialCount * sizeof(ModelMaterial) >
        maxArrayBytes)
        return malformed(text, "its counts are larger than the importer could hold");

    const ArrayFrame vertexFrame = {kVertexTag, kSplitVertexTag, "VERT",
                                    "MESH",     "vertex",        "the vertices"};
    // Into the storage given, else the heap.
    using VertexRoom = std::function<ModelVertex*(std::size_t)>;
    using IndexRoom = std::function<std::uint32_t*(std::size_t)>;
    const VertexRoom vertexRoom =
        storage != nullptr ? VertexRoom([&](std::size_t n) { return storage->vertexRoom(n); })
                           : VertexRoom();
    const IndexRoom indexRoom =
        storage != nullptr ? IndexRoom([&](std::size_t n) { return storage->indexRoom(n); })
                           : IndexRoom();
    if ((step = readArray(reader, vertexFrame, counts.vertexCount, &mesh->vertices,
                          &mesh->ownVertices, vertexRoom, text)) != ImporterOutput::mesh)
        return stamp();
    mesh->vertexCount = counts.vertexCount;
    const ArrayFrame indexFrame = {kIndexTag, kSplitIndexTag, "INDX",
                                   "VERT",    "index",        "the indices"};
    if ((step = readArray(reader, indexFrame, counts.indexCount, &mesh->indices, &mesh->ownIndices,
                          indexRoom, text)) != ImporterOutput::mesh)
        return stamp();
    mesh->indexCount = counts.indexCount;
    const ArrayFrame materialFrame = {kMaterialTag, nullptr,    "MATL",
                                      "INDX",       "material", "the materials"};
    ModelMaterial* materials = nullptr;
    if ((step = readArray(reader, materialFrame, counts.materialCount, &materials, &mesh->materials,
                          nullptr, text)) != ImporterOutput::mesh)
        return stamp();
    mesh->materialCount = counts.materialCount;
    // The arrays are in; the textures follow, and the end of the stream comes as the
    // importer exits.
    mesh->times.received = monotonicNanoseconds();
    std::uint64_t budget = maxArrayBytes;
    if ((step = readNames(reader, counts.textureCount, &budget, mesh, text)) !=
        ImporterOutput::mesh)
        return stamp();
    ImporterOutput cut = ImporterOutput::mesh;
    if ((step = readTextures(reader, budget, mesh, &cut, text)) != ImporterOutput::mesh)
        return step;
    if (texturesCut != nullptr) *texturesCut = cut;
    if (cut != ImporterOutput::mesh && texturesCut == nullptr) {
        if (cut == ImporterOutput::timedOut) return cut;
        return malformed(text, "it ends inside its textures");
    }

    mesh->times.started = counts.started;
    mesh->times.parsed = counts.parsed;
    mesh->times.normalsMade = counts.normalsMade;
    mesh->times.joined = counts.joined;
    mesh->times.sending = counts.sending;
    return step;
}

ImporterOutput readImageOutput(int fd, std::int64_t deadlineNs, std::uint64_t maxImageBytes,
                               DecodedImage* image, std::string* text) {
    Reader reader(fd, deadlineNs);
    FrameHeader first{};
    ImporterOutput step = readFirstHeader(fd, deadlineNs, &first, text);
    if (step != ImporterOutput::mesh) return step;
    if (sameTag(first, kFailTag)) return readRefusal(reader, first, text);
    if (!sameTag(first, kImageTag))
        return malformed(text, "its first frame is neither IMAG nor FAIL");
    std::uint64_t budget = maxImageBytes;
    step = readImage(reader, first, &budget, image, text);
    if (step == ImporterOutput::mesh) step = reader.end(text);
    if (step != ImporterOutput::mesh) {
        image->pixels.reset();
        return step;
    }
    return ImporterOutput::image;
}

// Reading the importer's framed output without trusting it, and writing frames.
#include "import/frames.hpp"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>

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

}  // namespace

bool writeFrame(int fd, const char (&tag)[4], const void* payload, std::size_t length) {
    FrameHeader header{};
    std::memcpy(header.tag, tag, sizeof header.tag);
    header.length = length;
    return writeAll(fd, &header, sizeof header) && writeAll(fd, payload, length);
}

bool writeFrameByReference(int fd, const char (&tag)[4], const void* payload, std::size_t length) {
    FrameHeader header{};
    std::memcpy(header.tag, tag, sizeof header.tag);
    header.length = length;
    return writeAll(fd, &header, sizeof header) && spliceAll(fd, payload, length);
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

// Printable ASCII and UTF-8 bytes stay; control characters (a terminal's escapes among
// them) become spaces, as the reason goes to the user's terminal.
std::string printable(const char* text, std::size_t size) {
    std::string out(text, size);
    for (char& c : out) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) c = ' ';
    }
    return out;
}

class Reader {
public:
    Reader(int fd, std::int64_t deadlineNs) : fd_(fd), deadline_(deadlineNs) {}

    // One whole payload of `size` bytes, or the outcome that stopped it.
    ImporterOutput read(void* data, std::size_t size, const char* what, std::string* text) const {
        std::size_t got = 0;
        switch (fill(fd_, data, size, deadline_, &got)) {
        case Fill::full: return ImporterOutput::mesh;
        case Fill::timedOut: return ImporterOutput::timedOut;
        case Fill::ended:
            *text = std::string("it ends inside ") + what + " after " + std::to_string(got) +
                    " of " + std::to_string(size) + " bytes";
            return ImporterOutput::malformed;
        case Fill::failed: break;
        }
        *text = std::string("it cannot be read: ") + std::strerror(errno);
        return ImporterOutput::malformed;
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

    // True when nothing follows.
    ImporterOutput end(std::string* text) const {
        char extra = 0;
        std::size_t got = 0;
        switch (fill(fd_, &extra, 1, deadline_, &got)) {
        case Fill::ended: return ImporterOutput::mesh;
        case Fill::timedOut: return ImporterOutput::timedOut;
        case Fill::full: *text = "bytes follow its last frame"; break;
        case Fill::failed: *text = std::string("it cannot be read: ") + std::strerror(errno); break;
        }
        return ImporterOutput::malformed;
    }

private:
    int fd_;
    std::int64_t deadline_;
};

ImporterOutput malformed(std::string* text, const std::string& what) {
    *text = what;
    return ImporterOutput::malformed;
}

// An array's frame and the words that name it in what is wrong with it.
struct ArrayFrame {
    const char (&tag)[4];
    const char* name;      // "VERT"
    const char* follows;   // the frame before it
    const char* counted;   // what the count counts: "vertex"
    const char* contents;  // "the vertices"
};

// The frame of an array of `count` elements: its header with the frame's tag and the
// length the count gives, then the array, allocated at that count and filled in place.
template <typename T>
ImporterOutput readArray(const Reader& reader, const ArrayFrame& frame, std::uint64_t count,
                         std::unique_ptr<T[]>* array, std::string* text) {
    FrameHeader header{};
    const std::string headerName = std::string("the ") + frame.name + " frame's header";
    const ImporterOutput read = reader.header(&header, headerName.c_str(), text);
    if (read != ImporterOutput::mesh) return read;
    if (!sameTag(header, frame.tag)) {
        return malformed(text, std::string("no ") + frame.name + " frame follows " + frame.follows);
    }
    if (header.length != count * sizeof(T)) {
        return malformed(text, std::string("its ") + frame.name +
                                   " frame's size does not match the " + frame.counted + " count");
    }
    array->reset(new (std::nothrow) T[count]);
    if (count > 0 && *array == nullptr) {
        return malformed(text,
                         std::string("its ") + frame.counted + " count is more than memory allows");
    }
    return reader.read(array->get(), count * sizeof(T), frame.contents, text);
}

}  // namespace

ImporterOutput readImporterOutput(int fd, std::int64_t deadlineNs, std::uint64_t maxArrayBytes,
                                  ModelMesh* mesh, std::string* text) {
    Reader reader(fd, deadlineNs);
    ImporterOutput step = ImporterOutput::mesh;
    const auto stamp = [&]() {
        mesh->times.received = monotonicNanoseconds();
        return step;
    };

    FrameHeader first{};
    std::size_t got = 0;
    switch (fill(fd, &first, sizeof first, deadlineNs, &got)) {
    case Fill::full: break;
    case Fill::timedOut: return ImporterOutput::timedOut;
    case Fill::ended:
        *text = got == 0 ? "it is empty"
                         : "it ends inside the first frame's header after " + std::to_string(got) +
                               " of 16 bytes";
        return ImporterOutput::malformed;
    case Fill::failed:
        *text = std::string("it cannot be read: ") + std::strerror(errno);
        return ImporterOutput::malformed;
    }
    if (first.reserved != 0)
        return malformed(text, "the first frame has a non-zero reserved field");

    if (sameTag(first, kFailTag)) {
        if (first.length > kMaxReasonBytes) return malformed(text, "its reason is too long");
        char reason[kMaxReasonBytes];
        if ((step = reader.read(reason, first.length, "the reason", text)) != ImporterOutput::mesh)
            return stamp();
        if ((step = reader.end(text)) != ImporterOutput::mesh) return stamp();
        *text = first.length == 0 ? "the importer gave no reason" : printable(reason, first.length);
        step = ImporterOutput::refusal;
        return stamp();
    }
    if (!sameTag(first, kMeshTag))
        return malformed(text, "its first frame is neither MESH nor FAIL");
    if (first.length != sizeof(MeshFrame))
        return malformed(text, "its MESH frame has the wrong size");
    MeshFrame counts{};
    if ((step = reader.read(&counts, sizeof counts, "the MESH frame", text)) !=
        ImporterOutput::mesh)
        return stamp();

    // 32-bit indices name at most 2^32 vertices, glDrawElements counts indices in a
    // GLsizei, and together the arrays cannot be larger than what the importer could hold.
    constexpr std::uint64_t kMaxVertices = std::uint64_t{1} << 32;
    constexpr std::uint64_t kMaxIndices = 2147483646;  // the largest multiple of 3 in a GLsizei
    if (counts.vertexCount > kMaxVertices || counts.indexCount > kMaxIndices)
        return malformed(text, "its counts are larger than any model");
    if (counts.vertexCount * sizeof(Vertex) + counts.indexCount * sizeof(std::uint32_t) >
        maxArrayBytes)
        return malformed(text, "its counts are larger than the importer could hold");

    const ArrayFrame vertexFrame = {kVertexTag, "VERT", "MESH", "vertex", "the vertices"};
    if ((step = readArray(reader, vertexFrame, counts.vertexCount, &mesh->vertices, text)) !=
        ImporterOutput::mesh)
        return stamp();
    mesh->vertexCount = counts.vertexCount;
    const ArrayFrame indexFrame = {kIndexTag, "INDX", "VERT", "index", "the indices"};
    if ((step = readArray(reader, indexFrame, counts.indexCount, &mesh->indices, text)) !=
        ImporterOutput::mesh)
        return stamp();
    mesh->indexCount = counts.indexCount;
    // The arrays are in; the end of the stream comes as the importer exits.
    mesh->times.received = monotonicNanoseconds();
    if ((step = reader.end(text)) != ImporterOutput::mesh) return stamp();

    mesh->times.started = counts.started;
    mesh->times.parsed = counts.parsed;
    mesh->times.normalsMade = counts.normalsMade;
    mesh->times.joined = counts.joined;
    mesh->times.sending = counts.sending;
    return step;
}

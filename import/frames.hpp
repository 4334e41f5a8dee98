// The framed format in which the importer sends a model (or why it cannot) to the viewer,
// and the viewer's reader of it, which trusts none of it.
#pragma once

#include "import/model_mesh.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

// The stream on the importer's standard output, every integer in the machine's own byte
// order (both ends are the same executable on the same machine):
//
//   frame  := tag (4 ASCII bytes) | reserved (u32, 0) | length (u64) | payload (length bytes)
//   stream := MESH VERT INDX end-of-file      a model
//           | FAIL end-of-file                 why there is none
//
//   MESH: vertex count (u64), index count (u64), then the importer's five time stamps
//         (i64: started, parsed, normals made, joined, sending; see ImportTimes): 56 bytes.
//   VERT: the vertices, 36 bytes each (scene/walls.hpp's Vertex), vertex count of them.
//   INDX: the indices, u32 each, index count of them.
//   FAIL: the reason, in the user's words, at most kMaxReasonBytes of UTF-8 text.
struct FrameHeader {
    char tag[4];
    std::uint32_t reserved;
    std::uint64_t length;
};
static_assert(sizeof(FrameHeader) == 16, "the frame header has no padding");

struct MeshFrame {
    std::uint64_t vertexCount;
    std::uint64_t indexCount;
    std::int64_t started, parsed, normalsMade, joined, sending;
};
static_assert(sizeof(MeshFrame) == 56, "the mesh frame has no padding");

constexpr char kMeshTag[4] = {'M', 'E', 'S', 'H'};
constexpr char kVertexTag[4] = {'V', 'E', 'R', 'T'};
constexpr char kIndexTag[4] = {'I', 'N', 'D', 'X'};
constexpr char kFailTag[4] = {'F', 'A', 'I', 'L'};
constexpr std::size_t kMaxReasonBytes = 1024;

// What the importer's output turned out to be.
enum class ImporterOutput {
    mesh,       // a mesh, read into *mesh (not yet checked: see checkMesh)
    refusal,    // a FAIL frame: *text holds its reason, control characters replaced
    malformed,  // anything else: *text says what was wrong
    timedOut,   // the deadline passed first
};

// Reads the importer's stream from fd (a pipe, or any file) until end-of-file. A read that
// would wait past deadlineNs (CLOCK_MONOTONIC; negative for none) gives timedOut; what has
// arrived by then is read all the same. Counts are
// checked against the bytes that follow, and the arrays are allocated at the counts given
// only when those counts fit in maxArrayBytes together (the importer cannot have held more).
// Pages not yet written cost no memory, so a false count costs nothing until its bytes come.
// Sets mesh->times.received when the arrays are in (or reading stopped).
ImporterOutput readImporterOutput(int fd, std::int64_t deadlineNs, std::uint64_t maxArrayBytes,
                                  ModelMesh* mesh, std::string* text);

// Reads exactly `size` bytes from fd into data unless the stream ends, fails, or the
// deadline (CLOCK_MONOTONIC; negative for none) passes with nothing to read: what has
// arrived by then is read all the same. *got counts what arrived.
enum class Fill { full, ended, timedOut, failed };
Fill fill(int fd, void* data, std::size_t size, std::int64_t deadlineNs, std::size_t* got);

// The current CLOCK_MONOTONIC time in nanoseconds.
std::int64_t monotonicNanoseconds();

// The importer's side: writes all of the buffer, retrying short writes. False when the
// reader has gone.
bool writeAll(int fd, const void* data, std::size_t size);
// One frame, its payload copied.
bool writeFrame(int fd, const char (&tag)[4], const void* payload, std::size_t length);
// One frame whose payload goes into a pipe by reference (vmsplice), without a copy: it must
// stay unchanged until the reader has read it, as the importer's arrays do until it exits.
bool writeFrameByReference(int fd, const char (&tag)[4], const void* payload, std::size_t length);

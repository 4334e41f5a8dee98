// The framed format in which the importer sends a model (or why it cannot) to the viewer,
// and the viewer's reader of it, which trusts none of it.
#pragma once

#include "import/model_mesh.hpp"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

// The stream on the importer's standard output, every integer in the machine's own byte
// order (both ends are the same executable on the same machine):
//
//   frame   := tag (4 ASCII bytes) | reserved (u32, 0) | length (u64) | payload (length bytes)
//   stream  := [READ] MESH VERT INDX MATL NAME texture... end-of-file    a model
//            | [READ] FAIL end-of-file                                   why there is none
//   texture := IMAG | NOIM                        one for each name, in the names' order
//   A FAIL frame where a texture is due: that texture and all after it cannot be loaded, for
//   its reason (the importer ran out of memory); the stream ends there.
//
//   READ: the files the parse opened besides the model's own (an OBJ's material library, a
//         glTF's buffers), which the viewer watches for saves as it watches the model; sent
//         when there are any, also before a FAIL frame. As NAME's names, at most
//         kMaxReadFiles of them, each a path: not empty, no NUL, its bytes as they are.
//   MESH: vertex count, index count, material count, texture count (u64 each), then the
//         importer's five time stamps (i64: started, parsed, normals made, joined, sending;
//         see ImportTimes): 72 bytes.
//   VERT: the vertices, 60 bytes each (ModelVertex), vertex count of them.
//   INDX: the indices, u32 each, index count of them.
//   MATL: the materials, 148 bytes each (ModelMaterial), material count of them.
//   NAME: the textures' names (ModelTexture::name), texture count of them, each its length
//         in bytes (u32, at most kMaxNameBytes) and then its bytes.
//   IMAG: an ImageHeader, then the pixels: width x height x channels x bytes per channel,
//         rows from the image's bottom.
//   NOIM: why the texture cannot be loaded, as a FAIL frame's reason.
//   FAIL: the reason, in the user's words, at most kMaxReasonBytes of UTF-8 text.
//
// Where the importer is given lanes (n more pipes, as its descriptors kFirstLane onwards),
// VERS may stand for VERT and INDS for INDX: the same header on the stream, with the same
// length, but the payload on the lanes, cut into n parts in order, lane k carrying part k
// (partOfLanes). One pipe moves about 1 GB/s, bound by the kernel's work for each page, and
// lanes read on as many threads move several times that. The lanes carry nothing else, and
// end no later than the stream.
//
// The image decoder (import/image_decoder.hpp) sends one image the same way:
//   image stream := IMAG end-of-file | FAIL end-of-file
struct FrameHeader {
    char tag[4];
    std::uint32_t reserved;
    std::uint64_t length;
};
static_assert(sizeof(FrameHeader) == 16, "the frame header has no padding");

struct MeshFrame {
    std::uint64_t vertexCount;
    std::uint64_t indexCount;
    std::uint64_t materialCount;
    std::uint64_t textureCount;
    std::int64_t started, parsed, normalsMade, joined, sending;
};
static_assert(sizeof(MeshFrame) == 72, "the mesh frame has no padding");

struct ImageHeader {
    std::uint32_t width, height, channels, bytesPerChannel;  // as DecodedImage's
    std::int64_t started, decoded;  // the decode's start and end (DecodedImage)
};
static_assert(sizeof(ImageHeader) == 32, "the image header has no padding");

constexpr char kMeshTag[4] = {'M', 'E', 'S', 'H'};
constexpr char kVertexTag[4] = {'V', 'E', 'R', 'T'};
constexpr char kIndexTag[4] = {'I', 'N', 'D', 'X'};
constexpr char kMaterialTag[4] = {'M', 'A', 'T', 'L'};
constexpr char kNameTag[4] = {'N', 'A', 'M', 'E'};
constexpr char kImageTag[4] = {'I', 'M', 'A', 'G'};
constexpr char kNoImageTag[4] = {'N', 'O', 'I', 'M'};
constexpr char kSplitVertexTag[4] = {'V', 'E', 'R', 'S'};
constexpr char kSplitIndexTag[4] = {'I', 'N', 'D', 'S'};
constexpr char kFailTag[4] = {'F', 'A', 'I', 'L'};
constexpr char kReadTag[4] = {'R', 'E', 'A', 'D'};
constexpr std::size_t kMaxReasonBytes = 1024;
// A texture's name is a path: no longer than the system's longest.
constexpr std::size_t kMaxNameBytes = 4096;
// A model's files besides its own that the viewer watches; those after are not.
constexpr std::size_t kMaxReadFiles = 16;

// The importer's lanes, when it has any: its descriptors kFirstLane to kFirstLane + n - 1,
// n at most kMaxLanes.
constexpr int kFirstLane = 3;
constexpr std::size_t kMaxLanes = 16;
struct Lanes {
    const int* fds = nullptr;
    std::size_t count = 0;
};

// Part k of a payload of `length` bytes cut for n lanes: its first byte and its size. Each
// part but the last has length / n bytes; the last has the rest.
struct LanePart {
    std::uint64_t first, size;
};
inline LanePart partOfLanes(std::uint64_t length, std::size_t n, std::size_t k) {
    const std::uint64_t each = length / n;
    return {each * k, k + 1 == n ? length - each * k : each};
}

// What the importer's output turned out to be.
enum class ImporterOutput {
    mesh,       // a mesh, read into *mesh (not yet checked: see checkMesh)
    image,      // the image decoder's image, read into *image
    refusal,    // a FAIL frame: *text holds its reason, control characters replaced
    malformed,  // anything else: *text says what was wrong
    timedOut,   // the deadline passed first
};

// Reads the importer's stream from fd (a pipe, or any file) until end-of-file. A read that
// would wait past deadlineNs (CLOCK_MONOTONIC; negative for none) gives timedOut; what has
// arrived by then is read all the same. Counts are checked against the bytes that follow,
// and the arrays are allocated at the counts given only when those counts fit in
// maxArrayBytes together (the importer cannot have held more); the images, one at a time
// and all together, must fit in it too. Pages not yet written cost no memory, so a false
// count costs nothing until its bytes come.
// A stream whose textures are cut short after their names, by its end or the deadline,
// still gives the mesh when *texturesCut is given: the textures that did not come have
// neither an image nor a reason, and *texturesCut says why they stopped (malformed for the
// stream's end, or timedOut; refusal when a FAIL frame ended them, its reason theirs);
// otherwise it is left `mesh`. Without it, a cut stream is malformed (or timedOut).
// Sets mesh->times.received when the arrays are in (or reading stopped). The vertex and
// index arrays go into `storage` when given, else into the mesh's own heap arrays. Split
// frames are read from the lanes given, each on its own thread; without lanes they are
// malformed. At the end of the stream every lane must have ended too.
ImporterOutput readImporterOutput(int fd, std::int64_t deadlineNs, std::uint64_t maxArrayBytes,
                                  ModelMesh* mesh, std::string* text,
                                  ImporterOutput* texturesCut = nullptr,
                                  MeshStorage* storage = nullptr, Lanes lanes = {});

// Reads the image decoder's stream, as above: `image` with the image in *image (its sides,
// channels, depth and bytes checked), or why not.
ImporterOutput readImageOutput(int fd, std::int64_t deadlineNs, std::uint64_t maxImageBytes,
                               DecodedImage* image, std::string* text);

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
// One frame whose payload is these parts, one after the other.
struct FramePart {
    const void* data;
    std::size_t size;
};
bool writeFrame(int fd, const char (&tag)[4], std::initializer_list<FramePart> parts);
// One frame whose payload goes into a pipe by reference (vmsplice), without a copy: it must
// stay unchanged until the reader has read it, as the importer's arrays do until it exits.
bool writeFrameByReference(int fd, const char (&tag)[4], const void* payload, std::size_t length);
// The same with a first part of the payload copied, the rest by reference.
bool writeFrameByReference(int fd, const char (&tag)[4], FramePart copied, FramePart byReference);
// The same with a payload of several parts, one after the other, all by reference.
bool writeFrameByReference(int fd, const char (&tag)[4], const std::vector<FramePart>& parts);

// A split frame: its header on fd, its payload (the parts, one after the other) cut into
// one part a lane, each handed to its lane by reference, all lanes at once.
bool writeSplitFrame(int fd, const char (&tag)[4], const std::vector<FramePart>& parts,
                     Lanes lanes);

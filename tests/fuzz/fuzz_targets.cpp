// The fuzz entry points: the importer's output through the readers and checks, and a model
// file or an image file through the child process.
#include "fuzz/fuzz_targets.hpp"

#include "import/frames.hpp"
#include "import/import.hpp"
#include "import/model_build.hpp"
#include "import/scan_reader.hpp"

#include <dirent.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

// The arrays the reader may allocate for one input; small, so that a count the input
// claims cannot make the fuzzer run out of memory, while every check still runs.
constexpr std::uint64_t kMaxArrayBytes = 16 << 20;
// The importer's memory limit in the whole-path fuzzer.
constexpr int kMemoryMiB = 1024;

// The fuzzers' scratch directory, made on first use and removed at exit.
const std::string& scratchDirectory() {
    static const std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern =
            std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/mirrowen-fuzz-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        return pattern;
    }();
    static const bool removedAtExit = std::atexit([] {
                                          std::error_code ignored;
                                          std::filesystem::remove_all(scratchDirectory(), ignored);
                                      }) == 0;
    (void)removedAtExit;
    return path;
}

std::string findingsDirectory;
int findings = 0;

// Keeps a crashing input, and the sanitizer's reports the importer wrote, for review.
void keepFinding(const std::string& path, const std::string& whyNot) {
    const std::string stem =
        findingsDirectory + "/crash-" + std::to_string(getpid()) + "-" + std::to_string(findings++);
    std::rename(path.c_str(), (stem + path.substr(path.rfind('.'))).c_str());
    std::FILE* note = std::fopen((stem + ".txt").c_str(), "w");
    if (note != nullptr) {
        std::fprintf(note, "%s\n", whyNot.c_str());
        std::fclose(note);
    }
    DIR* dir = opendir(scratchDirectory().c_str());
    if (dir == nullptr) return;
    for (dirent* entry; (entry = readdir(dir)) != nullptr;) {
        const std::string name = entry->d_name;
        if (name.rfind("importer-report", 0) == 0) {
            std::string from = scratchDirectory();
            from += "/";
            from += name;
            std::rename(from.c_str(), (stem + ".report").c_str());
        }
    }
    closedir(dir);
}

const char* extensionFor(const std::uint8_t* data, std::size_t size) {
    const auto startsWith = [&](const char* magic) {
        const std::size_t n = std::strlen(magic);
        return size >= n && std::memcmp(data, magic, n) == 0;
    };
    if (startsWith("ply")) return ".ply";
    if (startsWith("solid") || (size >= 84 && size % 50 == 34)) return ".stl";
    if (startsWith("OFF")) return ".off";
    if (startsWith("{")) return ".gltf";
    if (startsWith("glTF")) return ".glb";
    return ".obj";
}

}  // namespace

void fuzzImporterOutput(const std::uint8_t* data, std::size_t size) {
    static const int fd = memfd_create("importer-output", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, 0) != 0 ||
        pwrite(fd, data, size, 0) != static_cast<ssize_t>(size) || lseek(fd, 0, SEEK_SET) != 0) {
        std::abort();
    }
    ModelMesh mesh;
    std::string text;
    ImporterOutput cut = ImporterOutput::mesh;
    if (readImporterOutput(fd, -1, kMaxArrayBytes, &mesh, &text, &cut) == ImporterOutput::mesh) {
        bool malformed = false;
        if (checkMesh(&mesh, &text, &malformed)) {
            // What the upload would read: every index in range, every value finite, every
            // material's texture there, every image's bytes.
            volatile float sink = 0;
            for (std::size_t i = 0; i < mesh.indexCount; ++i)
                sink = mesh.vertices[mesh.indices[i]].position.x;
            for (std::size_t m = 0; m < mesh.materialCount; ++m) {
                for (const MaterialSlot& slot : mesh.materials[m].slots) {
                    if (slot.texture < 0) continue;
                    const DecodedImage& image = mesh.textures[slot.texture].image;
                    if (image.pixels != nullptr) sink = image.pixels[image.byteCount() - 1];
                }
            }
            (void)sink;
        }
    }
    if (lseek(fd, 0, SEEK_SET) != 0) std::abort();
    DecodedImage image;
    if (readImageOutput(fd, -1, kMaxArrayBytes, &image, &text) == ImporterOutput::image) {
        volatile std::uint8_t last = image.pixels[image.byteCount() - 1];
        (void)last;
    }
}

void setUpModelFuzzing(const std::string& importer, const std::string& findings) {
    setImporterExecutable(importer);
    findingsDirectory = findings;
    // For the importers started from here, in a sanitizer build (this process has read its
    // own options already): an allocation past the memory limit fails at once, as the
    // address-space limit would make it fail, instead of filling memory for seconds; and
    // with a directory for findings, reports go there (standard error is /dev/null), one
    // file for each process.
    const char* options = std::getenv("ASAN_OPTIONS");
    std::string all = options != nullptr ? options : "";
    all += ":allocator_may_return_null=1:max_allocation_size_mb=" + std::to_string(kMemoryMiB);
    if (!findings.empty()) all += ":log_path=" + scratchDirectory() + "/importer-report";
    setenv("ASAN_OPTIONS", all.c_str(), 1);
}

namespace {

// The bytes as a scratch file of the name.
std::string scratchFile(const std::string& name, const std::uint8_t* data, std::size_t size) {
    std::string path = scratchDirectory() + "/" + name;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) std::abort();
    const bool written = std::fwrite(data, 1, size, file) == size;
    if (std::fclose(file) != 0 || !written) std::abort();
    return path;
}

ImportLimits fuzzLimits() {
    ImportLimits limits;
    limits.timeoutSeconds = 5;
    limits.cpuSeconds = 5;
    limits.memoryMiB = kMemoryMiB;
    return limits;
}

// What a child's failure says of the child: it exits only with a result or a reason, or is
// killed; a crash is kept for review.
void judge(const std::string& path, const std::string& whyNot) {
    if (whyNot.rfind("the importer exited with status", 0) == 0) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), whyNot.c_str());
        std::abort();
    }
    if (!findingsDirectory.empty() && whyNot.rfind("the importer was killed by signal", 0) == 0) {
        keepFinding(path, whyNot);
    }
}

}  // namespace

void fuzzModelFile(const std::uint8_t* data, std::size_t size) {
    const std::string path =
        scratchFile(std::string("model") + extensionFor(data, size), data, size);
    ModelMesh mesh;
    std::string whyNot;
    if (!importModel(path, fuzzLimits(), &mesh, &whyNot)) {
        judge(path, whyNot);
    } else {
        // A texture the importer could not decode is said, and may be a crash too.
        for (const ModelTexture& texture : mesh.textures) {
            if (texture.image.pixels != nullptr) continue;
            judge(path, texture.whyNot);
            break;
        }
    }
    std::remove(path.c_str());
}

void fuzzImageFile(const std::uint8_t* data, std::size_t size) {
    const std::string path = scratchFile("image.bin", data, size);
    DecodedImage image;
    std::string whyNot;
    if (!decodeImage(path, fuzzLimits(), &image, &whyNot)) judge(path, whyNot);
    std::remove(path.c_str());
}

void fuzzScanFile(const std::uint8_t* data, std::size_t size) {
    // Named by the format the bytes begin like, so that each reader gets its share: PLY by
    // its first line, OBJ by the first letter of one of its lines, STL otherwise.
    const bool ply = size >= 3 && std::memcmp(data, "ply", 3) == 0;
    const bool obj = !ply && size >= 1 &&
                     std::strchr("vfogs#", static_cast<char>(data[0])) != nullptr &&
                     data[0] != '\0';
    const std::string path = scratchFile(ply   ? "scan.ply"
                                         : obj ? "scan.obj"
                                               : "scan.stl",
                                         data, size);
    ScanModel model;
    std::string whyNot;
    const ScanRead read = readScanFile(path, &model, &whyNot);
    std::remove(path.c_str());
    if (read == ScanRead::refused && whyNot.empty()) {
        std::fprintf(stderr, "a refusal without a reason\n");
        std::abort();
    }
    if (read != ScanRead::read || !emptyReason(model.meshes).empty()) return;
    fitPositions(&model.meshes);
    ModelArrays arrays;
    buildArrays(model.meshes, &arrays, [&model] { model = ScanModel(); });
    // What the viewer's checks and the upload would read: every index names a vertex built.
    for (const std::uint32_t index : arrays.indices) {
        if (index >= arrays.vertexCount) {
            std::fprintf(stderr, "index %u of %zu vertices\n", index, arrays.vertexCount);
            std::abort();
        }
    }
}

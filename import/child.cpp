// The child modes' common start: their command line, limits, parent watch and file check.
#include "import/child.hpp"

#include "import/child_process.hpp"
#include "import/frames.hpp"
#include "import/image_decoder.hpp"
#include "import/importer.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <unistd.h>

namespace {

std::uint64_t memoryLimit = 0;  // as given
bool memoryLimitSet = false;    // and set with setrlimit
int laneFds[kMaxLanes] = {};    // the lanes the viewer gave, until they are closed
std::size_t laneCount = 0;

// Called by operator new when memory runs out, in assimp, meshoptimizer or here: the limit
// was reached (or the machine is full). Nothing more can be allocated, so the reason is
// written from static storage and the process ends.
void outOfMemory() {
    static char reason[96];
    int length = 0;
    if (memoryLimitSet) {
        length =
            std::snprintf(reason, sizeof reason, "the importer ran out of memory (limit %llu MiB)",
                          static_cast<unsigned long long>(memoryLimit >> 20));
    } else {
        length = std::snprintf(reason, sizeof reason, "the importer ran out of memory");
    }
    writeFrame(kChildOutput, kFailTag, reason, static_cast<std::size_t>(std::max(length, 0)));
    _exit(1);
}

// The limits the child sets on itself before it opens the file (import/child_process.hpp),
// and the reason written when memory runs out.
void applyLimits(std::uint64_t addressSpaceBytes, std::uint64_t cpuSeconds) {
    memoryLimit = addressSpaceBytes;
    memoryLimitSet = limitThisProcess(addressSpaceBytes, cpuSeconds) > 0;
    std::set_new_handler(outOfMemory);
}

}  // namespace

bool runChildMode(int argc, char** argv, int* status) {
    if (isImporterCall(argc, argv)) {
        *status = runImporter(argc, argv);
    } else if (isImageDecoderCall(argc, argv)) {
        *status = runImageDecoder(argc, argv);
    } else {
        return false;
    }
    return true;
}

int enterChildMode(int argc, char** argv, const char** file) {
    std::uint64_t addressSpace = 0, cpuSeconds = 0, lanes = 0;
    if ((argc != 5 && argc != 6) || !parseCount(argv[2], &addressSpace) ||
        !parseCount(argv[3], &cpuSeconds) ||
        (argc == 6 && (!parseCount(argv[5], &lanes) || lanes < 1 || lanes > kMaxLanes))) {
        return 2;
    }
    for (std::size_t k = 0; k < lanes; ++k) laneFds[k] = kFirstLane + static_cast<int>(k);
    laneCount = lanes;
    // The child ends with the viewer, whatever ends the viewer.
    if (!followParent()) return 1;
    applyLimits(addressSpace, cpuSeconds);
    *file = argv[4];
    return 0;
}

std::uint64_t childMemoryLimit() { return memoryLimit; }

Lanes childLanes() { return {laneFds, laneCount}; }

void closeChildLanes() {
    for (std::size_t k = 0; k < laneCount; ++k) close(laneFds[k]);
    laneCount = 0;
}

int failWith(const std::string& reason) {
    writeFrame(kChildOutput, kFailTag, reason.data(), std::min(reason.size(), kMaxReasonBytes));
    return 1;
}

std::string outOfMemoryReason() {
    if (!memoryLimitSet) return "the importer ran out of memory";
    return "the importer ran out of memory (limit " + std::to_string(memoryLimit >> 20) + " MiB)";
}

int openRegularFile(const char* path, struct stat* info, std::string* whyNot) {
    // O_NONBLOCK: a FIFO opens without waiting for a writer.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *whyNot = std::strerror(errno);
        return -1;
    }
    if (fstat(fd, info) != 0) {
        *whyNot = std::strerror(errno);
    } else if (S_ISDIR(info->st_mode)) {
        *whyNot = "it is a directory";
    } else if (!S_ISREG(info->st_mode)) {
        *whyNot = "it is not a regular file";
    } else if (info->st_size == 0) {
        *whyNot = "it is empty";
    } else {
        return fd;
    }
    close(fd);
    return -1;
}

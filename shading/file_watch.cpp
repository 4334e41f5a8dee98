// The one file watcher: stat status per file, settled changes, a check every 100 ms.
#include "shading/file_watch.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <iterator>

namespace {

using Clock = std::chrono::steady_clock;

// The frame loop calls in at least this often (it waits no longer than the next check
// asks), so a save is seen within 100 ms and built after one more, settled check.
constexpr Clock::duration kCheckInterval = std::chrono::milliseconds(100);

// How long a wait for events may last when no file is watched: events end it anyway.
constexpr double kNothingWatchedWaitSeconds = 1.0;

// What stat says of a file that editors change when they save it; all zero when stat fails
// (a missing file, above all).
struct FileStatus {
    bool present;
    ino_t inode;
    mode_t mode;
    off_t size;
    long modifiedSeconds;
    long modifiedNanoseconds;

    bool operator==(const FileStatus& o) const {
        return present == o.present && inode == o.inode && mode == o.mode && size == o.size &&
               modifiedSeconds == o.modifiedSeconds && modifiedNanoseconds == o.modifiedNanoseconds;
    }
    bool operator!=(const FileStatus& o) const { return !(*this == o); }
};

FileStatus statusOf(const std::string& path) {
    struct stat s;
    if (stat(path.c_str(), &s) != 0) {
        return {};
    }
    return {true,
            s.st_ino,
            s.st_mode,
            s.st_size,
            static_cast<long>(s.st_mtim.tv_sec),
            s.st_mtim.tv_nsec};
}

struct WatchedFile {
    std::string path;
    FileStatus built;  // as the last build found it
    FileStatus seen;   // at the last check
};

struct Group {
    std::vector<WatchedFile> files;
    void (*rebuild)() = nullptr;
};

constexpr int kGroups = 3;
Group groups[kGroups];
Clock::time_point lastCheck;

Group& groupOf(WatchGroup group) { return groups[static_cast<int>(group)]; }

bool nothingWatched() {
    return std::all_of(std::begin(groups), std::end(groups),
                       [](const Group& g) { return g.files.empty(); });
}

}  // namespace

void watchFiles(WatchGroup group, const std::vector<std::string>& paths, void (*rebuild)()) {
    Group& g = groupOf(group);
    g.files.clear();
    for (const std::string& path : paths) {
        const FileStatus now = statusOf(path);
        g.files.push_back({path, now, now});
    }
    g.rebuild = rebuild;
    lastCheck = Clock::now();
}

bool checkWatchedFiles(WatchGroup group) {
    Group& g = groupOf(group);
    bool changed = false;
    bool settled = true;
    for (WatchedFile& file : g.files) {
        const FileStatus now = statusOf(file.path);
        changed = changed || now != file.built;
        settled = settled && now == file.seen;
        file.seen = now;
    }
    if (!changed || !settled) {
        return false;
    }
    for (WatchedFile& file : g.files) {
        file.built = file.seen;
    }
    return true;
}

double secondsUntilNextFileCheck() {
    if (nothingWatched()) {
        return kNothingWatchedWaitSeconds;
    }
    const std::chrono::duration<double> left = lastCheck + kCheckInterval - Clock::now();
    return left.count() > 0.0 ? left.count() : 0.0;
}

void reloadChangedFiles() {
    const Clock::time_point now = Clock::now();
    if (now - lastCheck < kCheckInterval || nothingWatched()) {
        return;
    }
    lastCheck = now;
    for (int i = 0; i < kGroups; ++i) {
        if (checkWatchedFiles(static_cast<WatchGroup>(i)) && groups[i].rebuild != nullptr) {
            groups[i].rebuild();
        }
    }
}

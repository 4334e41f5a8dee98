// The one file watcher: inotify on the files' directories, read on a thread of its own that
// wakes the frame loop; stat polling every 100 ms where a directory has no watch.
#include "shading/file_watch.hpp"

#include "import/parallel.hpp"
#include "report/messages.hpp"

#include <linux/magic.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <mutex>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Polled files are looked at this often, and a polled save is built at the look after the
// one that first sees it.
constexpr Clock::duration kPollInterval = milliseconds(100);
// Quiet after a watched file's last event before its group is built: short once the
// writes were closed or a new file was renamed into place, as an editor's save (several
// steps) or a "save all" (several files) comes in one burst; as long as a poll's while a
// file written to is still open.
constexpr Clock::duration kSettleAfterClose = milliseconds(10);
constexpr Clock::duration kSettleWhileOpen = milliseconds(100);
// How long a wait for events may last when nothing is due: a change ends it anyway.
constexpr double kIdleWaitSeconds = 60.0;

// What a directory's watch reports: every way a save changes a file in it, and the
// directory itself going. Not opens, reads or closes without a write, which the viewer's
// own reads of its files would give.
constexpr std::uint32_t kWatchedEvents = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE |
                                         IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                         IN_MOVE_SELF | IN_ONLYDIR;
// The directory's watch has gone (removed, unmounted) or no longer names the directory
// (moved).
constexpr std::uint32_t kDirectoryGone = IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT;
// A write under way: the file was created or written to, and not yet closed.
constexpr std::uint32_t kWriteBegun = IN_MODIFY | IN_CREATE;
constexpr std::uint32_t kWriteEnded = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE;
// A file whole again: its write closed, or a new file renamed into place.
constexpr std::uint32_t kFileWhole = IN_CLOSE_WRITE | IN_MOVED_TO;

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

// Where inotify reports a file: a watched directory, and the file's name in it.
struct Spot {
    int watch = -1;
    std::string name;
};

struct WatchedFile {
    std::string path;
    FileStatus built;  // as the last build found it
    FileStatus seen;   // at the last look
    // No spot: stat every kPollInterval instead.
    bool polled = false;
    // The path's own spot, and its target's when the path is a symbolic link.
    Spot spots[2];
    int spotCount = 0;
    // Set by the event thread: written to and not closed since; a spot's watch has gone.
    bool open = false;
    bool lost = false;
};

struct Group {
    std::vector<WatchedFile> files;
    void (*rebuild)() = nullptr;
    void (*headStart)() = nullptr;
    int polledFiles = 0;
    // Set by the event thread: an event for the group's files not yet acted on, and when
    // the last came; a file made whole since the last head start.
    bool changed = false;
    Clock::time_point lastEvent;
    bool headStartDue = false;
};

constexpr int kGroups = static_cast<int>(WatchGroup::count);

// Guards what the event thread reads and writes: the groups' files (their spots and event
// flags) and their event times. The frame loop's thread alone changes the rest, and reads
// it without the lock.
std::mutex stateMutex;
Group groups[kGroups];
// Some group has `changed` set: the frame loop's one look while nothing happens.
std::atomic<bool> eventsWaiting{false};

int polledTotal = 0;  // files polled, in all groups
Clock::time_point lastPoll;
bool saidPolling = false;

// -1 until the first watch, and when inotify cannot be used (then `inotifyFailure` says why).
int inotifyFd = -1;
bool inotifyTried = false;
std::string inotifyFailure;
std::vector<int> watches;  // the directories' watch descriptors now held

std::mutex wakeMutex;  // held while the wake runs
void (*wakeCall)() = nullptr;

Group& groupOf(WatchGroup group) { return groups[static_cast<int>(group)]; }

// Once a run: where saves are now polled for, and why inotify is not used there.
void sayPolling(const std::string& directory, const std::string& why) {
    if (saidPolling) return;
    saidPolling = true;
    if (directory.empty()) {
        say("files are not watched with inotify (%s); saves are looked for every 100 ms",
            why.c_str());
    } else {
        say("%s: not watched with inotify (%s); saves there are looked for every 100 ms",
            directory.c_str(), why.c_str());
    }
}

// The file systems on which inotify sees only the changes made through this machine's
// kernel, not those made on the server or behind the mount: their name, or null.
const char* remoteFileSystem(const std::string& directory) {
    struct statfs fs;
    if (statfs(directory.c_str(), &fs) != 0) return nullptr;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case NFS_SUPER_MAGIC: return "NFS";
    case SMB_SUPER_MAGIC:
    case CIFS_SUPER_MAGIC:
    case SMB2_SUPER_MAGIC: return "SMB";
    case FUSE_SUPER_MAGIC: return "FUSE";
    case V9FS_MAGIC: return "9P";
    case CEPH_SUPER_MAGIC: return "Ceph";
    case AFS_SUPER_MAGIC:
    case AFS_FS_MAGIC: return "AFS";
    case CODA_SUPER_MAGIC: return "Coda";
    default: return nullptr;
    }
}

void openInotify() {
    if (inotifyTried) return;
    inotifyTried = true;
    inotifyFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotifyFd < 0) {
        inotifyFailure =
            errno == EMFILE ? "the limit of inotify instances is reached" : std::strerror(errno);
    }
}

// The directory a path names its file in, as the path gives it.
std::string directoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Watches the directory of `path` and adds the spot there to the file's; false, with the
// directory and why, when it cannot be watched.
bool addSpot(WatchedFile& file, const std::string& path, std::string* directory, std::string* why) {
    *directory = directoryOf(path);
    if (const char* remote = remoteFileSystem(*directory)) {
        *why = std::string("it is on ") + remote + ", where inotify misses changes made elsewhere";
        return false;
    }
    const int watch = inotify_add_watch(inotifyFd, directory->c_str(), kWatchedEvents);
    if (watch < 0) {
        *why = errno == ENOSPC ? "the limit of inotify watches is reached" : std::strerror(errno);
        return false;
    }
    if (std::find(watches.begin(), watches.end(), watch) == watches.end()) {
        watches.push_back(watch);
    }
    Spot spot{watch, path.substr(path.rfind('/') + 1)};  // all of it when there is no '/'
    for (int i = 0; i < file.spotCount; ++i) {
        if (file.spots[i].watch == spot.watch && file.spots[i].name == spot.name) return true;
    }
    file.spots[file.spotCount++] = std::move(spot);
    return true;
}

// The file a symbolic link names in the end, the links on the way followed; empty when
// `path` is not a link or the chain cannot be read. Links among the directories need no
// following: inotify_add_watch follows them itself.
std::string linkTarget(const std::string& path) {
    constexpr int kMostLinks = 40;  // as the kernel's own lookup (ELOOP)
    std::string current = path;
    for (int links = 0; links <= kMostLinks; ++links) {
        struct stat s;
        if (lstat(current.c_str(), &s) != 0 || !S_ISLNK(s.st_mode)) {
            return links == 0 ? std::string() : current;  // a target, present or not
        }
        char target[PATH_MAX];
        const ssize_t length = readlink(current.c_str(), target, sizeof target);
        if (length <= 0 || static_cast<std::size_t>(length) == sizeof target) return {};
        std::string next(target, static_cast<std::size_t>(length));
        const std::size_t slash = current.rfind('/');
        if (next[0] != '/' && slash != std::string::npos) next.insert(0, current, 0, slash + 1);
        current = std::move(next);
    }
    return {};
}

// The file's spots found afresh: its path's, and its target's when it is a symbolic link
// (a save through the link lands there). False, with the directory and why, when either
// directory cannot be watched; the file is then polled.
bool findSpots(WatchedFile& file, std::string* directory, std::string* why) {
    file.spotCount = 0;
    if (inotifyFd < 0) {
        directory->clear();
        *why = inotifyFailure;
        return false;
    }
    if (!addSpot(file, file.path, directory, why)) return false;
    const std::string target = linkTarget(file.path);
    return target.empty() || addSpot(file, target, directory, why);
}

// Stops the watches no spot uses any more (a directory no longer watched, or gone).
void releaseUnusedWatches() {
    const auto used = [](int watch) {
        for (const Group& group : groups) {
            for (const WatchedFile& file : group.files) {
                for (int i = 0; i < file.spotCount; ++i) {
                    if (file.spots[i].watch == watch) return true;
                }
            }
        }
        return false;
    };
    for (std::size_t i = 0; i < watches.size();) {
        if (used(watches[i])) {
            ++i;
        } else {
            inotify_rm_watch(inotifyFd, watches[i]);  // fails for one already gone: no matter
            watches.erase(watches.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
}

void countPolledFiles() {
    polledTotal = 0;
    for (Group& group : groups) {
        group.polledFiles = static_cast<int>(std::count_if(
            group.files.begin(), group.files.end(), [](const WatchedFile& f) { return f.polled; }));
        polledTotal += group.polledFiles;
    }
}

// The file's spots looked for again, after a save that may have made its path a link or
// pointed the link elsewhere; a file whose directory cannot be watched is polled from then on.
void refreshSpots(Group& group) {
    std::string directory, why, failedDirectory, failure;
    for (WatchedFile& file : group.files) {
        if (file.polled) continue;
        WatchedFile found;
        found.path = file.path;
        const bool watched = findSpots(found, &directory, &why);
        if (!watched && failure.empty()) {
            failedDirectory = directory;
            failure = why;
        }
        const std::lock_guard<std::mutex> lock(stateMutex);
        file.polled = !watched;
        file.spotCount = watched ? found.spotCount : 0;
        for (int i = 0; i < file.spotCount; ++i) file.spots[i] = found.spots[i];
    }
    countPolledFiles();
    releaseUnusedWatches();
    if (!failure.empty()) sayPolling(failedDirectory, failure);
}

// --- The event thread ---

// Whether an event on a watched directory concerns the file: its name in one of the
// file's spots, or one of those directories itself.
bool concerns(const WatchedFile& file, const inotify_event& event) {
    for (int i = 0; i < file.spotCount; ++i) {
        const Spot& spot = file.spots[i];
        if (spot.watch == event.wd &&
            (event.len == 0 || std::strcmp(spot.name.c_str(), event.name) == 0)) {
            return true;
        }
    }
    return false;
}

// Notes one event in the groups of the files it concerns; true when it concerns any.
// Called with stateMutex held.
bool noteEvent(const inotify_event& event, Clock::time_point now) {
    // The queue overflowed and events were lost: every file may have changed, and may still
    // be being written.
    const bool lostEvents = (event.mask & IN_Q_OVERFLOW) != 0;
    bool any = false;
    for (Group& group : groups) {
        for (WatchedFile& file : group.files) {
            if (!lostEvents && !concerns(file, event)) continue;
            if (lostEvents || (event.mask & kWriteBegun) != 0) {
                file.open = true;
            } else if ((event.mask & kWriteEnded) != 0) {
                file.open = false;
                group.headStartDue = group.headStartDue || (event.mask & kFileWhole) != 0;
            } else if (event.len == 0 && (event.mask & kDirectoryGone) != 0) {
                file.lost = true;
            }
            group.changed = true;
            group.lastEvent = now;
            any = true;
        }
    }
    return any;
}

// Reads and notes the events until `stopFd` is written to; wakes the frame loop for each
// batch that concerns a watched file.
void* readEvents(void* stop) {
    const int stopFd = *static_cast<const int*>(stop);
    // Room for at least one event with the longest name.
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        pollfd ready[2] = {{inotifyFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
        if (poll(ready, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return nullptr;
        }
        if (ready[1].revents != 0) return nullptr;
        const ssize_t length = read(inotifyFd, buffer, sizeof buffer);
        if (length <= 0) continue;  // EAGAIN, EINTR
        const Clock::time_point now = Clock::now();
        bool any = false;
        {
            const std::lock_guard<std::mutex> lock(stateMutex);
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                any = noteEvent(*event, now) || any;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
            if (any) eventsWaiting.store(true);
        }
        if (any) {
            const std::lock_guard<std::mutex> lock(wakeMutex);
            if (wakeCall != nullptr) wakeCall();
        }
    }
}

// The event thread, started by the frame loop's first call (a --screenshot never starts
// it), stopped and joined at exit, before the groups it reads are destroyed.
class EventThread {
public:
    EventThread() = default;
    EventThread(const EventThread&) = delete;
    EventThread& operator=(const EventThread&) = delete;
    ~EventThread() {
        if (!started_) return;
        const std::uint64_t one = 1;
        if (write(stopFd_, &one, sizeof one) == static_cast<ssize_t>(sizeof one)) {
            pthread_join(thread_, nullptr);
        }
    }

    // 0 once running (or with nothing to read), else the error that stopped it.
    int start() {
        if (started_ || inotifyFd < 0) return 0;
        stopFd_ = eventfd(0, EFD_CLOEXEC);
        if (stopFd_ < 0) return errno;
        const int failed = startSignalFreeThread(&thread_, readEvents, &stopFd_);
        if (failed != 0) {
            close(stopFd_);
            return failed;
        }
        started_ = true;
        return 0;
    }

private:
    bool started_ = false;
    int stopFd_ = -1;
    pthread_t thread_{};
};
EventThread eventThread;

// From the frame loop's first call on, the events are read; a thread that cannot start
// leaves every file polled.
void startReadingEvents() {
    static bool tried = false;
    if (tried || inotifyFd < 0) return;
    tried = true;
    const int failed = eventThread.start();
    if (failed == 0) return;
    {
        const std::lock_guard<std::mutex> lock(stateMutex);
        for (Group& group : groups) {
            for (WatchedFile& file : group.files) {
                file.polled = true;
                file.spotCount = 0;
            }
        }
    }
    close(inotifyFd);
    inotifyFd = -1;
    inotifyFailure = std::string("its reader cannot start: ") + std::strerror(failed);
    watches.clear();
    countPolledFiles();
    sayPolling("", inotifyFailure);
}

// --- The frame loop's side ---

bool anyOpen(const Group& group) {
    return std::any_of(group.files.begin(), group.files.end(),
                       [](const WatchedFile& f) { return f.open; });
}

Clock::duration settleTime(const Group& group) {
    return anyOpen(group) ? kSettleWhileOpen : kSettleAfterClose;
}

// Whether the group's head start is due: a file made whole, and none still being written.
// Called with stateMutex held.
bool headStartDue(const Group& group) {
    return group.headStartDue && group.headStart != nullptr && !anyOpen(group);
}

// Takes the group's head start when it is due: true, and it is to run now.
bool takeHeadStart(Group& group) {
    const std::lock_guard<std::mutex> lock(stateMutex);
    if (!headStartDue(group)) return false;
    group.headStartDue = false;
    return true;
}

// A group's events, once they have settled: true, and the group is to be looked at. Files
// whose directory went are polled from then on.
bool takeSettledEvents(Group& group, Clock::time_point now) {
    std::string lostDirectory;  // of the first file whose directory went
    {
        const std::lock_guard<std::mutex> lock(stateMutex);
        if (!group.changed || now - group.lastEvent < settleTime(group)) return false;
        group.changed = false;
        group.headStartDue = false;  // the rebuild comes now
        eventsWaiting.store(std::any_of(std::begin(groups), std::end(groups),
                                        [](const Group& g) { return g.changed; }));
        for (WatchedFile& file : group.files) {
            if (!file.lost) continue;
            if (lostDirectory.empty()) lostDirectory = directoryOf(file.path);
            file.lost = false;
            file.polled = true;
            file.spotCount = 0;
        }
    }
    if (!lostDirectory.empty()) {
        countPolledFiles();
        releaseUnusedWatches();
        sayPolling(lostDirectory, "it was moved or removed");
    }
    return true;
}

// Whether any of the group's files now differs from its status last built.
bool differsFromBuilt(const Group& group) {
    return std::any_of(group.files.begin(), group.files.end(),
                       [](const WatchedFile& f) { return statusOf(f.path) != f.built; });
}

// After a group's events settled: true when its files' status differs from the one last
// built, which then counts as built.
bool changedSinceBuilt(Group& group) {
    bool changed = false;
    for (WatchedFile& file : group.files) {
        file.seen = statusOf(file.path);
        changed = changed || file.seen != file.built;
    }
    if (!changed) return false;
    for (WatchedFile& file : group.files) {
        file.built = file.seen;
    }
    refreshSpots(group);
    return true;
}

double secondsFrom(Clock::time_point now, Clock::time_point when) {
    return std::chrono::duration<double>(when - now).count();
}

// The files at the paths watched afresh, their status now counting as built; the first
// directory that cannot be watched, and why, for sayPolling.
std::vector<WatchedFile> newlyWatched(const std::vector<std::string>& paths,
                                      std::string* failedDirectory, std::string* failure) {
    openInotify();
    std::vector<WatchedFile> files(paths.size());
    std::string directory, why;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        WatchedFile& file = files[i];
        file.path = paths[i];
        file.polled = !findSpots(file, &directory, &why);
        if (file.polled && failure->empty()) {
            *failedDirectory = directory;
            *failure = why;
        }
        // After the watch, so that a save between the two is an event.
        file.built = file.seen = statusOf(file.path);
    }
    return files;
}

// A time as nanoseconds since its clock's start.
std::int64_t nanosecondsOf(const timespec& t) {
    return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

// After a group's files changed: the polled count and the watches brought up to date.
void filesChanged(const std::string& failedDirectory, const std::string& failure) {
    countPolledFiles();
    releaseUnusedWatches();
    lastPoll = Clock::now();
    if (!failure.empty()) sayPolling(failedDirectory, failure);
}

}  // namespace

void watchFiles(WatchGroup group, const std::vector<std::string>& paths, void (*rebuild)(),
                void (*headStart)()) {
    std::string failedDirectory, failure;
    std::vector<WatchedFile> files = newlyWatched(paths, &failedDirectory, &failure);
    Group& g = groupOf(group);
    {
        const std::lock_guard<std::mutex> lock(stateMutex);
        g.files.swap(files);
        g.rebuild = rebuild;
        g.headStart = headStart;
        g.changed = false;
        g.headStartDue = false;
    }
    filesChanged(failedDirectory, failure);
}

std::int64_t fileClockNow() {
    // The kernel stamps files from its coarse clock: a finer one could read later than a
    // stamp given after it.
    timespec now{};
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return nanosecondsOf(now);
}

void changeWatchedFiles(WatchGroup group, const std::vector<std::string>& paths,
                        std::int64_t changedSince) {
    Group& g = groupOf(group);
    const auto watchedAlready = [&](const std::string& path) {
        return std::find_if(g.files.begin(), g.files.end(),
                            [&](const WatchedFile& f) { return f.path == path; });
    };
    std::vector<std::string> added;
    for (const std::string& path : paths) {
        if (watchedAlready(path) == g.files.end() &&
            std::find(added.begin(), added.end(), path) == added.end())
            added.push_back(path);
    }
    std::string failedDirectory, failure;
    std::vector<WatchedFile> fresh = newlyWatched(added, &failedDirectory, &failure);
    bool changed = false;
    for (WatchedFile& file : fresh) {
        struct stat s;
        if (changedSince < 0 || stat(file.path.c_str(), &s) != 0) continue;
        // A rename changes the file's status time, not its modification time.
        if (std::max(nanosecondsOf(s.st_mtim), nanosecondsOf(s.st_ctim)) >= changedSince) {
            file.built = FileStatus();  // as never built: it differs from what is there
            changed = true;
        }
    }
    {
        // A file watched already moves across whole: its status last built, its spots and
        // what the event thread has set on it. A path named twice is watched once.
        const std::lock_guard<std::mutex> lock(stateMutex);
        std::vector<WatchedFile> files;
        std::vector<bool> oldTaken(g.files.size(), false), freshTaken(fresh.size(), false);
        for (const std::string& path : paths) {
            const auto take = [&](std::vector<WatchedFile>& from, std::vector<bool>& taken) {
                for (std::size_t i = 0; i < from.size(); ++i) {
                    if (taken[i] || from[i].path != path) continue;
                    taken[i] = true;
                    files.push_back(std::move(from[i]));
                    return true;
                }
                return false;
            };
            if (!take(g.files, oldTaken)) take(fresh, freshTaken);
        }
        g.files.swap(files);
        if (changed) {
            g.changed = true;
            g.lastEvent = Clock::now();
            eventsWaiting.store(true);
        }
    }
    filesChanged(failedDirectory, failure);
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
    startReadingEvents();
    if (!eventsWaiting.load() && polledTotal == 0) {
        return kIdleWaitSeconds;
    }
    const Clock::time_point now = Clock::now();
    double seconds = kIdleWaitSeconds;
    if (polledTotal > 0) {
        seconds = std::min(seconds, secondsFrom(now, lastPoll + kPollInterval));
    }
    if (eventsWaiting.load()) {
        const std::lock_guard<std::mutex> lock(stateMutex);
        for (const Group& group : groups) {
            if (headStartDue(group)) return 0.0;
            if (group.changed) {
                seconds = std::min(seconds, secondsFrom(now, group.lastEvent + settleTime(group)));
            }
        }
    }
    return std::max(seconds, 0.0);
}

void reloadChangedFiles() {
    startReadingEvents();
    const bool events = eventsWaiting.load();
    if (!events && polledTotal == 0) {
        return;
    }
    const Clock::time_point now = Clock::now();
    const bool pollDue = polledTotal > 0 && now - lastPoll >= kPollInterval;
    if (pollDue) {
        lastPoll = now;
    }
    for (int i = 0; i < kGroups; ++i) {
        Group& group = groups[i];
        bool changed = false;
        if (events && takeSettledEvents(group, now)) {
            changed = changedSinceBuilt(group);
        } else if (events && takeHeadStart(group)) {
            // None for a close that changed nothing: its rebuild will not come.
            if (differsFromBuilt(group)) group.headStart();
        } else if (pollDue && group.polledFiles > 0) {
            changed = checkWatchedFiles(static_cast<WatchGroup>(i));
        }
        if (changed && group.rebuild != nullptr) {
            group.rebuild();
        }
    }
}

void setFileChangeWake(void (*wake)()) {
    {
        const std::lock_guard<std::mutex> lock(wakeMutex);
        wakeCall = wake;
    }
    if (wake != nullptr) startReadingEvents();
}

void wakeFrameLoop() {
    const std::lock_guard<std::mutex> lock(wakeMutex);
    if (wakeCall != nullptr) wakeCall();
}

// Watching the files the viewer reloads on save: inotify on their directories, stat polling
// where inotify cannot watch, and the settle rule that keeps half-written files unbuilt.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The things the viewer rebuilds when their files are saved; each is watched and rebuilt
// on its own. A new group is a name before `count`, and nothing else.
enum class WatchGroup {
    shaders,
    includes,
    model,
    textures,
    comparedShaders,   // --compare's second program
    comparedIncludes,  // and the files it includes
    count
};

// Starts (or starts again) watching a group's files; their status now counts as built.
// Call it just before the first build from them, so that a save made while that build reads
// the files still counts as a change. `rebuild` runs after each settled change of any of
// them; it says itself what became of the rebuild. An empty list stops watching the group.
//
// `headStart`, when given, runs between frames as soon as a watched file was made whole (a
// write to it closed, or a new file renamed into place) while none of the group's files is
// being written: a head start on the work its rebuild will need, which the rebuild may take
// when the files read the same by then. It shows nothing: only the rebuild, once the change
// has settled, may. Polled files get none, nor does a close that left the files as they
// were last built.
//
// Each file's directory is watched with inotify (and, for a symbolic link, its target's),
// so a save in place and a new file renamed over the old are seen alike. Where a directory
// cannot be watched (the inotify watch limit reached, a network file system, whose changes
// made on other machines inotify never sees) its files are polled every 100 ms instead,
// and the first time that happens in a run the viewer says so on stderr.
void watchFiles(WatchGroup group, const std::vector<std::string>& paths, void (*rebuild)(),
                void (*headStart)() = nullptr);

// Makes `paths` a watched group's files, its rebuild and head start kept: for files that a
// rebuild finds it reads (the files a model's import read besides the model). A file the
// group watches already goes on as it was, so that a save not yet rebuilt for still counts.
// A new one counts as built as it is now, unless it was modified or renamed into place at
// or after `changedSince` (a fileClockNow time, taken as the rebuild began; negative for
// none): then it counts as changed, so that a save made while the rebuild read it is
// rebuilt for, at worst once more than needed.
void changeWatchedFiles(WatchGroup group, const std::vector<std::string>& paths,
                        std::int64_t changedSince = -1);

// The time now on the clock the system stamps files with (in nanoseconds since the epoch,
// coarse as the stamps are), for changeWatchedFiles.
std::int64_t fileClockNow();

// One check of a group: a stat call per file. True when their status (present or not,
// inode, type and permissions, size, modification time to the nanosecond) differs from the
// one last built and has stayed the same since the previous check, so that a save landing
// in several writes is not caught half-way; that status then counts as built. Polled
// files are settled this way.
bool checkWatchedFiles(WatchGroup group);

// The frame loop's call, between frames. Rebuilds each group whose files changed and
// settled, once for that change:
// - a watched file settles when nothing has happened to its group's files for 10 ms since
//   the last write was closed or the last new file renamed into place (an editor's save is
//   a burst of steps, and a "save all" a burst of files), or for 100 ms while a file that
//   was written to is still open, as a slow writer leaves it;
// - polled files are checked every 100 ms by checkWatchedFiles.
// Costs an atomic load while no event has come and nothing is polled; allocates nothing
// unless it rebuilds.
void reloadChangedFiles();

// Seconds until reloadChangedFiles next has anything to do (0 when that is due already):
// a change settling, or the next poll. With neither, a long time: the wake (below) ends a
// wait when a watched file changes.
double secondsUntilNextFileCheck();

// Called on the watcher's own thread when a watched file changes, so that a frame loop
// waiting for events wakes for it: it must be safe to call from there (glfwPostEmptyEvent
// is). Null for none. Once this returns, the previous one is not running and is not called
// again.
void setFileChangeWake(void (*wake)());

// Calls the wake that setFileChangeWake set, from any thread; nothing when none is set. For
// work done on other threads that the frame loop is to see at once (a model's import).
void wakeFrameLoop();

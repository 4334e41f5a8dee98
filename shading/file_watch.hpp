// Watching files by their stat status: one watcher for everything reloaded on save.
#pragma once

#include <string>
#include <vector>

// The things the viewer rebuilds when their files are saved; each is watched and rebuilt
// on its own.
enum class WatchGroup { shaders, model, textures };

// Starts (or starts again) watching a group's files; their status now counts as built.
// Call it just before the first build from them, so that a save made while that build reads
// the files still counts as a change. `rebuild` runs after each settled change of any of
// them; it says itself what became of the rebuild. An empty list stops watching the group.
void watchFiles(WatchGroup group, const std::vector<std::string>& paths, void (*rebuild)());

// One check of a group: a stat call per file. True when their status (present or not,
// inode, type and permissions, size, modification time to the nanosecond) differs from the
// one last built and has stayed the same since the previous check, so that a save landing
// in several writes is not caught half-way; that status then counts as built.
bool checkWatchedFiles(WatchGroup group);

// The frame loop's call, between frames. At most every 100 ms by the clock it checks every
// group and rebuilds each whose files changed and settled, once for that change. Allocates
// nothing unless it rebuilds.
void reloadChangedFiles();

// Seconds until reloadChangedFiles next looks at the files (0 when that is due already):
// how long a frame loop with nothing to draw may wait for events.
double secondsUntilNextFileCheck();

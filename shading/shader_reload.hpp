// Live reload of the shaders: the program rebuilt when its source files are saved.
#pragma once

#include "shading/file_watch.hpp"
#include "shading/shader_program.hpp"

// Starts watching the files of a stage list like buildShaderProgram's (copied, paths
// included), as the file watcher's shader group (shading/file_watch.hpp). Call it just
// before the first build, so that a save made while that build reads the files still counts
// as a change. After a settled change of either file, reloadChangedFiles rebuilds the
// program, taking the build begun at the save itself when the files still read the same
// (buildShaderProgramAhead). On success the new program becomes current as shaderProgram,
// the old one is deleted with its shaders, `connect` runs (it hooks the new program to the
// scene) and stderr gets "mirrowen: shaders reloaded". On failure the running program stays
// and the builder's failure block is all that is printed, once for that change.
void watchShaderFiles(const ShaderStage* stageList, void (*connect)());

// Watches the files the last build begun included (includedFilesOfLastBuild), as the file
// watcher's include group: a save of one rebuilds the program as a save of the shaders'
// own files does. Called after each build begins, at start-up and on every save.
void watchIncludedFiles();

// The same for --compare's second program (shading/shader_interface.hpp's), as the file
// watcher's comparedShaders group: its rebuilds replace the second program, with it
// current for `connect`, and a successful one says "mirrowen: compared shaders reloaded".
// The shader compiler builds one program at a time, so a save of one program's files
// while the other's build is under way waits for that build first.
void watchComparedShaderFiles(const ShaderStage* stageList, void (*connect)());
// watchIncludedFiles for it, as the comparedIncludes group.
void watchComparedIncludedFiles();

// One check of the shader files: checkWatchedFiles for their group.
bool checkShaderFiles();

// The frame loop's call, after reloadChangedFiles: finishes the reload whose build has
// been answered since (or whose shader compiler died or ran out of time). True when it
// finished one.
bool finishPendingReload();

// Seconds until finishPendingReload should look again while a build waits for its answer
// (infinity when none does): how long a frame loop with nothing to draw may wait for events.
double secondsUntilPendingReloadCheck();

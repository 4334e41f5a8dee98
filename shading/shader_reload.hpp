// Live reload: watches the shader source files and rebuilds the program when they are saved.
#pragma once

#include "shading/shader_program.hpp"

// Starts watching the files of a stage list like buildShaderProgram's (copied, paths
// included). Call it just before the first build, so that a save made while that build
// reads the files still counts as a change. `connect` hooks a newly built program to the
// scene; it runs after each successful rebuild, with that program current as shaderProgram.
void watchShaderFiles(const ShaderStage* stageList, void (*connect)());

// One check: a stat call per watched file. True when their status (present or not, inode,
// type and permissions, size, modification time to the nanosecond) differs from the one
// last built and has stayed the same since the previous check, so that a save landing in
// several writes is not caught half-way; that status then counts as built.
bool checkShaderFiles();

// The frame loop's call, between frames. At most every 100 ms by the clock it checks the
// files; after a settled change it rebuilds the program. On success the new program becomes
// current as shaderProgram, the old one is deleted with its shaders, `connect` runs and
// stderr gets "mirrowen: shaders reloaded". On failure the running program stays and the
// builder's failure block is all that is printed, once for that change. Allocates nothing
// unless it rebuilds.
void reloadChangedShaders();

// Seconds until reloadChangedShaders next looks at the files (0 when that is due already):
// how long a frame loop with nothing to draw may wait for events.
double secondsUntilNextShaderCheck();

// --new: a copy of the default shader pair, written into a directory of the user's to start from.
#pragma once

#include <string>

// Copies Mirrowen.vert and Mirrowen.frag from `fromDirectory` into `directory`, creating it
// and its parents when missing, and prints one line on stdout naming the two files and the
// command that views them. Returns the exit status: 0, or 1 after one stderr line saying
// what failed. When either file exists already nothing is written or made, and the line
// names that file. A file is never replaced, even by one made meanwhile; after a failure
// no file of the pair is left half-made.
int writeNewShaders(const std::string& directory, const std::string& fromDirectory);

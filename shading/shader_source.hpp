// A stage's source as the driver gets it: `#include "FILE"` expanded, each file under a
// source-string number of its own, and the driver's log lines turned back into files and lines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// One stage's source, assembled from its file and the files it includes.
//
// A line `#include "FILE"` (white space allowed around the `#` and the word, a `//` comment
// after it; not inside a block comment) is replaced by FILE's text, FILE named relative to
// the including file's directory (or absolute), at any depth. Each file gets a
// source-string number of its own, the main file 0, and `#line` directives around each
// inclusion keep the driver counting every file's own lines, so that a log's "N:LINE" names
// files[N] and its LINE.
struct AssembledSource {
    // Handed to glShaderSource in this order.
    std::vector<std::string> strings;
    // files[n]: the file that source-string number n stands for, as the user named it or as
    // included (the including file's directory, as named, joined with FILE); empty for text
    // of the viewer's own (addOwnText).
    std::vector<std::string> files;
    // texts[n]: that file's own text, as read; empty for text of the viewer's own.
    std::vector<std::string> texts;
    // Every file the source's text came from or was looked for in, the main file first, once
    // each: a save of any of them, or the creation of one that was missing, changes it.
    std::vector<std::string> read;
    // What a `#line` directive's number means here: the main file's #version below 330
    // makes the next line N + 1 rather than N (GLSL 1.10 to 1.50).
    int lineBias = 0;
    // Source-string n > 0 counts its lines from n * lineStride + 1 (0: from 1), so that a log
    // line names its file by the line alone where the driver drops the number. A power of
    // ten above every file's line count; the main file keeps its own numbers.
    int lineStride = 0;
};

// The number of a source's #version, 0 when it has none; whether it is an ES version.
int shaderVersionOf(std::string_view text, bool* es);

// The most bytes a stage's source may hold, every included file counted (readShaderSource's
// limit for one file, shading/shader_compiler.hpp's kMaxStageSourceBytes).
//
// Reads `path` and what it includes. False on failure, with `read` still listing the files
// looked at, and then either
// - *unreadable: why the main file cannot be read, in readShaderSource's words, or "it is
//   larger than 16 MiB with the files it includes";
// - *editorLine: an error at the `#include` line that failed, in editors' form:
//     PATH:LINE:COLUMN: error: lib/b.glsl: cannot be read (No such file or directory)
//     PATH:LINE:COLUMN: error: include cycle: main.frag -> lib/a.glsl -> lib/a.glsl
//
// A main file without a `#version` line is GLSL 1.10 to the driver, unless the viewer puts
// a version of its own before it (addOwnText's versionIfNone): then `versionIfNone` gives
// that version (0 for none) from the texts of the main file and the files it includes, so
// that the `#line` directives count as it does.
bool assembleShaderSource(const std::string& path, AssembledSource* source, std::string* unreadable,
                          std::string* editorLine,
                          int (*versionIfNone)(const std::vector<std::string>& texts) = nullptr);

// Adds text of the viewer's own around the user's, under one source-string number of its
// own that names no file, its lines counted from 1 through both parts; returns that number.
// `before` goes just after the main file's `#version` line, or at the very start after
// `versionIfNone` (a whole `#version` line, or nothing) when it has none; the main file then
// goes on under its own number and line, so that the user's lines keep their numbers.
// `after` goes after everything else.
int addOwnText(AssembledSource* source, std::string_view versionIfNone, std::string_view before,
               std::string_view after);

// One line of a driver's log in the form editors jump to, when it names a line of one of
// the source's files (by source-string number and line, as AssembledSource numbers them):
//   Mesa     "0:47(2): error: MESSAGE"      -> "PATH:47:2: error: MESSAGE"
//            (Mesa counts columns from 1 in the line with each run of spaces and tabs
//            taken as one; the column written is the file's own, from 1)
//   NVIDIA   "0(47) : error C1008: MESSAGE" -> "PATH:47: error: C1008: MESSAGE"
//   AMD      "ERROR: 0:47: MESSAGE"         -> "PATH:47: error: MESSAGE"
// "warning" where the driver says warning. Any other line, or one whose number names no
// file, comes back as it stands.
std::string editorFormLine(std::string_view logLine, const AssembledSource& source);

// A place in a file that a message names, read back from a line in editors' form.
struct EditorPlace {
    std::string path;
    int line = 0;
    int column = 0;  // 1 for the first; 0 when the message gives none
    bool warning = false;
    std::string message;
};
// Reads "PATH:LINE:COLUMN: error: MESSAGE" or "PATH:LINE: warning: MESSAGE"; false for any
// other line.
bool readEditorLine(std::string_view line, EditorPlace* place);

// What a uniform's declaration says of its values in a comment after it, on the same line:
//   uniform float rim;  // 0..4      a range, for a slider
//   uniform vec3 tint;  // colour    a colour ("color" too), for a colour editor
struct UniformHint {
    std::string name;
    bool ranged = false;
    float low = 0, high = 0;
    bool colour = false;
};
// The hints of every uniform declared in these texts (each declarator of a list gets the
// list's comment).
std::vector<UniformHint> uniformHints(const std::vector<std::string>& texts);

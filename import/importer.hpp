// The importer: the viewer's own executable started in import mode, which parses one model
// file under limits and sends its triangles, materials and textures to the viewer on
// standard output.
#pragma once

// The hidden first argument that starts import mode. The arguments after it are the
// address-space limit in bytes (0: none), the CPU-time limit in seconds (0: none) and the
// file (import/child.hpp).
constexpr const char* kImporterArgument = "--mirrowen-importer-child";

// Whether the command line asks for import mode. main's first question.
bool isImporterCall(int argc, char** argv);

// Import mode: sets its own limits, reads the file and writes the framed stream
// (import/frames.hpp) to standard output. Returns the exit status: 0 with a mesh sent, 1
// with a reason sent, 2 for a command line the viewer never makes.
int runImporter(int argc, char** argv);

// Importing a model file, or decoding an image file, in a child process under limits: the
// viewer's side.
#pragma once

#include "import/child_process.hpp"
#include "import/model_mesh.hpp"

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// What the importer may take: the values of the options --import-timeout SECONDS,
// --import-memory MIB and --import-cpu SECONDS and of the variables MIRROWEN_IMPORT_TIMEOUT,
// MIRROWEN_IMPORT_MEMORY and MIRROWEN_IMPORT_CPU. Its wall clock runs from the spawn to the
// exit status.
using ImportLimits = ChildLimits;

// The executable started in import mode; /proc/self/exe (the viewer itself) unless set.
// The tests, which are not the viewer, point it at the built mirrowen.
void setImporterExecutable(const std::string& path);

// A started importer: its process and the read end of its standard output.
struct ImporterChild {
    pid_t pid = -1;
    int output = -1;
    std::vector<int> lanes;        // the importer's lanes (import/frames.hpp), read ends
    std::int64_t deadlineNs = -1;  // CLOCK_MONOTONIC; negative for none
    ImportLimits limits;
    std::int64_t spawned = 0;
};

// Starts the importer on the file: posix_spawn, no shell, the file as one argument
// untouched; standard input and error /dev/null, standard output a pipe. False, with the
// reason, when it cannot be started.
bool startImporter(const std::string& file, const ImportLimits& limits, ImporterChild* child,
                   std::string* whyNot);

// Reads the child's output into *mesh, reaps it (killing it first when the timeout passes
// or its output is malformed) and checks the mesh. True with a mesh ready to draw;
// otherwise false with the reason in the user's words, the mesh left empty but for the
// files the importer said it read (ModelMesh::readFiles), which a save may mend. A texture
// that could not be loaded leaves the model standing: it has no image and says why
// (ModelTexture::whyNot), even when the importer died, hit a limit or ran out of time while
// it decoded that texture and those after it. The vertex and index arrays go into `storage`
// when given (see readImporterOutput).
bool finishImporter(ImporterChild* child, ModelMesh* mesh, std::string* whyNot,
                    MeshStorage* storage = nullptr);

// startImporter, then finishImporter.
bool importModel(const std::string& file, const ImportLimits& limits, ModelMesh* mesh,
                 std::string* whyNot);

// The same for one image file (--texture, or a model's texture saved anew): the image
// decoder, under the same limits. True with the image, its sides, channels, depth and bytes
// checked; otherwise false with the reason in the user's words (the importer's, as the
// limits are the import's), the image left empty.
bool startImageDecoder(const std::string& file, const ImportLimits& limits, ImporterChild* child,
                       std::string* whyNot);
bool finishImageDecoder(ImporterChild* child, DecodedImage* image, std::string* whyNot);
bool decodeImage(const std::string& file, const ImportLimits& limits, DecodedImage* image,
                 std::string* whyNot);

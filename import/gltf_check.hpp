// The ranges of a glTF file checked before assimp reads it: every buffer view inside its
// buffer and every accessor inside its buffer view.
#pragma once

#include <string>

// True when the file is no glTF (neither a binary .glb by its magic number nor JSON with an
// "asset", nor named .gltf), or when every range it declares lies where it must: each buffer
// view inside its buffer, each accessor (its sparse indices and values too) inside its
// buffer view, and a .glb's buffer inside its binary chunk. assimp checks less, and an
// offset near 2^64 overflows its check, so it reads outside its buffers. False otherwise,
// with the reason in the user's words ("its buffer view 0 lies outside its buffer").
// The JSON is read by rapidjson, as assimp reads it: a member named twice is the first one.
// *gltf, when given, says whether the file was found to be a glTF that can be read.
bool gltfRangesHold(const std::string& path, std::string* whyNot, bool* gltf = nullptr);

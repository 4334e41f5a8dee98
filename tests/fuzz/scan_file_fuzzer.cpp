// libFuzzer target: mutated PLY, STL and OBJ files through the importer's own reader and the
// geometry built from what it reads, in this process.
#include "fuzz/fuzz_targets.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzScanFile(data, size);
    return 0;
}

// libFuzzer target: arbitrary bytes as the importer's output, through the viewer's reader
// and checks.
#include "fuzz/fuzz_targets.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzImporterOutput(data, size);
    return 0;
}

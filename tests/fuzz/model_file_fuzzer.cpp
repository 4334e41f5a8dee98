// libFuzzer target: mutated model files through the real importer in a child process.
#include "fuzz/fuzz_targets.hpp"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    setUpModelFuzzing(MIRROWEN_BINARY);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzModelFile(data, size);
    return 0;
}

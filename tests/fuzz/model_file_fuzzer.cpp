// libFuzzer target: mutated model files through the real importer in a child process.
#include "fuzz/fuzz_targets.hpp"

#include <cstdlib>

// MIRROWEN_FUZZ_FINDINGS names the directory for inputs that crash the importer.
extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    const char* findings = std::getenv("MIRROWEN_FUZZ_FINDINGS");
    setUpModelFuzzing(MIRROWEN_BINARY, findings != nullptr ? findings : "");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzModelFile(data, size);
    return 0;
}

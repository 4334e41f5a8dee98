// libFuzzer target: mutated image files (PNG, JPEG, HDR and the rest) through the real image
// decoder in a child process.
#include "fuzz/fuzz_targets.hpp"

#include <cstdlib>

// MIRROWEN_FUZZ_FINDINGS names the directory for inputs that crash the decoder.
extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    const char* findings = std::getenv("MIRROWEN_FUZZ_FINDINGS");
    setUpModelFuzzing(MIRROWEN_BINARY, findings != nullptr ? findings : "");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzImageFile(data, size);
    return 0;
}

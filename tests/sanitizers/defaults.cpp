// Default options the sanitizer runtimes read at start-up, built into every program of a
// sanitizer build; settings in the environment still come after these and win.
#include <dlfcn.h>

extern "C" {

// The end-to-end tests preload the frame probe, which then comes before the runtime in
// the list of libraries; the runtime still interposes everything it needs.
const char* __asan_default_options() { return "detect_leaks=1:verify_asan_link_order=0"; }

const char* __ubsan_default_options() { return "print_stacktrace=1"; }
}

#ifdef MIRROWEN_GL_DRIVER
namespace {

// libGL loads Mesa's driver with the display and unloads it when the display closes, at
// exit. The driver keeps some of its allocations only in its own globals; once it is
// unmapped, LeakSanitizer no longer sees those roots and reports the blocks as leaked.
// Keeping the driver mapped to the end (RTLD_NODELETE) leaves every real leak reported.
__attribute__((constructor)) void keepTheDriverLoaded() {
    dlopen(MIRROWEN_GL_DRIVER, RTLD_LAZY | RTLD_NODELETE);
}

}  // namespace
#endif

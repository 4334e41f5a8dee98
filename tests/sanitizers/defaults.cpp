// Default options the sanitizer runtimes read at start-up, built into every program of a
// sanitizer build; settings in the environment still come after these and win.
#include <dlfcn.h>

#include <cstdlib>

extern "C" {

// The end-to-end tests preload the frame probe, which then comes before the runtime in
// the list of libraries; the runtime still interposes everything it needs.
const char* __asan_default_options() { return "detect_leaks=1:verify_asan_link_order=0"; }

const char* __ubsan_default_options() { return "print_stacktrace=1"; }
}

namespace {

// Mesa writes newly compiled shaders to its disk cache on a thread of its own. Still busy
// with them when the process exits, that thread crashes LeakSanitizer's stop-the-world
// check now and then ("Tracer caught signal 11"), failing a run that leaked nothing. The
// tests compile many sources the cache has never seen, so their builds here go without
// the cache; a setting in the environment still wins.
__attribute__((constructor)) void compileWithoutTheDiskCache() {
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
}

}  // namespace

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

// Default options the sanitizer runtimes read at start-up, built into every program of a
// sanitizer build; settings in the environment still come after these and win.
#include <dlfcn.h>
#include <sanitizer/common_interface_defs.h>
#include <sanitizer/lsan_interface.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

extern "C" {

// The end-to-end tests preload the frame probe, which then comes before the runtime in
// the list of libraries; the runtime still interposes everything it needs.
const char* __asan_default_options() { return "detect_leaks=1:verify_asan_link_order=0"; }

const char* __ubsan_default_options() { return "print_stacktrace=1"; }

// The leak check reads no thread-local storage: after a draw through EGL, the stop-the-world
// tracer reads that of Mesa's LLVM as garbage and crashes now and then on a loaded machine.
// Without it the check is the stricter one (a block only such storage points at counts as
// leaked), so nothing goes unseen; the one such block of the dynamic loader's own, its
// list of global objects, is known and not a leak of ours.
const char* __lsan_default_options() { return "use_tls=0:print_suppressions=0"; }

const char* __lsan_default_suppressions() { return "leak:add_to_global_resize\n"; }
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

namespace {

// LeakSanitizer's check stops every thread with ptrace from a tracer task of its own, and
// on a loaded machine that tracer now and then dies of a signal ("Tracer caught signal 11")
// in a program that leaked nothing found; the runtime then ends the program with status 1,
// and its own status is lost. So the check runs here, as the exit's last handler of the
// program's own, knowing that status: a leak ends the program with status 1 after the
// report, as at the runtime's own check (which is then skipped); a dead tracer leaves the
// program's status as it was, with the tracer's lines on stderr to say the check did not
// run. The tests read those lines (tests/support/x_session.cpp).
int exitStatus = 0;
volatile std::sig_atomic_t checking = 0;

void keepStatusIfTheTracerDies() {
    if (checking == 0) return;
    std::fflush(nullptr);
    _exit(exitStatus);
}

void checkLeaksAtExit(int status, void* /*unused*/) {
    exitStatus = status;
    checking = 1;
    const int leaked = __lsan_do_recoverable_leak_check();
    checking = 0;
    std::fflush(nullptr);
    _exit(leaked != 0 ? 1 : status);
}

// Before the program's other constructors, so that this handler comes after every static
// object's destructor at exit.
__attribute__((constructor(101))) void checkLeaksKnowingTheStatus() {
    __sanitizer_set_death_callback(keepStatusIfTheTracerDies);
    on_exit(checkLeaksAtExit, nullptr);
}

}  // namespace

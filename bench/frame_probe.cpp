// Preloaded into a GLFW program (LD_PRELOAD): at chosen buffer-swap counts it reports the
// time, the resident memory and the program's own heap allocations, and after the last one
// it sets the window's close flag so the program ends by its own path. It can also log every
// swap and key press, stand in for the monitor's refresh rate, and slow swaps down.
//
// MIRROWEN_PROBE_FRAMES: comma-separated swap counts, rising ("1,1000,100000").
// MIRROWEN_PROBE_OUT: file to which one line per count is appended:
//   frames=N t_ns=CLOCK_MONOTONIC rss_kb=VmRSS hwm_kb=VmHWM own_news=operator new calls
//   (-1 in a sanitizer build, which counts none)
// MIRROWEN_PROBE_LOG: file written until the window is destroyed, one line per event, times
// on CLOCK_MONOTONIC:
//   swap t_ns=T closed=C         T: once swapped; C: whether the close flag was already set
//   key t_ns=T in_wait=W         a press or repeat reached the key callback; W: inside
//                                glfwWaitEventsTimeout rather than glfwPollEvents
//   close t_ns=T in_wait=W       the close flag was first seen set, after polling or waiting
//   wait_after_close             glfwWaitEventsTimeout was called with the close flag set
// MIRROWEN_PROBE_REFRESH_HZ: the refresh rate glfwGetVideoMode reports, in place of the
// monitor's; a very high rate lifts a paced program's pace.
// MIRROWEN_PROBE_SWAP_DELAY_MS: milliseconds slept in every swap before the real one, as if
// each frame took that much longer to draw.
// MIRROWEN_PROBE_SLOW_SWAP: "N,MS": swap N (counted from 1) alone sleeps MS milliseconds
// more, one slow frame.
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "monotonic.hpp"

#include <dlfcn.h>
#include <link.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

namespace {

#ifdef MIRROWEN_PROBE_COUNT_NEWS
// The main program's mapped segments: an allocation whose caller lies in them is the
// program's own, not the driver's or a library's.
struct Range {
    std::uintptr_t begin, end;
};
Range mainSegments[16];
int mainSegmentCount = -1;

int noteMainSegments(dl_phdr_info* info, std::size_t /*size*/, void* /*data*/) {
    mainSegmentCount = 0;
    for (int i = 0; i < info->dlpi_phnum && mainSegmentCount < 16; ++i) {
        const ElfW(Phdr)& p = info->dlpi_phdr[i];
        if (p.p_type == PT_LOAD) {
            const std::uintptr_t begin = info->dlpi_addr + p.p_vaddr;
            mainSegments[mainSegmentCount++] = {begin, begin + p.p_memsz};
        }
    }
    return 1;  // the first object listed is the main program: stop there
}

bool inMainProgram(const void* address) {
    if (mainSegmentCount < 0) dl_iterate_phdr(noteMainSegments, nullptr);
    const auto a = reinterpret_cast<std::uintptr_t>(address);
    for (int i = 0; i < mainSegmentCount; ++i) {
        if (a >= mainSegments[i].begin && a < mainSegments[i].end) return true;
    }
    return false;
}

long ownNews = 0;
#else
// A sanitizer's runtime owns operator new and delete and frees only what its own new handed
// out, so a sanitizer build counts nothing.
constexpr long ownNews = -1;
#endif

template <typename Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// The event log: open from the first call the probe sees until the window is destroyed.
std::FILE* eventLog = nullptr;
bool eventLogTried = false;
GLFWwindow* loggedWindow = nullptr;
GLFWkeyfun programKeyCallback = nullptr;
bool inWait = false;
bool closeSeen = false;

std::FILE* eventLogFor(GLFWwindow* window) {
    if (!eventLogTried) {
        eventLogTried = true;
        const char* path = std::getenv("MIRROWEN_PROBE_LOG");
        if (path != nullptr) eventLog = std::fopen(path, "w");
    }
    if (window != nullptr) loggedWindow = window;
    return eventLog;
}

bool closeFlag() {
    return loggedWindow != nullptr && glfwWindowShouldClose(loggedWindow) == GLFW_TRUE;
}

// After events were handled: the first time the close flag is found set.
void noteClose() {
    if (eventLog == nullptr || closeSeen || !closeFlag()) return;
    closeSeen = true;
    std::fprintf(eventLog, "close t_ns=%lld in_wait=%d\n", monotonicNs(), inWait ? 1 : 0);
}

void loggingKeyCallback(GLFWwindow* window, int key, int scancode, int action, int mods) {
    if (eventLog != nullptr && action != GLFW_RELEASE) {
        std::fprintf(eventLog, "key t_ns=%lld in_wait=%d\n", monotonicNs(), inWait ? 1 : 0);
    }
    if (programKeyCallback != nullptr) programKeyCallback(window, key, scancode, action, mods);
}

long statusKb(const char* field) {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return -1;
    char line[256];
    long kb = -1;
    const std::size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, field, n) == 0) kb = std::atol(line + n);
    }
    std::fclose(status);
    return kb;
}

std::vector<long> reportFrames() {
    std::vector<long> frames;
    const char* list = std::getenv("MIRROWEN_PROBE_FRAMES");
    for (const char* p = list; p != nullptr && *p != '\0';) {
        char* end = nullptr;
        frames.push_back(std::strtol(p, &end, 10));
        p = (*end == ',') ? end + 1 : nullptr;
    }
    return frames;
}

// A setting's whole number, 0 when it is not set.
long numberSetting(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::strtol(value, nullptr, 10) : 0;
}

// MIRROWEN_PROBE_SLOW_SWAP read: which swap, and its extra milliseconds (0 when not set).
struct SlowSwap {
    long swap = 0;
    long ms = 0;
};
SlowSwap slowSwapSetting() {
    SlowSwap slow;
    const char* value = std::getenv("MIRROWEN_PROBE_SLOW_SWAP");
    if (value == nullptr) return slow;
    char* end = nullptr;
    slow.swap = std::strtol(value, &end, 10);
    if (*end == ',') slow.ms = std::strtol(end + 1, nullptr, 10);
    return slow;
}

}  // namespace

#ifdef MIRROWEN_PROBE_COUNT_NEWS
void* operator new(std::size_t size) {
    if (inMainProgram(__builtin_return_address(0))) ++ownNews;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
#endif

extern "C" void glfwSwapBuffers(GLFWwindow* window) {
    static const auto realSwap = next<void (*)(GLFWwindow*)>("glfwSwapBuffers");
    static const std::vector<long> frames = reportFrames();
    static const long delayMs = numberSetting("MIRROWEN_PROBE_SWAP_DELAY_MS");
    static const SlowSwap slow = slowSwapSetting();
    static std::size_t nextReport = 0;
    static long swapped = 0;

    std::FILE* events = eventLogFor(window);
    const bool closed = closeFlag();
    const long sleepMs = delayMs + (swapped + 1 == slow.swap ? slow.ms : 0);
    if (sleepMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs));
    realSwap(window);
    ++swapped;
    if (events != nullptr) {
        std::fprintf(events, "swap t_ns=%lld closed=%d\n", monotonicNs(), closed ? 1 : 0);
    }
    if (nextReport >= frames.size() || swapped != frames[nextReport]) return;
    const long long ns = monotonicNs();
    const char* path = std::getenv("MIRROWEN_PROBE_OUT");
    if (std::FILE* out = path != nullptr ? std::fopen(path, "a") : nullptr) {
        std::fprintf(out, "frames=%ld t_ns=%lld rss_kb=%ld hwm_kb=%ld own_news=%ld\n", swapped, ns,
                     statusKb("VmRSS:"), statusKb("VmHWM:"), ownNews);
        std::fclose(out);
    }
    if (++nextReport == frames.size()) glfwSetWindowShouldClose(window, GLFW_TRUE);
}

extern "C" void glfwPollEvents() {
    static const auto realPoll = next<void (*)()>("glfwPollEvents");
    realPoll();
    noteClose();
}

extern "C" void glfwWaitEventsTimeout(double timeout) {
    static const auto realWait = next<void (*)(double)>("glfwWaitEventsTimeout");
    if (eventLog != nullptr && closeFlag()) std::fprintf(eventLog, "wait_after_close\n");
    inWait = true;
    realWait(timeout);
    noteClose();
    inWait = false;
}

extern "C" GLFWkeyfun glfwSetKeyCallback(GLFWwindow* window, GLFWkeyfun callback) {
    static const auto realSet = next<GLFWkeyfun (*)(GLFWwindow*, GLFWkeyfun)>("glfwSetKeyCallback");
    eventLogFor(window);
    const GLFWkeyfun previous = programKeyCallback;
    programKeyCallback = callback;
    realSet(window, callback != nullptr ? loggingKeyCallback : nullptr);
    return previous;
}

extern "C" const GLFWvidmode* glfwGetVideoMode(GLFWmonitor* monitor) {
    static const auto realGet = next<const GLFWvidmode* (*)(GLFWmonitor*)>("glfwGetVideoMode");
    static GLFWvidmode standIn;
    const GLFWvidmode* mode = realGet(monitor);
    const char* hz = std::getenv("MIRROWEN_PROBE_REFRESH_HZ");
    if (mode == nullptr || hz == nullptr) return mode;
    standIn = *mode;
    standIn.refreshRate = std::atoi(hz);
    return &standIn;
}

extern "C" void glfwDestroyWindow(GLFWwindow* window) {
    static const auto realDestroy = next<void (*)(GLFWwindow*)>("glfwDestroyWindow");
    if (eventLog != nullptr && window == loggedWindow) {
        std::fclose(eventLog);
        eventLog = nullptr;
        loggedWindow = nullptr;
    }
    realDestroy(window);
}

// Preloaded into a GLFW program (LD_PRELOAD): at chosen buffer-swap counts it reports the
// time, the resident memory and the program's own heap allocations, and after the last one
// it sets the window's close flag so the program ends by its own path.
//
// MIRROWEN_PROBE_FRAMES: comma-separated swap counts, rising ("1,1000,100000").
// MIRROWEN_PROBE_OUT: file to which one line per count is appended:
//   frames=N t_ns=CLOCK_MONOTONIC rss_kb=VmRSS hwm_kb=VmHWM own_news=operator new calls
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <dlfcn.h>
#include <link.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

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

}  // namespace

void* operator new(std::size_t size) {
    if (inMainProgram(__builtin_return_address(0))) ++ownNews;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

extern "C" void glfwSwapBuffers(GLFWwindow* window) {
    using Swap = void (*)(GLFWwindow*);
    static const Swap realSwap = reinterpret_cast<Swap>(dlsym(RTLD_NEXT, "glfwSwapBuffers"));
    static const std::vector<long> frames = reportFrames();
    static std::size_t next = 0;
    static long swapped = 0;

    realSwap(window);
    ++swapped;
    if (next >= frames.size() || swapped != frames[next]) return;
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long ns = static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
    const char* path = std::getenv("MIRROWEN_PROBE_OUT");
    if (std::FILE* out = path != nullptr ? std::fopen(path, "a") : nullptr) {
        std::fprintf(out, "frames=%ld t_ns=%lld rss_kb=%ld hwm_kb=%ld own_news=%ld\n", swapped, ns,
                     statusKb("VmRSS:"), statusKb("VmHWM:"), ownNews);
        std::fclose(out);
    }
    if (++next == frames.size()) glfwSetWindowShouldClose(window, GLFW_TRUE);
}

// Chunks of work on the machine's cores: a shared counter hands out the next chunk.
#include "import/parallel.hpp"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <vector>

namespace {

// The calling thread counts towards this, so one call starts at most 15 helpers.
constexpr std::size_t kMostThreads = 16;

// Lives on forEachChunk's stack and is reached by its threads through a bare pointer, so it must
// outlast them. Only next changes once they run.
struct Shared {
    std::atomic<std::size_t> next{0};
    std::size_t chunks = 0;
    const std::function<void(std::size_t)>* work = nullptr;
};

void drain(Shared* shared) {
    // The atomic increment gives each chunk number to one thread. A thread stops at the first
    // number past the end.
    for (std::size_t chunk = shared->next++; chunk < shared->chunks; chunk = shared->next++) {
        (*shared->work)(chunk);
    }
}

void* runThread(void* shared) {
    drain(static_cast<Shared*>(shared));
    return nullptr;
}

// The cores this process may run on (taskset's, a container's), else those online.
std::size_t coreCount() {
    static const std::size_t cores = [] {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
            return static_cast<std::size_t>(CPU_COUNT(&allowed));
        const long online = sysconf(_SC_NPROCESSORS_ONLN);
        return online > 0 ? static_cast<std::size_t>(online) : std::size_t{1};
    }();
    return cores;
}

}  // namespace

void forEachChunk(std::size_t chunks, const std::function<void(std::size_t)>& work) {
    Shared shared;
    shared.chunks = chunks;
    shared.work = &work;
    // The calling thread works too, hence one less: 8 cores and 3 chunks give 2 helpers. For no
    // chunks nothing is subtracted, since 0 - 1 would wrap.
    const std::size_t helpers = std::min({coreCount(), kMostThreads, chunks}) - (chunks > 0);
    std::vector<pthread_t> threads;
    threads.reserve(helpers);
    for (std::size_t i = 0; i < helpers; ++i) {
        pthread_t thread{};
        if (pthread_create(&thread, nullptr, runThread, &shared) != 0) break;
        threads.push_back(thread);
    }
    drain(&shared);
    // Helpers may still be inside their last chunk here, and both shared and work must stay alive
    // until they finish.
    for (const pthread_t thread : threads) pthread_join(thread, nullptr);
}

void forEachRange(std::size_t items, std::size_t chunkSize,
                  const std::function<void(std::size_t, std::size_t)>& work) {
    forEachChunk(chunkCount(items, chunkSize), [&](std::size_t chunk) {
        const std::size_t first = chunk * chunkSize;
        work(first, std::min(items, first + chunkSize));
    });
}

int startSignalFreeThread(pthread_t* thread, void* (*run)(void*), void* argument) {
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    const int failed = pthread_create(thread, nullptr, run, argument);
    // Restored whether or not the thread started; the new thread keeps the full mask it inherited.
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return failed;
}

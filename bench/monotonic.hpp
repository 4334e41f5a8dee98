// The time base the frame probe stamps with and the benchmarks compare against.
#pragma once

#include <time.h>

// CLOCK_MONOTONIC in nanoseconds: the same in every process on the machine.
inline long long monotonicNs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

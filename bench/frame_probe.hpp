// What the programs that preload the frame probe (frame_probe.cpp) share: a setting, and
// its event log (MIRROWEN_PROBE_LOG) read back.
#pragma once

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

// A refresh rate for the probe to report in place of the monitor's: an interval of 1 µs,
// shorter than any frame, so a paced program never waits, as if unpaced.
constexpr const char* kUnpaced = "MIRROWEN_PROBE_REFRESH_HZ=1000000";

// Times are CLOCK_MONOTONIC nanoseconds, in the order they were logged.
struct ProbeLog {
    std::vector<long long> swapNs;
    std::vector<long long> keyNs;  // presses and repeats that reached the key callback
    int keysInWait = 0;            // of those, handled inside glfwWaitEventsTimeout
    int swapsAfterClose = 0;       // swaps made with the close flag already set
    int waitsAfterClose = 0;       // waits begun with the close flag already set
    long long closeNs = -1;        // when the close flag was first seen set; -1 if never
    bool closedInWait = false;
};

// Empty when the file cannot be read.
inline ProbeLog readProbeLog(const std::string& path) {
    ProbeLog log;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        long long ns = 0;
        int flag = 0;
        if (std::sscanf(line.c_str(), "swap t_ns=%lld closed=%d", &ns, &flag) == 2) {
            log.swapNs.push_back(ns);
            log.swapsAfterClose += flag;
        } else if (std::sscanf(line.c_str(), "key t_ns=%lld in_wait=%d", &ns, &flag) == 2) {
            log.keyNs.push_back(ns);
            log.keysInWait += flag;
        } else if (std::sscanf(line.c_str(), "close t_ns=%lld in_wait=%d", &ns, &flag) == 2) {
            log.closeNs = ns;
            log.closedInWait = flag != 0;
        } else if (line == "wait_after_close") {
            ++log.waitsAfterClose;
        }
    }
    return log;
}

// How many of the times lie in [from, to).
inline long countBetween(const std::vector<long long>& times, long long from, long long to) {
    return std::count_if(times.begin(), times.end(),
                         [&](long long t) { return t >= from && t < to; });
}

// The first time after `t`, or -1.
inline long long firstAfter(const std::vector<long long>& times, long long t) {
    const auto found = std::upper_bound(times.begin(), times.end(), t);
    return found != times.end() ? *found : -1;
}

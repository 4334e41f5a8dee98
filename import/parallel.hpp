// Work spread over the machine's cores in chunks of a fixed size, so that what comes out
// never depends on how many threads there were: each chunk's result has its own place, and
// the results are combined in the chunks' order.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <functional>

// The number of chunks of `chunkSize` items that `items` items make (the last may be short).
inline std::size_t chunkCount(std::size_t items, std::size_t chunkSize) {
    return (items + chunkSize - 1) / chunkSize;
}

// Calls work(chunk) once for every chunk from 0 to chunks - 1, on as many threads as the
// process may use cores (at most 16), the calling thread among them, and returns when all are
// done. Where no thread can be started, the calling thread does them all.
void forEachChunk(std::size_t chunks, const std::function<void(std::size_t)>& work);

// forEachChunk over the items 0 .. items - 1 in chunks of chunkSize: work(first, end).
void forEachRange(std::size_t items, std::size_t chunkSize,
                  const std::function<void(std::size_t, std::size_t)>& work);

// pthread_create for a thread that takes no signal meant for the process, which then goes
// to a thread that expects it (the frame loop's, a child's reap): the calling thread's mask
// is all signals while the thread starts, and its own again after. pthread_create's result.
int startSignalFreeThread(pthread_t* thread, void* (*run)(void*), void* argument);

// An import that runs while the frame loop goes on: a started child's output read, checked
// and the child reaped on a thread of its own; ended at once (the child killed, then
// reaped) when a newer save takes its place or the viewer closes.
#pragma once

#include "import/import.hpp"

#include <pthread.h>

#include <atomic>
#include <functional>

class BackgroundImport {
public:
    BackgroundImport() = default;
    ~BackgroundImport() { cancel(); }
    BackgroundImport(const BackgroundImport&) = delete;
    BackgroundImport& operator=(const BackgroundImport&) = delete;

    // Runs finish(child) on a thread of its own, which takes no signal meant for the
    // process: the call that reads a started importer's or image decoder's output and reaps
    // it (finishImporter, finishImageDecoder). `wake`, which must be safe on any thread, is
    // called from there once finish has returned. Where no thread can be started, finish
    // runs here and now. An import still running is cancelled first.
    void start(const ImporterChild& child, std::function<void(ImporterChild*)> finish,
               void (*wake)());

    // Started and not yet waited for.
    bool running() const { return running_; }
    // finish has returned, so that wait() returns at once.
    bool finished() const { return finished_.load(std::memory_order_acquire); }
    // Waits for finish to return; then nothing runs.
    void wait();
    // Kills the child, so that finish reaps it and returns at once, and waits for that.
    void cancel();

private:
    static void* run(void* self);

    ImporterChild child_;
    // The child as a process descriptor, which a signal can reach only while it is not yet
    // reaped: its process id might be another's by the time finish has reaped it. -1 where
    // the system has none; then a cancelled import runs to its end.
    int childFd_ = -1;
    std::function<void(ImporterChild*)> finish_;
    void (*wake_)() = nullptr;
    pthread_t thread_{};
    bool threaded_ = false;
    bool running_ = false;
    std::atomic<bool> finished_{false};
};

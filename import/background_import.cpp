// An import's reading on a thread of its own, cancelled by killing its child.
#include "import/background_import.hpp"

#include "import/child_process.hpp"
#include "import/parallel.hpp"

#include <unistd.h>

// Hands finish to a thread and keeps a descriptor of the child, so that cancel can kill it and
// then join through wait. Only finished_ is shared atomically; the other state belongs to the
// owner's thread.
void BackgroundImport::start(const ImporterChild& child, std::function<void(ImporterChild*)> finish,
                             void (*wake)()) {
    cancel();
    child_ = child;
    finish_ = std::move(finish);
    wake_ = wake;
    // Opened before the thread starts, as finish may reap the child.
    childFd_ = child.pid > 0 ? openProcess(child.pid) : -1;
    finished_.store(false, std::memory_order_release);
    running_ = true;
    threaded_ = startSignalFreeThread(&thread_, run, this) == 0;
    // Here wake is called before start returns, and running_ stays true until wait.
    if (!threaded_) run(this);
}

void* BackgroundImport::run(void* self) {
    auto* import = static_cast<BackgroundImport*>(self);
    import->finish_(&import->child_);
    import->finished_.store(true, std::memory_order_release);
    if (import->wake_ != nullptr) import->wake_();
    return nullptr;
}

void BackgroundImport::wait() {
    if (!running_) return;
    // Needed even once finished() is true, to release the thread.
    if (threaded_) pthread_join(thread_, nullptr);
    threaded_ = false;
    running_ = false;
    if (childFd_ >= 0) close(childFd_);
    childFd_ = -1;
}

void BackgroundImport::cancel() {
    if (!running_) return;
    if (!finished() && childFd_ >= 0) killProcess(childFd_);
    wait();
}

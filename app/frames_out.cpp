// --frames: the sequence's clock, its file names, and the loop that draws frames while worker
// threads encode them.
#include "app/frames_out.hpp"

#include "app/app.hpp"
#include "app/picture_file.hpp"
#include "report/messages.hpp"
#include "view/camera.hpp"

#include <pthread.h>
#include <csignal>

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace {

// The most frames drawn and not yet encoded, for each encoder: enough to keep them busy
// while the frame loop draws, few enough that a long sequence of large frames does not
// pile up in memory.
constexpr std::size_t kFramesPerEncoder = 2;
// The most encoders: past these the draw, not the encoding, sets the pace.
constexpr unsigned kMaxEncoders = 8;

// A frame on its way: its pixels, then its PNG bytes, or why it could not be encoded.
struct Frame {
    int number = 0;
    std::vector<unsigned char> pixels;
    std::string png;
    std::string why;
    bool encoded = false;
};

// Worker threads that encode the frames they are given. Only the frame loop's thread gives
// and takes frames. The ending signals (SIGINT, SIGTERM, SIGHUP) are blocked in the
// workers, so that they reach that thread, which guards the temporary files it writes
// (app/picture_file.cpp) and blocks them itself while it makes or removes one.
class Encoders {
public:
    Encoders(unsigned count, int width, int height) : width_(width), height_(height) {
        sigset_t ending, before;
        sigemptyset(&ending);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&ending, signal);
        pthread_sigmask(SIG_BLOCK, &ending, &before);  // the workers inherit the mask
        for (unsigned i = 0; i < count; ++i) workers_.emplace_back([this] { work(); });
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }
    ~Encoders() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        for (std::thread& worker : workers_) worker.join();
    }
    Encoders(const Encoders&) = delete;
    Encoders& operator=(const Encoders&) = delete;

    // Frames given and not yet taken back.
    std::size_t pending() const { return pending_; }

    void give(Frame frame) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            waiting_.push_back(std::move(frame));
            ++pending_;
        }
        changed_.notify_all();
    }

    // An encoded frame, waiting for one when `wait` says so; false when none is there (or,
    // waiting, none is pending).
    bool take(Frame* frame, bool wait) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (wait) changed_.wait(lock, [this] { return !done_.empty() || pending_ == 0; });
        if (done_.empty()) return false;
        *frame = std::move(done_.front());
        done_.pop_front();
        --pending_;
        return true;
    }

private:
    void work() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
            if (stopping_) return;
            Frame frame = std::move(waiting_.front());
            waiting_.pop_front();
            lock.unlock();
            frame.encoded = encodePng(frame.pixels, width_, height_, &frame.png, &frame.why);
            frame.pixels = {};
            lock.lock();
            done_.push_back(std::move(frame));
            changed_.notify_all();
        }
    }

    const int width_, height_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Frame> waiting_, done_;
    std::size_t pending_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

// Writes an encoded frame; false, having said why, when it cannot be.
bool writeFrame(const FramePattern& pattern, const Frame& frame) {
    const std::string path = framePath(pattern, frame.number);
    std::string why = frame.why;
    if (frame.encoded && writeEncodedPngFile(path, frame.png, &why)) return true;
    say("%s: cannot be written (%s)", path.c_str(), why.c_str());
    return false;
}

// Appends text to a pattern part, each "%%" as "%"; false at a lone "%".
bool addLiteral(std::string_view text, std::string* part) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%') {
            if (i + 1 >= text.size() || text[i + 1] != '%') return false;
            ++i;
        }
        *part += text[i];
    }
    return true;
}

// At most two decimal digits from `at`; where they end.
std::size_t skipDigits(std::string_view text, std::size_t at) {
    const std::size_t start = at;
    while (at < text.size() && at - start < 2 && text[at] >= '0' && text[at] <= '9') ++at;
    return at;
}

}  // namespace

bool parseFramePattern(std::string_view text, FramePattern* pattern) {
    // The conversion: the first "%" that is not part of a "%%".
    std::size_t at = 0;
    while (at < text.size() && !(text[at] == '%' && text.substr(at, 2) != "%%")) {
        at += text.substr(at, 2) == "%%" ? 2 : 1;
    }
    if (at >= text.size()) return false;
    std::size_t end = at + 1;
    while (end < text.size() && std::string_view("-+ 0").find(text[end]) != std::string_view::npos)
        ++end;
    end = skipDigits(text, end);
    if (end < text.size() && text[end] == '.') end = skipDigits(text, end + 1);
    if (end >= text.size() || std::string_view("diu").find(text[end]) == std::string_view::npos) {
        return false;
    }
    ++end;
    FramePattern parsed;
    parsed.conversion = text.substr(at, end - at);
    if (!addLiteral(text.substr(0, at), &parsed.before) ||
        !addLiteral(text.substr(end), &parsed.after)) {
        return false;
    }
    *pattern = std::move(parsed);
    return true;
}

std::string framePath(const FramePattern& pattern, int frame) {
    // The conversion is one that parseFramePattern let through: an int's, at most 99 wide.
    char number[128];
    if (pattern.conversion.back() == 'u') {
        std::snprintf(number, sizeof number, pattern.conversion.c_str(),
                      static_cast<unsigned>(frame));
    } else {
        std::snprintf(number, sizeof number, pattern.conversion.c_str(), frame);
    }
    return pattern.before + number + pattern.after;
}

ClockReading sequenceFrameClock(float start, double fps, int frame) {
    const double seconds = static_cast<double>(start) + static_cast<double>(frame) / fps;
    char text[64];
    const char* end = std::to_chars(text, text + sizeof text, seconds).ptr;
    float time = static_cast<float>(seconds);  // kept where the text is past a float's range
    std::from_chars(text, end, time);
    return {time, frame, 1.0 / fps};
}

std::vector<unsigned char> renderSequenceFrame(const ClockReading& reading) {
    holdClock(reading);
    renderFrame();
    return readFramePixels(windowWidth, windowHeight);
}

bool writeFrameSequence(const FramePattern* pattern, int count, float start, double fps,
                        const FrameCheck& check) {
    const unsigned cores = std::max(std::thread::hardware_concurrency(), 2u);
    const unsigned encoders =
        pattern == nullptr
            ? 0
            : std::min({cores - 1, kMaxEncoders, static_cast<unsigned>(std::max(count, 1))});
    const std::size_t most = encoders * kFramesPerEncoder;
    Encoders pool(encoders, windowWidth, windowHeight);
    Frame done;
    for (int k = 0; k < count; ++k) {
        Frame frame;
        frame.number = k;
        frame.pixels = renderSequenceFrame(sequenceFrameClock(start, fps, k));
        if (check && !check(k, frame.pixels)) return false;
        if (pattern == nullptr) continue;
        // Whatever is encoded is written while the next frames wait their turn.
        while (pool.take(&done, pool.pending() >= most)) {
            if (!writeFrame(*pattern, done)) return false;
        }
        pool.give(std::move(frame));
    }
    while (pool.take(&done, true)) {
        if (!writeFrame(*pattern, done)) return false;
    }
    return true;
}

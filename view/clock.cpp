// The clock the shaders read: time since the first frame, frames counted, the pause and its steps.
#include "view/clock.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

// The steady clock, not GLFW's, whose time starts again whenever GLFW is initialised again.
using Clock = std::chrono::steady_clock;

bool held = false;
ClockReading heldReading;

// While running: when time 0 was, and the frame number the next frame gets. Unset until
// the first frame, and again after a restart.
bool started = false;
Clock::time_point origin;
int nextFrame = 0;

// While paused: what every frame reads.
bool paused = false;
ClockReading pausedAt;

// The last frame's reading, for its time_delta; none before the first frame (or since a
// restart).
bool drawnOnce = false;
ClockReading last;

// Seconds; the refresh interval assumed until pacing tells the real one.
double step = 1.0 / 60;

}  // namespace

void holdClock(const ClockReading& reading) {
    held = true;
    heldReading = reading;
}

void holdTime(double seconds) {
    held = !std::isnan(seconds);
    heldReading = {held ? seconds : 0.0, 0, 0.0};
}

void setClockStep(double seconds) { step = seconds; }

bool clockRuns() { return !held && !paused; }

void pauseOrResumeClock() {
    if (held) return;
    if (!paused) {
        paused = true;
        pausedAt = drawnOnce ? last : ClockReading();
        pausedAt.delta = 0;
        return;
    }
    paused = false;
    // From where it stood: the next frame's time goes on from the paused one.
    origin = Clock::now() - std::chrono::duration_cast<Clock::duration>(
                                std::chrono::duration<double>(pausedAt.time));
    started = true;
    nextFrame = pausedAt.frame + (drawnOnce ? 1 : 0);
}

bool stepClock(int frames) {
    if (held || !paused || pausedAt.frame + frames < 0) return false;
    pausedAt.frame += frames;
    pausedAt.time = std::max(0.0, pausedAt.time + frames * step);
    return true;
}

bool restartClock() {
    if (held) return false;
    started = false;
    nextFrame = 0;
    drawnOnce = false;
    pausedAt = ClockReading();
    return true;
}

ClockReading nextClockReading() {
    if (held) return heldReading;
    ClockReading reading;
    if (paused) {
        reading = pausedAt;
    } else {
        const Clock::time_point now = Clock::now();
        if (!started) {
            started = true;
            origin = now;
        }
        reading.time = std::chrono::duration<double>(now - origin).count();
        reading.frame = nextFrame++;
    }
    reading.delta = drawnOnce ? reading.time - last.time : 0.0;
    drawnOnce = true;
    last = reading;
    return reading;
}

// The shaders' clock: the "time", "frame" and "time_delta" of each frame drawn, paused and
// stepped from the keys, restarted, or held by --time.
#pragma once

// What the clock reads for one frame.
struct ClockReading {
    double time = 0;   // seconds since the first frame, on a monotonic clock
    int frame = 0;     // frames drawn since the first, which is 0
    double delta = 0;  // seconds between this frame's time and the last one's; 0 in the first
};

// --time and --frames: every frame reads `reading`, and the keys leave the clock alone.
void holdClock(const ClockReading& reading);
// --time SECONDS: that time, frame 0, delta 0. NaN lets the clock run again.
void holdTime(double seconds);

// What one step of "." and "," moves the time by: the refresh interval. Seconds.
void setClockStep(double seconds);

// Whether the clock runs: not held, and not paused. Only then does a program that reads
// it change from frame to frame.
bool clockRuns();

// Space: pauses the clock at the last frame drawn, whose time and frame every frame then
// reads (and time_delta 0), or resumes it from there. Nothing while the clock is held.
void pauseOrResumeClock();

// "." and ",": while paused, `frames` steps forward (or back, for a negative count), the
// time moving by that many steps and the frame by that many; never back past frame 0 or
// time 0. False when nothing changed (running, held, or at the start).
bool stepClock(int frames);

// Backspace: the clock starts again at time 0 and frame 0, as at the first frame; paused,
// it stays paused there. False when the clock is held.
bool restartClock();

// The reading of the frame about to be drawn; once for each frame, which it counts.
ClockReading nextClockReading();

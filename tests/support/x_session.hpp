// A private Xvfb and the real viewer binary running on it, watched and driven through Xlib.
#pragma once

#include "support/picture.hpp"

#include <X11/Xlib.h>

#include <sys/types.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// An Xvfb of its own for one test, on a display number the server picks itself, with a
// client connection for the test. Its screen is kScreenWidth x kScreenHeight, room for the
// widest window the tests make: the server reads back only what lies on the screen.
// Stopped when it goes out of scope, and killed when the test process ends otherwise.
constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1200;

class PrivateXServer {
public:
    PrivateXServer();
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    bool running() const { return display_ != nullptr; }
    const std::string& name() const { return name_; }  // ":N"
    Display* display() const { return display_; }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    std::string name_;
    Display* display_ = nullptr;
};

// Takes out of `errors` what a sanitizer build's leak check writes when its tracer dies
// (tests/sanitizers/defaults.cpp): the tracer's line and the runtime's lines after it; true
// if it was there. The program's own status and messages stand; its leak check did not run.
bool takeOutADeadLeakCheck(std::string& errors);

// A child process with its standard output and error captured. Its arguments are `args`
// after the binary's name; its environment is the test's own without DISPLAY, plus `env`
// ("NAME=value" entries); it runs in `workDir`, or the test's own directory when that is
// empty. Killed if still running when it goes out of scope.
class ChildProcess {
public:
    ChildProcess(const std::string& binary, const std::vector<std::string>& env)
        : ChildProcess(binary, {}, env) {}
    ChildProcess(const std::string& binary, const std::vector<std::string>& args,
                 const std::vector<std::string>& env, const std::string& workDir = "");
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Waits until the child has written something to standard output.
    bool waitForOutput(int timeoutMs);
    // Waits until the child's standard error holds `text` at least `times` times.
    bool waitForErrors(const std::string& text, int times, int timeoutMs);
    // SIGSTOP and SIGCONT, to look at the X server while the child cannot change it.
    void pause();
    void resume();
    // The exit status, or nothing if it did not exit normally within the time.
    std::optional<int> waitForExit(int timeoutMs);
    // The signal that ended it, once waitForExit has seen it end; 0 for an exit.
    int endSignal() const { return exited_ && WIFSIGNALED(status_) ? WTERMSIG(status_) : 0; }

    const std::string& output() const { return out_; }
    const std::string& errors() const { return err_; }
    pid_t pid() const { return pid_; }

private:
    // Moves whatever the pipes hold into out_ and err_, waiting at most timeoutMs for data.
    void drain(int timeoutMs);

    pid_t pid_ = -1;
    bool exited_ = false;
    int status_ = 0;  // as waitpid gave it, once exited_
    int outFd_ = -1, errFd_ = -1;
    std::string out_, err_;
};

// A fresh viewer on a private X server of its own, with its window once it is there (0 if
// it never came). `args`, `env` and `workDir` are as for ChildProcess.
struct ViewerSession {
    explicit ViewerSession(const std::string& binary, const std::vector<std::string>& env = {})
        : ViewerSession(binary, {}, env) {}
    ViewerSession(const std::string& binary, const std::vector<std::string>& args,
                  const std::vector<std::string>& env, const std::string& workDir = "");

    PrivateXServer x;
    ChildProcess viewer;
    Window window = 0;
};

// The viewable top-level window with this title, or 0. With no window manager running, the
// viewer's window is a direct child of the root.
Window findWindow(Display* display, const char* title);
Window waitForWindow(Display* display, const char* title, int timeoutMs);
Picture capture(Display* display, Window window);
// Captures until `done` holds for a picture or the time is up; returns the last capture.
template <typename Done>
Picture captureWhen(Display* display, Window window, int timeoutMs, Done done);
// What the window's close control does: a WM_DELETE_WINDOW client message.
void requestClose(Display* display, Window window);

// Real key events through the XTest extension, to whichever window has the focus (with no
// window manager, the viewer's from its creation). Each tap is a press and a release;
// `held` keys are pressed before the first tap and released after the last.
void tapKey(Display* display, KeySym key, int times = 1, const std::vector<KeySym>& held = {});

// A key pressed, held `ms` milliseconds and released: the server repeats it meanwhile, as
// it repeats a held key (after 660 ms, then 25 times a second).
void holdKey(Display* display, KeySym key, int ms);

// Real pointer events through the XTest extension. A tap of a button is a press and a
// release: for buttons 4 and 5, one wheel notch towards the screen or away from it.
void tapButton(Display* display, unsigned button, int times = 1);
// A left-button drag in `window`, from (x, y) in its coordinates by (dx, dy), in `steps`
// equal motions. The viewer reads the pointer's place when it takes the press, so the
// motions wait until it has; false if it did not within a few seconds.
bool dragPointer(Display* display, Window window, int x, int y, int dx, int dy, int steps);

// Asks the server to resize the window, as dragging its border would.
void resizeWindow(Display* display, Window window, int width, int height);

// Milliseconds slept between two looks at the server or a child.
constexpr int kPollMs = 20;
void sleepMs(int ms);

// A point in time some milliseconds from its construction.
class Deadline {
public:
    explicit Deadline(int ms);
    bool passed() const;

private:
    std::chrono::steady_clock::time_point end_;
};

template <typename Done>
Picture captureWhen(Display* display, Window window, int timeoutMs, Done done) {
    const Deadline deadline(timeoutMs);
    Picture picture = capture(display, window);
    while (!done(picture) && !deadline.passed()) {
        sleepMs(kPollMs);
        picture = capture(display, window);
    }
    return picture;
}

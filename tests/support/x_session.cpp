// Starting Xvfb and the viewer as child processes, and the Xlib calls the tests look through.
#include "support/x_session.hpp"

#include "support/files.hpp"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

// POSIX has the program declare environ itself; glibc declares it too, under _GNU_SOURCE.
extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace {

constexpr int kXvfbStartMs = 10000;

// fork + exec with the given argument vector and environment; the child's standard
// streams go to the given descriptors (-1 leaves one as it is), and it runs in `workDir`
// when that is not empty.
pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, int stdoutFd,
            int stderrFd, int keepFd = -1, const std::string& workDir = "") {
    std::vector<char*> argv, envp;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // Killed when the test process ends, however it ends (a crash, Xlib's exit on an
        // error, CTest's kill at a timeout), so that no X server or viewer outlives it. The
        // signal comes when the forking thread ends: the tests start children from their
        // main thread only. A parent gone before the request would never send it.
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(127);
        if (stdoutFd >= 0) dup2(stdoutFd, STDOUT_FILENO);
        if (stderrFd >= 0) dup2(stderrFd, STDERR_FILENO);
        // Close every inherited descriptor but the standard ones and the one asked for.
        for (int fd = 3; fd < 1024; ++fd) {
            if (fd != keepFd) close(fd);
        }
        if (!workDir.empty() && chdir(workDir.c_str()) != 0) _exit(127);
        execvpe(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    return pid;
}

std::vector<std::string> environmentWithout(const char* name) {
    const std::size_t n = std::strlen(name);
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::strncmp(*e, name, n) != 0 || (*e)[n] != '=') env.emplace_back(*e);
    }
    return env;
}

void stop(pid_t pid) {
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

// Bit position of the lowest set bit of a colour mask.
int shiftOf(unsigned long mask) {
    int shift = 0;
    while (mask != 0 && (mask & 1) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

}  // namespace

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

Deadline::Deadline(int ms)
    : end_(std::chrono::steady_clock::now() + std::chrono::milliseconds(ms)) {}
bool Deadline::passed() const { return std::chrono::steady_clock::now() >= end_; }

PrivateXServer::PrivateXServer() {
    // -displayfd: Xvfb picks a free display number itself and writes it to this pipe.
    int ready[2];
    if (pipe(ready) != 0) return;
    const int devNull = open("/dev/null", O_WRONLY);
    pid_ = spawn(
        {"Xvfb", "-displayfd", std::to_string(ready[1]), "-noreset", "-nolisten", "tcp", "-screen",
         "0", std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24"},
        environmentWithout("DISPLAY"), devNull, devNull, ready[1]);
    close(ready[1]);
    close(devNull);

    std::string number;
    pollfd p{ready[0], POLLIN, 0};
    char c;
    while (poll(&p, 1, kXvfbStartMs) == 1 && read(ready[0], &c, 1) == 1 && c != '\n') {
        number += c;
    }
    close(ready[0]);
    if (number.empty()) return;
    name_ = ":" + number;
    display_ = XOpenDisplay(name_.c_str());
}

PrivateXServer::~PrivateXServer() {
    if (display_ != nullptr) XCloseDisplay(display_);
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

ChildProcess::ChildProcess(const std::string& binary, const std::vector<std::string>& args,
                           const std::vector<std::string>& env, const std::string& workDir) {
    int out[2], err[2];
    if (pipe(out) != 0) return;
    if (pipe(err) != 0) {
        close(out[0]);
        close(out[1]);
        return;
    }
    std::vector<std::string> childEnv = environmentWithout("DISPLAY");
    childEnv.insert(childEnv.end(), env.begin(), env.end());
    std::vector<std::string> argv = {binary};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_ = spawn(argv, childEnv, out[1], err[1], -1, workDir);
    close(out[1]);
    close(err[1]);
    outFd_ = out[0];
    errFd_ = err[0];
}

ChildProcess::~ChildProcess() {
    if (!exited_) stop(pid_);
    if (outFd_ >= 0) close(outFd_);
    if (errFd_ >= 0) close(errFd_);
}

void ChildProcess::drain(int timeoutMs) {
    pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
    if (outFd_ < 0 && errFd_ < 0) {
        sleepMs(timeoutMs);
        return;
    }
    // poll skips negative descriptors, the pipes already read to their end.
    if (poll(fds, 2, timeoutMs) <= 0) return;
    char buffer[4096];
    for (pollfd& p : fds) {
        if (p.fd < 0 || (p.revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        int& fd = (p.fd == outFd_) ? outFd_ : errFd_;
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            (fd == outFd_ ? out_ : err_).append(buffer, static_cast<std::size_t>(n));
        } else {
            close(fd);
            fd = -1;
        }
    }
}

bool ChildProcess::waitForOutput(int timeoutMs) {
    const Deadline deadline(timeoutMs);
    while (out_.empty() && outFd_ >= 0 && !deadline.passed()) {
        drain(kPollMs);
    }
    return !out_.empty();
}

namespace {

int occurrences(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos;
         at = text.find(part, at + part.size())) {
        ++n;
    }
    return n;
}

}  // namespace

bool ChildProcess::waitForErrors(const std::string& text, int times, int timeoutMs) {
    const Deadline deadline(timeoutMs);
    while (occurrences(err_, text) < times && errFd_ >= 0 && !deadline.passed()) {
        drain(kPollMs);
    }
    return occurrences(err_, text) >= times;
}

// A pid of -1 would signal or reap every process: never pass on a failed fork's result.
// Not const: stopping and continuing the child changes its state, though no member changes.
void ChildProcess::pause() {  // NOLINT(readability-make-member-function-const)
    if (pid_ <= 0 || kill(pid_, SIGSTOP) != 0) return;
    // The stop is delivered asynchronously: wait until the child is seen stopped ("T" in
    // /proc/PID/stat, after the parenthesised command name), a moment at most.
    const std::string statPath = "/proc/" + std::to_string(pid_) + "/stat";
    for (const Deadline deadline(1000); !deadline.passed(); sleepMs(1)) {
        const std::string stat = fileBytes(statPath);
        const std::size_t end = stat.rfind(')');
        if (end == std::string::npos || end + 2 >= stat.size() || stat[end + 2] == 'T') return;
    }
}
void ChildProcess::resume() {  // NOLINT(readability-make-member-function-const)
    if (pid_ > 0) kill(pid_, SIGCONT);
}

bool takeOutADeadLeakCheck(std::string& errors) {
    const std::size_t tracer = errors.find("Tracer caught signal");
    if (tracer == std::string::npos || (tracer > 0 && errors[tracer - 1] != '\n')) return false;
    std::size_t end = std::min(errors.find('\n', tracer), errors.size());
    bool fatal = false;
    while (end + 1 < errors.size() && errors.compare(end + 1, 2, "==") == 0) {
        const std::size_t next = std::min(errors.find('\n', end + 1), errors.size());
        const std::string line = errors.substr(end + 1, next - end - 1);
        if (line.find("LeakSanitizer has encountered a fatal error") == std::string::npos &&
            line.find("==HINT: ") == std::string::npos) {
            break;
        }
        fatal = fatal || line.find("fatal error") != std::string::npos;
        end = next;
    }
    if (!fatal) return false;
    errors.erase(tracer, std::min(end + 1, errors.size()) - tracer);
    return true;
}

std::optional<int> ChildProcess::waitForExit(int timeoutMs) {
    if (pid_ <= 0) return std::nullopt;
    const Deadline deadline(timeoutMs);
    while (!exited_ && !deadline.passed()) {
        drain(kPollMs);
        exited_ = waitpid(pid_, &status_, WNOHANG) == pid_;
    }
    if (!exited_) return std::nullopt;
    // The child has closed its ends of the pipes: read them to their end.
    while (outFd_ >= 0 || errFd_ >= 0) drain(kPollMs);
    if (takeOutADeadLeakCheck(err_)) {
        // So that CTest counts a test that passed as skipped (tests/CMakeLists.txt).
        std::printf("a child's leak check did not run: Tracer caught signal\n");
        std::fflush(stdout);
    }
    if (WIFEXITED(status_)) return WEXITSTATUS(status_);
    return std::nullopt;
}

namespace {

constexpr int kWindowWaitMs = 10000;

std::vector<std::string> withDisplay(const std::string& name, std::vector<std::string> env) {
    env.push_back("DISPLAY=" + name);
    return env;
}

}  // namespace

ViewerSession::ViewerSession(const std::string& binary, const std::vector<std::string>& args,
                             const std::vector<std::string>& env, const std::string& workDir)
    : viewer(binary, args, withDisplay(x.name(), env), workDir) {
    if (x.running()) window = waitForWindow(x.display(), "Mirrowen", kWindowWaitMs);
}

Window findWindow(Display* display, const char* title) {
    Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (XQueryTree(display, root, &root, &parent, &children, &count) == 0) return 0;
    for (unsigned int i = 0; i < count && found == 0; ++i) {
        char* name = nullptr;
        XWindowAttributes attributes;
        if (XFetchName(display, children[i], &name) != 0 && name != nullptr) {
            if (std::strcmp(name, title) == 0 &&
                XGetWindowAttributes(display, children[i], &attributes) != 0 &&
                attributes.map_state == IsViewable) {
                found = children[i];
            }
            XFree(name);
        }
    }
    if (children != nullptr) XFree(children);
    return found;
}

Window waitForWindow(Display* display, const char* title, int timeoutMs) {
    const Deadline deadline(timeoutMs);
    Window window = findWindow(display, title);
    while (window == 0 && !deadline.passed()) {
        sleepMs(kPollMs);
        window = findWindow(display, title);
    }
    return window;
}

namespace {

// Xlib's default handler ends the process on any protocol error. A window resized or gone
// between asking its size and reading it gives BadMatch or BadWindow: that capture is
// simply empty, and the caller looks again.
bool captureFailed = false;
int noteCaptureError(Display* /*display*/, XErrorEvent* /*error*/) {
    captureFailed = true;
    return 0;
}

}  // namespace

Picture capture(Display* display, Window window) {
    Picture picture;
    XSync(display, False);
    captureFailed = false;
    XErrorHandler previous = XSetErrorHandler(noteCaptureError);
    XWindowAttributes attributes;
    XImage* image = nullptr;
    if (XGetWindowAttributes(display, window, &attributes) != 0) {
        image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                          static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    }
    XSync(display, False);
    XSetErrorHandler(previous);
    if (image == nullptr || captureFailed) {
        if (image != nullptr) XDestroyImage(image);
        return picture;
    }
    const int rs = shiftOf(image->red_mask), gs = shiftOf(image->green_mask),
              bs = shiftOf(image->blue_mask);
    picture.width = attributes.width;
    picture.height = attributes.height;
    picture.pixels.reserve(static_cast<std::size_t>(picture.width) * picture.height);
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            picture.pixels.push_back(static_cast<std::uint32_t>(
                (((p & image->red_mask) >> rs) << 16) | (((p & image->green_mask) >> gs) << 8) |
                ((p & image->blue_mask) >> bs)));
        }
    }
    XDestroyImage(image);
    return picture;
}

namespace {

// A window manager's message to the window: one of the WM_PROTOCOLS it takes part in.
void sendWmProtocol(Display* display, Window window, const char* protocol, long time) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, protocol, False));
    event.xclient.data.l[1] = time;
    event.xclient.data.l[2] = static_cast<long>(window);
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

// GLFW drops a key press stamped with the same server time as the last press of that key
// (to skip the input method's duplicates), so each press, and each pointer event alike,
// waits a few milliseconds inside the server: its time stamp then always moves on. The
// server holds back this client's later requests meanwhile, so the order stays.
constexpr unsigned long kPressDelayMs = 3;

constexpr int kTakenWaitMs = 5000;

// Returns once the viewer has taken every event the server gave it before this call, or
// false after timeoutMs. GLFW answers a window manager's _NET_WM_PING, in turn with the
// other events, by sending it back to the root window.
bool waitUntilTaken(Display* display, Window window, int timeoutMs) {
    static long token = 0;
    ++token;  // in the time field, which the answer keeps, to tell this ping from others
    const Window root = DefaultRootWindow(display);
    const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
    XSelectInput(display, root, SubstructureNotifyMask);
    sendWmProtocol(display, window, "_NET_WM_PING", token);
    const Deadline deadline(timeoutMs);
    bool answered = false;
    while (!answered && !deadline.passed()) {
        if (XPending(display) == 0) {
            sleepMs(1);
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        answered = event.type == ClientMessage &&
                   static_cast<Atom>(event.xclient.data.l[0]) == ping &&
                   event.xclient.data.l[1] == token;
    }
    XSelectInput(display, root, NoEventMask);
    return answered;
}

}  // namespace

void requestClose(Display* display, Window window) {
    sendWmProtocol(display, window, "WM_DELETE_WINDOW", CurrentTime);
}

void tapKey(Display* display, KeySym key, int times, const std::vector<KeySym>& held) {
    for (KeySym k : held) {
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, k), True, kPressDelayMs);
    }
    const KeyCode code = XKeysymToKeycode(display, key);
    for (int i = 0; i < times; ++i) {
        XTestFakeKeyEvent(display, code, True, kPressDelayMs);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
    }
    for (KeySym k : held) {
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, k), False, CurrentTime);
    }
    // Returns once the server has taken every event.
    XSync(display, False);
}

void holdKey(Display* display, KeySym key, int ms) {
    const KeyCode code = XKeysymToKeycode(display, key);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XSync(display, False);
    sleepMs(ms);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XSync(display, False);
}

void tapButton(Display* display, unsigned button, int times) {
    for (int i = 0; i < times; ++i) {
        XTestFakeButtonEvent(display, button, True, kPressDelayMs);
        XTestFakeButtonEvent(display, button, False, CurrentTime);
    }
    XSync(display, False);
}

bool dragPointer(Display* display, Window window, int x, int y, int dx, int dy, int steps) {
    int rootX = 0, rootY = 0;
    Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &rootX, &rootY,
                          &child);
    // -1: the screen the pointer is on.
    XTestFakeMotionEvent(display, -1, rootX, rootY, kPressDelayMs);
    XTestFakeButtonEvent(display, Button1, True, kPressDelayMs);
    const bool taken = waitUntilTaken(display, window, kTakenWaitMs);
    for (int i = 1; i <= steps; ++i) {
        XTestFakeMotionEvent(display, -1, rootX + dx * i / steps, rootY + dy * i / steps,
                             kPressDelayMs);
    }
    XTestFakeButtonEvent(display, Button1, False, kPressDelayMs);
    XSync(display, False);
    return taken;
}

void resizeWindow(Display* display, Window window, int width, int height) {
    XResizeWindow(display, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XFlush(display);
}

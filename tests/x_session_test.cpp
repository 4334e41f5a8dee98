// The harness's own promise: the X servers and viewers a test starts end with it, however
// the test process ends, so that a crashed or timed-out run leaves none behind.

// gtest before Xlib, whose macros (None, Bool) would break gtest's own names.
#include <gtest/gtest.h>

#include "support/files.hpp"
#include "support/x_session.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace {

constexpr int kStartMs = 30000;
constexpr int kDeathMs = 5000;

// Whether the process runs: neither gone nor a zombie its new parent has yet to reap.
bool runs(pid_t pid) {
    const std::string stat = fileBytes("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t end = stat.rfind(')');  // the state follows the command's name
    return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] != 'Z' &&
           stat[end + 2] != 'X';
}

// A helper process, standing in for a test process, starts an Xvfb and the viewer on it
// through the harness, says their pids, and is killed with SIGKILL, which it cannot answer.
TEST(TestProcesses, TakeTheirXServerAndViewerWithThemWhenKilled) {
    int channel[2];
    ASSERT_EQ(pipe(channel), 0);
    const pid_t test = getpid();
    const pid_t helper = fork();
    ASSERT_GE(helper, 0);
    if (helper == 0) {
        // Should this test itself end first, the helper goes too.
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != test) _exit(1);
        close(channel[0]);
        const ViewerSession session(MIRROWEN_BINARY);
        const pid_t started[2] = {session.x.pid(), session.window != 0 ? session.viewer.pid() : -1};
        if (write(channel[1], started, sizeof started) != sizeof started) _exit(1);
        for (;;) pause();
    }
    close(channel[1]);
    pid_t started[2] = {-1, -1};
    pollfd ready{channel[0], POLLIN, 0};
    const bool said = poll(&ready, 1, kStartMs) == 1 &&
                      read(channel[0], started, sizeof started) == sizeof started;
    close(channel[0]);
    kill(helper, SIGKILL);
    waitpid(helper, nullptr, 0);
    ASSERT_TRUE(said) << "the helper did not say its children's pids";
    ASSERT_GT(started[0], 0) << "the helper's Xvfb did not start";
    ASSERT_GT(started[1], 0) << "the helper's viewer did not open its window";

    const Deadline deadline(kDeathMs);
    while ((runs(started[0]) || runs(started[1])) && !deadline.passed()) sleepMs(kPollMs);
    EXPECT_FALSE(runs(started[0])) << "its Xvfb still runs";
    EXPECT_FALSE(runs(started[1])) << "its viewer still runs";
    // Whatever is left behind is this test's to end.
    for (const pid_t pid : started) {
        if (runs(pid)) kill(pid, SIGKILL);
    }
}

}  // namespace

namespace {

// A sanitizer build's leak check whose tracer died leaves its lines on a child's stderr
// after the child's own; they are taken out, and the child's own lines stand. Lines that
// only look alike stay.
TEST(TestProcesses, TakeADeadLeakCheckOutOfAChildsErrors) {
    const std::string dead =
        "Tracer caught signal 11: addr=0x1308 pc=0x7f4d54ee80f0\n"
        "==11571==LeakSanitizer has encountered a fatal error.\n"
        "==11571==HINT: For debugging, try setting LSAN_OPTIONS\n"
        "==11571==HINT: LeakSanitizer does not work under ptrace\n";
    const struct {
        std::string written, kept;
    } cases[] = {
        {"mirrowen: own\n" + dead, "mirrowen: own\n"},
        {dead + "after\n", "after\n"},
        {"Tracer caught signal 11: and nothing after it\n",
         "Tracer caught signal 11: and nothing after it\n"},
        {"==1==ERROR: LeakSanitizer: detected memory leaks\n",
         "==1==ERROR: LeakSanitizer: detected memory leaks\n"},
    };
    for (const auto& c : cases) {
        std::string errors = c.written;
        const bool taken = takeOutADeadLeakCheck(errors);
        EXPECT_EQ(errors, c.kept);
        EXPECT_EQ(taken, c.kept != c.written);
    }
}

}  // namespace

/*
 * Switches the keyboard to single keys, writes frames to standard output and waits for a deadline,
 * a quit key or a stop signal. The constructor saves the terminal mode, signal actions and signal
 * mask that the destructor puts back. The signal handler only sets a flag, which waitForQuit tests
 * before each wait.
 */
#include "PosixTerminal.h"

#include <errno.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iterator>

namespace quibbet::cli {
namespace {

// Indexes match savedActions_, whose size of 3 must grow with this list.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Stays set once a signal came, so every later waitForQuit returns true at once.
volatile sig_atomic_t stopSignalled = 0;

void onStopSignal(int) { stopSignalled = 1; }

bool isQuitKey(char c) { return c == 'q' || c == 'Q' || c == '\x03'; }

}  // namespace

PosixTerminal::PosixTerminal() {
    // A frame's wait should end when the frame's time is up, not up to 50
    // microseconds later.
    tightenTimerSlack();
    if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &savedMode_) == 0) {
        termios raw = savedMode_;
        raw.c_lflag &= ~tcflag_t(ICANON | ECHO | ISIG);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        keyboard_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
        listening_ = keyboard_;
    }

    // The signals stay blocked except inside ppoll, so one that comes while a
    // frame is drawn is seen at the next wait rather than lost.
    sigset_t stopSet;
    sigemptyset(&stopSet);
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
        sigaddset(&stopSet, kStopSignals[i]);
        sigaction(kStopSignals[i], &action, &savedActions_[i]);
    }
    sigprocmask(SIG_BLOCK, &stopSet, &savedMask_);
}

PosixTerminal::~PosixTerminal() {
    if (keyboard_) tcsetattr(STDIN_FILENO, TCSANOW, &savedMode_);
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
        sigaction(kStopSignals[i], &savedActions_[i], nullptr);
    }
    // Unblocking comes last: a signal still pending then meets the restored action, with the
    // terminal mode already back.
    sigprocmask(SIG_SETMASK, &savedMask_, nullptr);
}

// Repeats after partial writes and interruptions; on another error the remaining bytes are
// dropped.
void PosixTerminal::write(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

int PosixTerminal::rows() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_row;
}

bool PosixTerminal::waitForQuit(PlaybackTime deadline) {
    for (;;) {
        if (stopSignalled) return true;
        timespec timeout{};
        if (deadline != kWaitForever) {
            const PlaybackTime at = now();
            // Computed anew on each pass, so other keys do not lengthen the wait. A deadline
            // already past gives zero, which still checks the keys once; 1.5 s left becomes 1 s
            // and 500000000 ns.
            const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(
                deadline > at ? deadline - at : PlaybackClock::duration::zero());
            timeout.tv_sec = static_cast<time_t>(left.count() / 1000000000);
            timeout.tv_nsec = static_cast<long>(left.count() % 1000000000);
        }
        pollfd keys{STDIN_FILENO, POLLIN, 0};
        // Once listening_ is false no descriptor is watched, and this only sleeps until the
        // deadline or a signal.
        const int ready = ppoll(&keys, listening_ ? 1 : 0,
                                deadline == kWaitForever ? nullptr : &timeout, &savedMask_);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (ready == 0) return false;
        char buffer[64];
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            // The keyboard is gone; only a signal can stop the playback now.
            if (n == 0 || errno != EINTR) listening_ = false;
            continue;
        }
        for (ssize_t i = 0; i < n; ++i) {
            if (isQuitKey(buffer[i])) return true;
        }
    }
}

}  // namespace quibbet::cli

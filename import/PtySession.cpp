/*
 * Runs a command in a pseudo-terminal and turns what happens there into timed events. The
 * constructor starts the child and, if there is a user's terminal, makes it raw; next() then waits
 * for output, keys and signals and returns one event at a time. Signal handlers only set flags,
 * which next() acts on between waits. The flags, signal actions and terminal mode belong to the
 * whole process, so sessions must not overlap; restore() puts the actions, mask and mode back.
 */
#include "PtySession.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QFile>
#include <iterator>
#include <vector>

namespace quibbet::importing {
namespace {

// The signals the session handles while it lives; SIGPIPE is ignored, so
// that a closed standard output does not kill the process with the terminal
// left raw.
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGWINCH, SIGCHLD, SIGPIPE};

// Of a type that a handler may write while other code reads it.
volatile sig_atomic_t stopSignalled = 0;
volatile sig_atomic_t resized = 0;

void onSignal(int signal) {
    if (signal == SIGWINCH)
        resized = 1;
    else if (signal != SIGCHLD)
        stopSignalled = 1;
    // SIGCHLD only wakes ppoll up.
}

// The monotonic clock ignores changes to the system's date, so an interval cannot come out
// negative.
std::int64_t monotonicUs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// A write may take only part of the data: if 4096 of 65536 bytes go out, the loop continues with
// the other 61440. A false `ok` on entry writes nothing, so a caller that keeps passing the same
// flag stops writing after the first failure.
void writeAll(int fd, const char* data, std::size_t size, bool& ok) {
    while (ok && size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            return;
        }
        data += n;
        size -= std::size_t(n);
    }
}

// A terminal can answer with a size of 0 by 0 when it knows none; that counts as a failure here.
bool terminalSize(int fd, winsize& size) {
    return ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0;
}

int clamped(int value) {
    return value < 1 ? 1 : value > kLargestTerminal ? kLargestTerminal : value;
}

}  // namespace

PtySession::PtySession(const SessionOptions& options) : showOutput_(options.showOutput) {
    if (options.command.isEmpty() || options.command.first().isEmpty()) {
        throw SessionError(QStringLiteral("no command to record"));
    }
    // Everything the child needs is made before the fork: after it, the
    // child only calls what is safe there.
    std::vector<QByteArray> words;
    // argv points into these arrays, so they must stay unchanged until the child has called
    // execvp.
    for (const QString& word : options.command) words.push_back(QFile::encodeName(word));
    std::vector<char*> argv;
    for (QByteArray& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const char* term = getenv("TERM");
    if (term == nullptr || *term == '\0') setenv("TERM", "xterm-256color", 1);

    const bool userTerminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &savedMode_) == 0;
    winsize size{};
    // A size counts as given only with both columns and rows. followSize_ stays unset then, so
    // resizing the user's window does not alter a size that was asked for.
    if (options.columns && options.rows) {
        size.ws_col = static_cast<unsigned short>(*options.columns);
        size.ws_row = static_cast<unsigned short>(*options.rows);
    } else if (userTerminal && terminalSize(STDIN_FILENO, size)) {
        followSize_ = true;
        size.ws_col = static_cast<unsigned short>(clamped(size.ws_col));
        size.ws_row = static_cast<unsigned short>(clamped(size.ws_row));
    } else {
        // The failed query may have left zeros or half a size behind.
        size = winsize{};
        size.ws_col = 80;
        size.ws_row = 24;
    }
    header_.columns = size.ws_col;
    header_.rows = size.ws_row;

    // The signals are blocked but inside ppoll, so that none is lost between
    // two waits; the child gets the mask and the actions it would have had.
    sigset_t handled;
    sigemptyset(&handled);
    for (const int signal : kSignals) sigaddset(&handled, signal);
    sigprocmask(SIG_BLOCK, &handled, &savedMask_);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigaction(kSignals[i], kSignals[i] == SIGPIPE ? &ignore : &action, &savedActions_[i]);
    }
    // The signals are blocked by now, so this clears only what an earlier session left and cannot
    // wipe out a new one.
    stopSignalled = 0;
    resized = 0;

    int execFailed[2];
    // Tells a failed exec from a successful one: success closes the child's end through O_CLOEXEC
    // and the parent reads nothing, while failure sends errno through it.
    if (pipe2(execFailed, O_CLOEXEC) != 0) {
        const int error = errno;
        restore();
        throw SessionError(
            QStringLiteral("cannot start %1: %2")
                .arg(options.command.first(), QString::fromLocal8Bit(strerror(error))));
    }
    // The child's terminal starts with the user's normal mode, which is why the user's own is made
    // raw only later.
    child_ = forkpty(&master_, nullptr, userTerminal ? &savedMode_ : nullptr, &size);
    if (child_ == 0) {
        close(execFailed[0]);
        // Actions before the mask: a signal let through by the mask must not find onSignal still
        // in place.
        for (std::size_t i = 0; i < std::size(kSignals); ++i) {
            sigaction(kSignals[i], &savedActions_[i], nullptr);
        }
        sigprocmask(SIG_SETMASK, &savedMask_, nullptr);
        execvp(argv[0], argv.data());
        const int error = errno;
        [[maybe_unused]] const ssize_t n = ::write(execFailed[1], &error, sizeof error);
        // Unlike exit, this runs no exit handlers and flushes no buffers copied from the parent.
        _exit(127);
    }
    // Saved at once, since close may overwrite errno.
    const int forkError = errno;
    // While the parent held this end open, the read below would never see the end of the pipe.
    close(execFailed[1]);
    int error = 0;
    if (child_ < 0) {
        error = forkError;
    } else {
        ssize_t n;
        do n = read(execFailed[0], &error, sizeof error);
        while (n < 0 && errno == EINTR);
        // A full int is the child's errno, such as 2 for a command that does not exist; an empty
        // read means that the exec worked.
        if (n != sizeof error) error = 0;
    }
    close(execFailed[0]);
    if (error != 0) {
        restore();
        throw SessionError(
            QStringLiteral("cannot start %1: %2")
                .arg(options.command.first(), QString::fromLocal8Bit(strerror(error))));
    }

    if (userTerminal) {
        termios raw = savedMode_;
        cfmakeraw(&raw);
        // In raw mode Ctrl+C arrives as a byte and goes to the program instead of raising SIGINT
        // here. keyboard_ remembers that the mode must be put back, listening_ that keys are still
        // to be read; they differ once the input has ended.
        keyboard_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
        listening_ = keyboard_;
    }
    startUs_ = lastUs_ = monotonicUs();
}

PtySession::~PtySession() { restore(); }

// Also called by the constructor before it throws, as no destructor runs then. It relies on
// savedActions_ and savedMask_ being filled in. The mask comes last, so that a signal still
// pending meets its original action.
void PtySession::restore() {
    if (master_ >= 0) hangUp();
    if (child_ > 0 && !exited_) reap(false);
    if (keyboard_) tcsetattr(STDIN_FILENO, TCSADRAIN, &savedMode_);
    keyboard_ = false;
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        sigaction(kSignals[i], &savedActions_[i], nullptr);
    }
    sigprocmask(SIG_SETMASK, &savedMask_, nullptr);
}

// Only sets a flag: next() hangs up when it next comes round its loop, and a wait already under
// way is not cut short by this.
void PtySession::stop() { stopping_ = true; }

// Each interval starts where the one before ended, so their sum is the time since the start, with
// nothing lost between events.
void PtySession::stamp(RecordingEvent& event) {
    const std::int64_t now = monotonicUs();
    event.intervalUs = now - lastUs_;
    lastUs_ = now;
}

bool PtySession::next(RecordingEvent& event) {
    // ppoll swaps this mask in and out as one step with the wait, so a signal arriving just after
    // the flags were checked still interrupts it.
    sigset_t waitMask = savedMask_;
    for (const int signal : kSignals) sigdelset(&waitMask, signal);
    for (;;) {
        if (stopSignalled || stopping_) {
            if (master_ >= 0) hangUp();
            if (!exited_) ending_ = QStringLiteral("was hung up on");
        }
        if (master_ < 0) {
            // The end's own time, so that the last screen lasts until then.
            if (ended_) return false;
            ended_ = true;
            event = RecordingEvent{};
            event.kind = RecordingEvent::Kind::Exit;
            stamp(event);
            return true;
        }
        if (resized) {
            resized = 0;
            winsize size{};
            if (followSize_ && terminalSize(STDIN_FILENO, size)) {
                size.ws_col = static_cast<unsigned short>(clamped(size.ws_col));
                size.ws_row = static_cast<unsigned short>(clamped(size.ws_row));
                // A signal without a change in columns or rows makes no event. header_ holds the
                // latest size, not the one at the start.
                if (size.ws_col != header_.columns || size.ws_row != header_.rows) {
                    ioctl(master_, TIOCSWINSZ, &size);
                    header_.columns = size.ws_col;
                    header_.rows = size.ws_row;
                    event = RecordingEvent{};
                    event.kind = RecordingEvent::Kind::Resize;
                    event.columns = size.ws_col;
                    event.rows = size.ws_row;
                    stamp(event);
                    return true;
                }
            }
        }
        // SIGCHLD interrupts ppoll and the loop comes back here, so exited_ is set before the next
        // wait is chosen.
        if (!exited_) reap(false);
        pollfd fds[2] = {{master_, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        // Once the program has exited, what it wrote is read to the end
        // without waiting: something it left running may hold the terminal.
        timespec now{};
        // Standard input is left out once it has ended: it would always count as ready and keep
        // the loop spinning.
        const int ready = ppoll(fds, listening_ ? 2 : 1, exited_ ? &now : nullptr, &waitMask);
        if (ready < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            hangUp();
            continue;
        }
        if (ready == 0) {
            close(master_);
            master_ = -1;
            return false;
        }
        if (listening_ && fds[1].revents != 0) passKeys();
        // False means that there was nothing to read or that the terminal has closed; the next
        // turn tells which by master_.
        if (fds[0].revents != 0 && readOutput(event)) return true;
    }
}

bool PtySession::readOutput(RecordingEvent& event) {
    // One read, as much as the kernel has: the time of each is when it was
    // seen.
    static constexpr std::size_t kChunk = 64 * 1024;
    event = RecordingEvent{};
    event.data.resize(kChunk);
    const ssize_t n = read(master_, event.data.data(), kChunk);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return false;
    // Linux reports the closed terminal as an error, EIO, rather than as an end of file, so both
    // are taken as the end.
    if (n <= 0) {
        // Every copy of the terminal is closed: the program and all it
        // started are gone.
        close(master_);
        master_ = -1;
        // Waits, so that ending_ is settled before the exit event is returned.
        if (!exited_) reap(true);
        return false;
    }
    // Stamped before the output is shown, so that a slow standard output does not make this event
    // later.
    stamp(event);
    event.data.truncate(n);
    event.kind = RecordingEvent::Kind::Output;
    bytesRead_ += n;
    // showOutput_ is also the success flag: after a failed write the recording goes on without
    // showing anything.
    if (showOutput_) writeAll(STDOUT_FILENO, event.data.constData(), std::size_t(n), showOutput_);
    pollfd more{master_, POLLIN, 0};
    // A timeout of 0 only looks whether more output is ready already.
    morePending_ = poll(&more, 1, 0) > 0 && (more.revents & POLLIN) != 0;
    return true;
}

void PtySession::passKeys() {
    char keys[4096];
    const ssize_t n = read(STDIN_FILENO, keys, sizeof keys);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) {
        // keyboard_ stays set, so restore() still resets the terminal's mode.
        listening_ = false;
        return;
    }
    bool ok = true;
    writeAll(master_, keys, std::size_t(n), ok);
}

void PtySession::hangUp() {
    // As a terminal that is closed: the program's process group is hung up on.
    if (child_ > 0 && !exited_) {
        // forkpty made the child the leader of its own session and group, so the negative number
        // reaches the whole group. Once the child has been reaped its number may belong to another
        // process, hence the check of exited_.
        kill(-child_, SIGHUP);
        kill(child_, SIGHUP);
    }
    if (master_ >= 0) close(master_);
    master_ = -1;
    if (!exited_) reap(false);
}

// Without `wait`, a program still running gives 0 and nothing changes. Callers check exited_
// first, because a status can be collected only once. An exit with 3 gives "exited with status 3";
// an exit with 0 leaves ending_ empty.
void PtySession::reap(bool wait) {
    int status = 0;
    pid_t pid;
    do pid = waitpid(child_, &status, wait ? 0 : WNOHANG);
    while (pid < 0 && errno == EINTR);
    if (pid != child_) return;
    exited_ = true;
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
        ending_ = QStringLiteral("exited with status %1").arg(WEXITSTATUS(status));
    } else if (WIFSIGNALED(status)) {
        ending_ = QStringLiteral("was killed by signal %1 (%2)")
                      .arg(WTERMSIG(status))
                      .arg(QString::fromLocal8Bit(strsignal(WTERMSIG(status))));
    } else {
        ending_.clear();
    }
}

}  // namespace quibbet::importing

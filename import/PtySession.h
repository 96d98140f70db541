#pragma once

#include <signal.h>
#include <sys/types.h>
#include <termios.h>

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

#include "Recording.h"

namespace quibbet::importing {

// A program that could not be started on the pseudo-terminal.
class SessionError : public ImportError {
public:
    using ImportError::ImportError;
};

struct SessionOptions {
    // The program and its arguments, run as they are: no shell reads them.
    QStringList command;
    // A fixed size instead of the user's terminal's (80x24 without one).
    std::optional<int> columns;
    std::optional<int> rows;
    // Whether the program's output is copied to standard output as it comes.
    bool showOutput = true;
};

// A program run live on a new pseudo-terminal, read as a recording: each read
// of its output is an Output event stamped with the monotonic clock when the
// read returned, a resize of the user's terminal is a Resize event, and the
// recording ends with an Exit event when the program has exited and its
// output is drained.
//
// When standard input is a terminal, it is put in raw mode for as long as
// the session lives and given back exactly as it was, and its keys go to the
// program. SIGINT, SIGTERM and SIGHUP sent to this process end the session
// (the program is hung up on) instead of killing it with the terminal left
// raw. Without a terminal no key is read.
class PtySession final : public RecordingReader {
public:
    // Starts the program; throws SessionError when it cannot be started.
    explicit PtySession(const SessionOptions& options);
    ~PtySession() override;
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    const RecordingHeader& header() const override { return header_; }
    bool next(RecordingEvent& event) override;
    qint64 bytesRead() const override { return bytesRead_; }
    qint64 size() const override { return 0; }
    QString name() const override { return QStringLiteral("the session"); }

    // Whether more output was already waiting when the last Output event was
    // read: the program writes faster than it is read.
    bool morePending() const { return morePending_; }
    // Hangs up on the program and ends the session at the next call to next().
    void stop();

    // How the program ended, once next() has returned false: "" for status
    // 0, else "exited with status 3", "was killed by signal 11
    // (Segmentation fault)" or "was hung up on".
    const QString& ending() const { return ending_; }

private:
    bool readOutput(RecordingEvent& event);
    void stamp(RecordingEvent& event);
    void passKeys();
    void hangUp();
    void reap(bool wait);
    // Gives the terminal and the signals back as they were.
    void restore();

    RecordingHeader header_;
    int master_ = -1;
    pid_t child_ = -1;
    bool exited_ = false;
    bool showOutput_ = true;
    bool followSize_ = false;
    bool keyboard_ = false;  // standard input is raw and is restored
    bool listening_ = false;
    bool stopping_ = false;
    bool ended_ = false;  // the Exit event was given
    bool morePending_ = false;
    std::int64_t startUs_ = 0;
    std::int64_t lastUs_ = 0;
    qint64 bytesRead_ = 0;
    QString ending_;
    termios savedMode_{};
    sigset_t savedMask_{};
    struct sigaction savedActions_[6]{};
};

}  // namespace quibbet::importing

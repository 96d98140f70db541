#pragma once

#include <signal.h>
#include <termios.h>

#include "TerminalPlayer.h"

namespace quibbet::cli {

// Standard output as the screen and standard input as the keyboard. While it
// lives, keys come one by one without echo (Ctrl-C among them, as a key), and
// SIGINT, SIGTERM and SIGHUP ask the playback to stop instead of killing the
// program with the terminal left on the alternate screen.
class PosixTerminal final : public Terminal {
public:
    PosixTerminal();
    ~PosixTerminal();
    PosixTerminal(const PosixTerminal&) = delete;
    PosixTerminal& operator=(const PosixTerminal&) = delete;

    void write(std::string_view bytes) override;
    int rows() override;
    bool waitForQuit(PlaybackTime deadline) override;
    PlaybackTime now() override { return PlaybackClock::now(); }

private:
    bool keyboard_ = false;   // the terminal's mode was changed and is restored
    bool listening_ = false;  // keys can still come
    termios savedMode_{};
    sigset_t savedMask_{};
    struct sigaction savedActions_[3]{};
};

}  // namespace quibbet::cli

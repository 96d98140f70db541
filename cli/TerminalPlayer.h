#pragma once

#include <QByteArray>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Player.h"

namespace quibbet::cli {

// Deadlines for Terminal::waitForQuit: one that has always passed, and one never reached.
inline constexpr PlaybackTime kJustLook = PlaybackTime::min();
inline constexpr PlaybackTime kWaitForever = PlaybackTime::max();

// What the terminal player needs from the terminal it draws on.
class Terminal {
public:
    virtual void write(std::string_view bytes) = 0;
    // Rows of the screen; 0 or less when unknown.
    virtual int rows() = 0;
    // Waits until the deadline on the monotonic clock at most (one passed:
    // only looks; kWaitForever: until asked) and returns true as soon as the
    // user asks to stop: q, Ctrl-C, or a signal to end.
    virtual bool waitForQuit(PlaybackTime deadline) = 0;
    // The monotonic clock the deadlines are on.
    virtual PlaybackTime now() = 0;

protected:
    ~Terminal() = default;
};

// The shortest time a frame stays on the terminal: one refresh of a 60 Hz
// screen. A terminal shows no more frames than that, and a loop of frames
// shown for no time would otherwise spin and flood it.
inline constexpr std::chrono::microseconds kShortestFrame{16'667};

// The play area and status line of the window, drawn with ANSI escapes: each
// frame from the top-left corner, the playback state on the bottom line.
class TerminalView : public PlaybackView {
public:
    TerminalView(Terminal& terminal, std::string text, bool& playing)
        : terminal_(terminal), text_(std::move(text)), playing_(playing) {}

    std::string editorText() override { return text_; }
    void showFrame(std::string_view frame) override;
    void writePlaybackState(std::string_view state) override;
    void processPendingEvents() override;
    PlaybackTime now() override { return terminal_.now(); }
    void waitUntil(PlaybackTime deadline) override;

    bool quitRequested() const { return quit_; }
    int framesShown() const { return framesShown_; }

private:
    int screenRows();
    void drawState(int rows);

    Terminal& terminal_;
    std::string text_;
    bool& playing_;
    std::string state_;
    bool quit_ = false;
    int framesShown_ = 0;
    PlaybackTime frameDrawnAt_;
};

enum class PlayOutcome { End, Quit, Halt };

// Plays `text` on the alternate screen with the window's player, again and
// again when `loop` is set, until it halts or the user quits. After a normal
// end without `loop`, the last frame stays until the user quits. The
// terminal is given back as it was on every way out, a ConversionError
// included, which passes on to the caller.
PlayOutcome playInTerminal(Terminal& terminal, const QByteArray& text, bool loop);

}  // namespace quibbet::cli

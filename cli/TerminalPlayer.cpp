#include "TerminalPlayer.h"

#include <algorithm>

#include "TerminalRows.h"

namespace quibbet::cli {
namespace {

constexpr std::string_view kEnterScreen = "\x1b[?1049h\x1b[?25l\x1b[?7l\x1b[2J";
constexpr std::string_view kLeaveScreen = "\x1b[?7h\x1b[?25h\x1b[?1049l";
constexpr int kDefaultRows = 24;

// Gives the screen back on every way out of a playback.
class AlternateScreen {
public:
    explicit AlternateScreen(Terminal& terminal) : terminal_(terminal) {
        terminal_.write(kEnterScreen);
    }
    ~AlternateScreen() { terminal_.write(kLeaveScreen); }
    AlternateScreen(const AlternateScreen&) = delete;
    AlternateScreen& operator=(const AlternateScreen&) = delete;

private:
    Terminal& terminal_;
};

}  // namespace

int TerminalView::screenRows() {
    const int rows = terminal_.rows();
    return rows > 0 ? rows : kDefaultRows;
}

// The state gets the bottom line only when the frame keeps at least two.
void TerminalView::drawState(int rows) {
    if (rows < 3 || state_.empty()) return;
    terminal_.write("\x1b[" + std::to_string(rows) + ";1H\x1b[2K" + state_);
}

void TerminalView::showFrame(std::string_view frame) {
    const int rows = screenRows();
    const int frameRows = rows < 3 ? rows : rows - 1;
    std::string out = "\x1b[H";
    bool first = true;
    for (const std::string& line : terminalLines(frame, std::size_t(std::max(frameRows, 0)))) {
        if (!first) out += "\r\n";
        out += line;
        out += "\x1b[K";
        first = false;
    }
    // Everything below the frame is cleared, the state line included.
    out += "\x1b[J";
    terminal_.write(out);
    drawState(rows);
    frameDrawnAt_ = terminal_.now();
    ++framesShown_;
}

void TerminalView::writePlaybackState(std::string_view state) {
    state_ = state;
    drawState(screenRows());
}

void TerminalView::processPendingEvents() {
    if (!quit_ && terminal_.waitForQuit(kJustLook)) quit_ = true;
    if (quit_) stop(playing_);
}

// Unlike the window, the terminal stops a long frame at once rather than
// after it: quitting should not wait out a delay. A frame shorter than a
// refresh gets one; the player's timeline makes up the time by shortening
// the waits after it.
void TerminalView::waitUntil(PlaybackTime deadline) {
    deadline = std::max(deadline, frameDrawnAt_ + kShortestFrame);
    if (!quit_ && terminal_.waitForQuit(deadline)) quit_ = true;
    if (quit_) stop(playing_);
}

PlayOutcome playInTerminal(Terminal& terminal, const QByteArray& text, bool loop) {
    AlternateScreen screen(terminal);
    bool playing = false;
    TerminalView view(terminal, text.toStdString(), playing);
    for (;;) {
        const int shownBefore = view.framesShown();
        play(view, playing);
        if (view.quitRequested()) return PlayOutcome::Quit;
        if (playing) return PlayOutcome::Halt;
        // A text without frames would loop without ever waiting.
        if (loop && view.framesShown() > shownBefore) continue;
        // As in the window, the last frame stays with "Stopped!" under it.
        terminal.waitForQuit(kWaitForever);
        return PlayOutcome::End;
    }
}

}  // namespace quibbet::cli

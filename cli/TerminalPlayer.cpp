#include "TerminalPlayer.h"

#include <QString>

#include "TextCodec.h"

namespace quibbet::cli {
namespace {

constexpr std::string_view kEnterScreen = "\x1b[?1049h\x1b[?25l\x1b[?7l\x1b[2J";
constexpr std::string_view kLeaveScreen = "\x1b[?7h\x1b[?25h\x1b[?1049l";
constexpr int kDefaultRows = 24;
constexpr int kTabWidth = 8;

// Characters that would move the cursor or start an escape, and the stand-ins
// for raw bytes, which no terminal should get.
bool isUnshowable(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0xD800 && c <= 0xDFFF);
}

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

std::string renderFrameLine(std::string_view line) {
    const QString decoded = decodeAnimationText(QByteArrayView(line.data(), line.size()));
    QString out;
    int column = 0;
    bool underline = false;
    for (qsizetype i = 0; i < decoded.size(); ++i) {
        char32_t c = decoded[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < decoded.size() &&
            decoded[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(decoded[i], decoded[i + 1]);
            ++i;
        }
        if (c == '&' && !underline) {
            if (i + 1 < decoded.size() && decoded[i + 1] == u'&') {
                ++i;
            } else {
                underline = true;
                continue;
            }
        }
        if (underline) out += QLatin1String("\x1b[4m");
        if (c == '\t') {
            const int spaces = kTabWidth - column % kTabWidth;
            out += QString(spaces, u' ');
            column += spaces;
        } else {
            out += QChar::fromUcs4(isUnshowable(c) ? char32_t(0xFFFD) : c);
            ++column;
        }
        if (underline) out += QLatin1String("\x1b[24m");
        underline = false;
    }
    return out.toStdString();
}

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
    int row = 0;
    for (std::size_t start = 0; row < frameRows; ++row) {
        const std::size_t end = frame.find("\r\n", start);
        if (row > 0) out += "\r\n";
        out += renderFrameLine(frame.substr(start, end - start));
        out += "\x1b[K";
        if (end == std::string_view::npos) break;
        start = end + 2;
    }
    // Everything below the frame is cleared, the state line included.
    out += "\x1b[J";
    terminal_.write(out);
    drawState(rows);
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
// after it: quitting should not wait out a delay.
void TerminalView::waitUntil(PlaybackTime deadline) {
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

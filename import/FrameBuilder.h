#pragma once

#include <QByteArray>
#include <cstdint>
#include <optional>
#include <vector>

namespace quibbet::importing {

// Turns a screen's changes over time into animation text: each screen becomes
// a frame, closed by a marker with the milliseconds until the next change.
class FrameBuilder {
public:
    // Changes less than `minDelayMs` apart, or at the same moment, are joined,
    // the later screen kept.
    // More than `capacity` bytes of text are refused with an ImportError.
    FrameBuilder(int minDelayMs, qint64 capacity);

    // The screen shows `rows` (UTF-8, trailing blanks trimmed) from `timeUs`
    // on. The first call is the screen at the start.
    void change(std::int64_t timeUs, const std::vector<QByteArray>& rows);
    // The recording ends at `endUs`: the last frame lasts until then.
    void finish(std::int64_t endUs);

    // The animation text so far, CR LF line breaks.
    const QByteArray& text() const { return text_; }
    int frames() const { return frames_; }
    std::int64_t totalMs() const { return totalMs_; }
    // How many "<" and ">" of the screens became "‹" and "›" in the text.
    qint64 replacedBrackets() const { return replaced_; }

private:
    struct Frame {
        QByteArray text;
        std::int64_t startUs = 0;
        qint64 replaced = 0;
    };

    void write(const Frame& frame, std::int64_t endUs);

    std::int64_t minDelayUs_;
    qint64 capacity_;
    QByteArray text_;
    // The last frame whose end is known, kept back so that a screen joined
    // into the next one can still turn out to be the same as it.
    std::optional<Frame> held_;
    std::optional<Frame> current_;
    int frames_ = 0;
    std::int64_t totalMs_ = 0;
    qint64 replaced_ = 0;
};

// The animation text of one screen: its rows up to the last that is not
// empty, joined by CR LF; "<" and ">" become "‹" and "›" (counted in
// `replaced`), "&" becomes "&&" so that the play area draws it; an empty
// first row gets a space, so that the frame keeps the rows under it.
QByteArray frameText(const std::vector<QByteArray>& rows, qint64& replaced);

}  // namespace quibbet::importing

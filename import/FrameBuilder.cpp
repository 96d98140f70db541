#include "FrameBuilder.h"

#include <QString>
#include <algorithm>
#include <limits>

#include "Recording.h"

namespace quibbet::cli {
namespace {

// Milliseconds of a time, rounded: a frame's delay is the difference of its
// end's and its start's, so that the rounding never adds up.
std::int64_t roundedMs(std::int64_t us) { return (us + 500) / 1000; }

constexpr std::int64_t kLongestDelay = std::numeric_limits<std::int32_t>::max();

}  // namespace

QByteArray frameText(const std::vector<QByteArray>& rows, qint64& replaced) {
    std::size_t count = rows.size();
    while (count > 0 && rows[count - 1].isEmpty()) --count;
    QByteArray text;
    for (std::size_t row = 0; row < count; ++row) {
        if (row > 0) text += "\r\n";
        if (row == 0 && rows[0].isEmpty()) text += ' ';
        for (const char c : rows[row]) {
            switch (c) {
                case '<':
                    text += "\u2039";
                    ++replaced;
                    break;
                case '>':
                    text += "\u203A";
                    ++replaced;
                    break;
                case '&':
                    text += "&&";
                    break;
                default:
                    text += c;
            }
        }
    }
    return text;
}

FrameBuilder::FrameBuilder(int minDelayMs, qint64 capacity)
    : minDelayUs_(std::int64_t(minDelayMs) * 1000), capacity_(capacity) {}

void FrameBuilder::change(std::int64_t timeUs, const std::vector<QByteArray>& rows) {
    Frame next;
    next.text = frameText(rows, next.replaced);
    next.startUs = timeUs;
    // A screen changed again at the same moment was never seen; one changed
    // again too soon is joined likewise: the later screen takes its place.
    if (current_ && timeUs - current_->startUs < std::max<std::int64_t>(minDelayUs_, 1)) {
        current_->text = std::move(next.text);
        current_->replaced = next.replaced;
        if (held_ && held_->text == current_->text) {
            current_ = std::move(held_);
            held_.reset();
        }
        return;
    }
    if (current_ && current_->text == next.text) return;
    if (held_) write(*held_, current_->startUs);
    held_ = std::move(current_);
    current_ = std::move(next);
}

void FrameBuilder::finish(std::int64_t endUs) {
    if (held_) write(*held_, current_->startUs);
    held_.reset();
    if (current_) write(*current_, std::max(endUs, current_->startUs));
    current_.reset();
}

void FrameBuilder::write(const Frame& frame, std::int64_t endUs) {
    std::int64_t delay = roundedMs(endUs) - roundedMs(frame.startUs);
    totalMs_ += delay;
    replaced_ += frame.replaced;
    // A marker holds at most 2147483647 ms; a longer pause shows the frame again.
    do {
        const std::int64_t part = std::min(delay, kLongestDelay);
        text_ += frame.text;
        text_ += "\r\n<";
        text_ += QByteArray::number(part);
        text_ += ">\r\n";
        ++frames_;
        delay -= part;
        if (text_.size() > capacity_) {
            const qint64 mib = 1024 * 1024;
            const QString capacity = capacity_ % mib == 0
                                         ? QStringLiteral("%1 MiB").arg(capacity_ / mib)
                                         : QStringLiteral("%1 bytes").arg(capacity_);
            throw ImportError(QStringLiteral("the animation text would take more than the %1 "
                                             "the editor holds, at frame %2; --min-delay joins "
                                             "quick changes and makes it shorter")
                                  .arg(capacity)
                                  .arg(frames_));
        }
    } while (delay > 0);
}

}  // namespace quibbet::cli

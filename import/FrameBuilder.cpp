#include "FrameBuilder.h"

#include <sys/mman.h>

#include <QString>
#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "Recording.h"

namespace quibbet::importing {
namespace {

// Milliseconds of a time, rounded: a frame's delay is the difference of its
// end's and its start's, so that the rounding never adds up.
std::int64_t roundedMs(std::int64_t us) { return (us + 500) / 1000; }

constexpr std::int64_t kLongestDelay = std::numeric_limits<std::int32_t>::max();

// Room for `more` bytes after `text`'s, taken in steps that double, so that
// a long text is moved a few times only and a short one costs little. Past a
// megabyte, the step is at least 32 MiB: the C library maps a block that
// large on its own and lets the system move it as it grows, where a smaller
// one would be copied and its old place kept; pages not yet written cost
// nothing. The room is in huge pages where the system gives them on
// request: filling megabytes of small pages costs a page fault each, which
// on some machines takes longer than everything else the import does.
void makeRoom(QByteArray& text, qsizetype more) {
    if (text.size() + more <= text.capacity()) return;
    constexpr qsizetype kFirst = 64 * 1024;
    constexpr qsizetype kMapped = 32 * 1024 * 1024;
    qsizetype bytes = std::max({text.size() + more, 2 * text.capacity(), kFirst});
    if (bytes > 1024 * 1024) bytes = std::max(bytes, kMapped);
    text.reserve(bytes);
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t kHugePage = 2 * 1024 * 1024;
    const auto used = reinterpret_cast<std::uintptr_t>(text.data() + text.size());
    const std::uintptr_t first = (used + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t last =
        reinterpret_cast<std::uintptr_t>(text.data() + text.capacity()) & ~(kHugePage - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
}

}  // namespace

QByteArray frameText(const std::vector<QByteArray>& rows, qint64& replaced) {
    std::size_t count = rows.size();
    while (count > 0 && rows[count - 1].isEmpty()) --count;
    // The size first, so that the text is written in one piece; rows without
    // "<", ">" or "&" are copied as they are.
    std::vector<char> plain(count);
    qsizetype size = count > 0 && rows[0].isEmpty() ? 1 : 0;
    for (std::size_t row = 0; row < count; ++row) {
        qsizetype extra = 0;
        for (const char c : rows[row]) {
            // "‹" and "›" take three bytes, "&&" two.
            extra += (c == '<' || c == '>') * 2 + (c == '&');
        }
        plain[row] = extra == 0;
        size += rows[row].size() + extra + (row > 0 ? 2 : 0);
    }
    QByteArray text(size, Qt::Uninitialized);
    char* out = text.data();
    for (std::size_t row = 0; row < count; ++row) {
        if (row > 0) {
            *out++ = '\r';
            *out++ = '\n';
        }
        if (row == 0 && rows[0].isEmpty()) *out++ = ' ';
        if (plain[row]) {
            out = std::copy_n(rows[row].constData(), rows[row].size(), out);
            continue;
        }
        for (const char c : rows[row]) {
            switch (c) {
                case '<':
                    out = std::copy_n("\u2039", 3, out);
                    ++replaced;
                    break;
                case '>':
                    out = std::copy_n("\u203A", 3, out);
                    ++replaced;
                    break;
                case '&':
                    *out++ = '&';
                    *out++ = '&';
                    break;
                default:
                    *out++ = c;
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
        makeRoom(text_, frame.text.size() + 20);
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

}  // namespace quibbet::importing

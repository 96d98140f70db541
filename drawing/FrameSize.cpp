#include "FrameSize.h"

#include <QFontMetrics>
#include <QRect>
#include <QStringView>
#include <algorithm>

namespace quibbet {
namespace {

constexpr int kFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextShowMnemonic | Qt::TextExpandTabs;
constexpr int kUnbounded = 1 << 24;
// Measured lines kept, so that a long animation of ever new lines stays small.
constexpr qsizetype kRememberedLines = 4096;

QSize laidOut(const QFont& font, const QString& text) {
    return QFontMetrics(font)
        .boundingRect(QRect(0, 0, kUnbounded, kUnbounded), kFlags, text)
        .size();
}

}  // namespace

FrameMeasure::FrameMeasure(const QFont& font)
    : font_(font), lineSpacing_(std::max(1, QFontMetrics(font).lineSpacing())) {}

// A line is as wide as drawFrame finds it when it decides where to wrap: laid
// out whole, without the blanks at its end, which never make it wrap.
int FrameMeasure::lineWidth(const QString& line) {
    const auto known = widths_.constFind(line);
    if (known != widths_.cend()) return *known;
    qsizetype end = line.size();
    while (end > 0 && (line[end - 1] == u' ' || line[end - 1] == u'\t')) --end;
    const int width = end == 0 ? 0 : laidOut(font_, line.left(end)).width();
    if (widths_.size() >= kRememberedLines) widths_.clear();
    widths_.insert(line, width);
    return width;
}

QSize FrameMeasure::size(const QString& frame) {
    if (frame.isEmpty()) return {0, 0};
    int width = 0;
    int lines = 0;
    for (qsizetype start = 0;; ++lines) {
        const qsizetype end = frame.indexOf(u'\n', start);
        width = std::max(width, lineWidth(frame.mid(start, end < 0 ? -1 : end - start)));
        if (end < 0) break;
        start = end + 1;
    }
    return {width, (lines + 1) * lineSpacing_};
}

QSize frameSizeWithoutWrapping(const QString& frame, const QFont& font) {
    return FrameMeasure(font).size(frame);
}

}  // namespace quibbet

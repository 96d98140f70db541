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

FrameMeasure::FrameMeasure(const QFont& font) : font_(font) {}

// Every line is laid out as drawFrame lays it out: the sum of its characters'
// advances can be narrower than the laid-out line, which would then wrap.
int FrameMeasure::lineWidth(const QString& line) {
    const auto known = widths_.constFind(line);
    if (known != widths_.cend()) return *known;
    const int width = laidOut(font_, line).width();
    if (widths_.size() >= kRememberedLines) widths_.clear();
    widths_.insert(line, width);
    return width;
}

int FrameMeasure::height(int lines) {
    const auto known = heights_.constFind(lines);
    if (known != heights_.cend()) return *known;
    const int height = laidOut(font_, QStringLiteral("x\n").repeated(lines - 1) + u'x').height();
    heights_.insert(lines, height);
    return height;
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
    return {width, height(lines + 1)};
}

QSize frameSizeWithoutWrapping(const QString& frame, const QFont& font) {
    return FrameMeasure(font).size(frame);
}

}  // namespace quibbet

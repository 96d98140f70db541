#include "FrameSize.h"

#include <QFontMetrics>
#include <QRect>
#include <QStringView>
#include <QtMath>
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

FrameMeasure::FrameMeasure(const QFont& font) : font_(font), metrics_(font) {}

// A line of printable ASCII without "&" is as wide as its characters'
// advances, and spaces at its end never make it wrap. Other lines, with
// mnemonics, tabs or characters a fallback font may draw, are laid out.
int FrameMeasure::lineWidth(const QString& line) {
    const auto known = widths_.constFind(line);
    if (known != widths_.cend()) return *known;
    const bool plain = std::all_of(line.cbegin(), line.cend(), [](QChar c) {
        return c.unicode() >= 0x20 && c.unicode() < 0x7F && c != u'&';
    });
    int width;
    if (!plain) {
        width = laidOut(font_, line).width();
    } else {
        qsizetype end = line.size();
        while (end > 0 && line[end - 1] == u' ') --end;
        width = qCeil(metrics_.horizontalAdvance(line.left(end)));
    }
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

#include "FrameSize.h"

#include <QFontMetrics>
#include <QStringView>
#include <algorithm>

#include "LineMeasure.h"

namespace quibbet {
namespace {

// Measured lines kept, so that a long animation of ever new lines stays small.
constexpr qsizetype kRememberedLines = 4096;

}  // namespace

FrameMeasure::FrameMeasure(const QFont& font)
    : font_(std::make_unique<LineFont>(font)),
      lineSpacing_(std::max(1, QFontMetrics(font).lineSpacing())) {}

FrameMeasure::~FrameMeasure() = default;

// A line is as wide as drawFrame finds it when it decides where to wrap,
// without the blanks at its end, which never make it wrap; wider where its
// last glyph's ink overhangs, so that no picture cuts that off.
int FrameMeasure::lineWidth(const QString& line) {
    const auto known = widths_.constFind(line);
    if (known != widths_.cend()) return *known;
    const QStringView shown = withoutTrailingBlanks(line);
    int width = 0;
    if (!shown.isEmpty()) {
        const ShapedText shaped(shown, *font_);
        width = std::max(*shaped.width(0, shown.size()), shaped.inkWidth());
    }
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

}  // namespace quibbet

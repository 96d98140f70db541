#include "FrameSize.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QStringView>
#include <algorithm>
#include <cmath>

#include "LineMeasure.h"

namespace quibbet {
namespace {

// Measured lines kept, so that a long animation of ever new lines stays small.
constexpr qsizetype kRememberedLines = 4096;

}  // namespace

FrameMeasure::FrameMeasure(const QFont& font)
    : font_(std::make_unique<LineFont>(font)),
      lineSpacing_(std::max(1, QFontMetrics(font).lineSpacing())),
      ascent_(QFontMetricsF(font).ascent()) {}

FrameMeasure::~FrameMeasure() = default;

// A line is as wide as drawFrame finds it when it decides where to wrap,
// without the blanks at its end, which never make it wrap; wider where ink
// reaches further (a glyph beyond its advance, an underline), so that no
// picture cuts that off. Its ink can reach below the line where a fallback
// font draws some of its characters: the line stays on the font's baseline,
// and that font reaches further down.
FrameMeasure::LineSize FrameMeasure::lineSize(const QString& line) {
    const auto known = sizes_.constFind(line);
    if (known != sizes_.cend()) return *known;
    const QStringView shown = withoutTrailingBlanks(line);
    LineSize size{0, 0};
    if (!shown.isEmpty()) {
        const ShapedText shaped(shown, *font_);
        size.width = std::max(*shaped.width(0, shown.size()), shaped.inkWidth());
        // "&" may mark a blank at the end, which is then drawn underlined.
        if (shown.size() < line.size() && shown.contains(u'&')) {
            size.width = std::max(size.width, ShapedText(line, *font_).inkWidth());
        }
        // From the font's baseline as far down as the lowest of the fonts it
        // draws with.
        size.inkBottom = int(std::ceil(ascent_ + shaped.descent()));
    }
    if (sizes_.size() >= kRememberedLines) sizes_.clear();
    sizes_.insert(line, size);
    return size;
}

QSize FrameMeasure::size(const QString& frame) {
    if (frame.isEmpty()) return {0, 0};
    int width = 0;
    int lines = 0;
    LineSize last{0, 0};
    for (qsizetype start = 0;; ++lines) {
        const qsizetype end = frame.indexOf(u'\n', start);
        last = lineSize(frame.mid(start, end < 0 ? -1 : end - start));
        width = std::max(width, last.width);
        if (end < 0) break;
        start = end + 1;
    }
    return {width, std::max((lines + 1) * lineSpacing_, lines * lineSpacing_ + last.inkBottom)};
}

}  // namespace quibbet

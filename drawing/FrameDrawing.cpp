#include "FrameDrawing.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QRect>
#include <QString>
#include <QStringView>
#include <optional>

#include "LineMeasure.h"

namespace quibbet {
namespace {

// Whether the shaped line is known to give the widths measured one part at a
// time: only for text in one script without clusters, where no font
// fallback, contextual shaping or reordering can set the parts apart. Other
// lines are measured part by part.
bool needsPartByPart(QStringView line) {
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char16_t u = line[i].unicode();
        const bool plain = (u >= 0x20 && u < 0x7F) || u == u'\t' || (u >= 0xA0 && u <= 0xFF);
        if (!plain) return true;
        // A mnemonic on a blank is drawn apart from its neighbours.
        if (u == u'&' && i + 1 < line.size() && isBlank(line[i + 1])) return true;
    }
    return false;
}

// Breaks one line of the frame (no "\n" in it) into the lines shown. A part
// of the line is measured in the line shaped once from the start of the line
// shown, unless `partByPart`, or unless the shaped line cannot tell where the
// part ends: then it is shaped on its own. Both give the same widths.
void breakLine(QStringView line, const LineFont& font, int width, int maxLines, bool partByPart,
               QStringList& lines) {
    partByPart = partByPart || needsPartByPart(line);
    std::optional<ShapedText> shaped;
    qsizetype shapedFrom = 0;
    qsizetype start = 0;
    // The width of the line shown from `start` if it ended at `end`.
    const auto widthTo = [&](qsizetype end) {
        const QStringView part = withoutTrailingBlanks(line.sliced(start, end - start));
        if (!partByPart) {
            if (!shaped) {
                shaped.emplace(line.sliced(start), font);
                shapedFrom = start;
            }
            const qsizetype from = start - shapedFrom;
            if (const auto known = shaped->width(from, from + part.size())) return *known;
        }
        return font.width(part);
    };
    while (lines.size() < maxLines) {
        // The line runs to the last break that keeps it within the width, or,
        // when even the first does not, to that first break.
        qsizetype end = -1;
        for (qsizetype at = start + 1; at <= line.size(); ++at) {
            if (at < line.size() && !mayBreakAt(line, at)) continue;
            if (end < 0 && at == line.size()) break;  // the whole line, wide or not
            const bool fits = widthTo(at) <= width;
            if (!fits && end >= 0) break;
            end = at;
            if (!fits) break;
        }
        if (end < 0 || end == line.size()) {
            lines.append(line.sliced(start).toString());
            return;
        }
        lines.append(withoutTrailingBlanks(line.sliced(start, end - start)).toString());
        start = end;
        // Tabs are expanded from the start of each line drawn.
        if (shaped && line.sliced(start).contains(u'\t')) shaped.reset();
    }
}

}  // namespace

QStringList frameLines(const QString& frame, const QFont& font, int width, int maxLines) {
    const LineFont lineFont(font);
    // Proportional fonts are measured part by part: their tabs and blanks
    // do not always measure alike shaped with the rest of the line.
    const bool partByPart = !QFontInfo(font).fixedPitch();
    QStringList lines;
    for (QStringView line : QStringView(frame).split(u'\n')) {
        if (lines.size() >= maxLines) break;
        breakLine(line, lineFont, width, maxLines, partByPart, lines);
    }
    return lines;
}

void drawFrame(QPainter& painter, const QRect& area, const QString& frame,
               const FrameStyle& style) {
    painter.save();
    painter.setClipRect(area);
    painter.fillRect(area, style.background);
    painter.setFont(style.font);
    painter.setPen(style.text);
    const QFontMetrics metrics = painter.fontMetrics();
    const int spacing = qMax(1, metrics.lineSpacing());
    const int shown = area.height() / spacing + 1;
    int top = area.top();
    for (const QString& line : frameLines(frame, painter.font(), area.width(), shown)) {
        painter.drawText(QRect(area.left(), top, area.width(), area.bottom() - top + 1), kLineFlags,
                         line);
        top += spacing;
    }
    painter.restore();
}

}  // namespace quibbet

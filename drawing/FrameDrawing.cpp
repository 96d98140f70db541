#include "FrameDrawing.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>
#include <QRect>
#include <QString>
#include <QStringView>
#include <QTextLayout>
#include <memory>
#include <optional>
#include <vector>

#include "LineMeasure.h"

namespace quibbet {
namespace {

// How far a line drawn from the top of its row must be raised, so that its
// baseline lies where the font's own does: drawText and QTextLayout put the
// baseline of a line below as many pixels as the tallest font in it reaches
// above its baseline, and a fallback font for CJK, Hangul or emoji reaches
// higher than the play area's font. A taller glyph then overhangs the row
// above instead of moving its line down.
qreal raiseOf(const QString& text, const LineFont& font) {
    return ShapedText(text, font).ascent() - QFontMetricsF(font.font()).ascent();
}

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
        // A rest that fits is the last line: measuring each of its breaks
        // costs time that grows with the square of a long line's length.
        if (widthTo(line.size()) <= width) {
            lines.append(line.sliced(start).toString());
            return;
        }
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

// A frame's lines laid out once, for one font and area, to be painted as
// often as the frame is shown.
class FrameDrawer::LaidOutFrame {
public:
    LaidOutFrame(const QString& frame, const QFont& font, const QRect& area, int spacing) {
        const LineFont lineFont(font);
        const int shown = area.height() / spacing + 1;
        for (const QString& text : frameLines(frame, font, area.width(), shown)) {
            Line& line = lines_.emplace_back();
            if (withoutTrailingBlanks(text).isEmpty()) continue;  // nothing to draw
            const bool pairMarked = marksAPair(text);
            if (lineFont.slanted() || pairMarked) {
                // What drawText cannot draw: what the font's style lacks, from
                // its upright face, and an "&" before an emoji, whose halves
                // it draws as two boxes.
                const ShapedText shaped(text, lineFont);
                if (pairMarked || shaped.drawsUpright()) {
                    line.layout = shaped.drawnLayout();
                    line.raise = line.layout->lineAt(0).ascent() - QFontMetricsF(font).ascent();
                    continue;
                }
            }
            if (text.contains(u'&') || needsPartByPart(text)) {
                // Mnemonics, and characters that may come from other fonts,
                // combine or run right to left, are left to drawText: a
                // layout of our own draws the same pixels only without them.
                line.text = text;
                line.raise = raiseOf(text, lineFont);
                continue;
            }
            line.layout = std::make_unique<QTextLayout>(QString(text).replace(u'\r', u' '), font);
            line.layout->setTextOption(lineFont.option());
            line.layout->setCacheEnabled(true);
            line.layout->beginLayout();
            line.layout->createLine().setLineWidth(kUnbounded);
            line.layout->endLayout();
            line.raise = line.layout->lineAt(0).ascent() - QFontMetricsF(font).ascent();
        }
    }

    // Draws each line as drawText draws it from the left end of its row,
    // raised onto the font's baseline: clipped to the rest of the area below
    // the line's top only when the line overflows that.
    void draw(QPainter& painter, const QRect& area, int spacing) const {
        int top = area.top();
        for (const Line& line : lines_) {
            const QRectF rest(area.left(), top - line.raise, area.width(),
                              area.bottom() + 1 - (top - line.raise));
            top += spacing;
            if (!line.layout) {
                if (!line.text.isEmpty()) painter.drawText(rest, kLineFlags, line.text);
                continue;
            }
            const QTextLine shaped = line.layout->lineAt(0);
            const QRectF bounds(rest.topLeft(), QSizeF(shaped.naturalTextWidth(), shaped.height()));
            if (rest.contains(bounds)) {
                line.layout->draw(&painter, rest.topLeft());
            } else {
                painter.save();
                painter.setClipRect(rest, Qt::IntersectClip);
                line.layout->draw(&painter, rest.topLeft());
                painter.restore();
            }
        }
    }

private:
    static constexpr qreal kUnbounded = 0x01000000;

    struct Line {
        std::unique_ptr<QTextLayout> layout;
        QString text;     // drawn by drawText where there is no layout
        qreal raise = 0;  // how far above its row's top the line starts
    };
    std::vector<Line> lines_;
};

FrameDrawer::FrameDrawer() = default;
FrameDrawer::~FrameDrawer() = default;

void FrameDrawer::draw(QPainter& painter, const QRect& area, const QString& frame,
                       const FrameStyle& style) {
    painter.save();
    // A painter on a picture leaves the direction to each line's text, where
    // the play area's is left to right: a line that starts in Arabic or
    // Hebrew would put its words and its blanks at the end on the other side.
    if (painter.layoutDirection() == Qt::LayoutDirectionAuto) {
        painter.setLayoutDirection(Qt::LeftToRight);
    }
    painter.setClipRect(area);
    painter.fillRect(area, style.background);
    painter.setFont(style.font);
    painter.setPen(style.text);
    const QFont& font = painter.font();
    const int spacing = qMax(1, QFontMetrics(font).lineSpacing());
    const int dpi = painter.device() ? painter.device()->logicalDpiY() : 0;
    if (font != font_ || area.size() != size_ || dpi != dpi_ ||
        painter.layoutDirection() != direction_) {
        frames_.clear();
        font_ = font;
        size_ = area.size();
        dpi_ = dpi;
        direction_ = painter.layoutDirection();
    }
    if (direction_ == Qt::LeftToRight) {
        auto known = frames_.find(frame);
        if (known == frames_.end()) {
            if (frames_.size() >= kKeptFrames) frames_.clear();
            known =
                frames_.emplace(frame, std::make_unique<LaidOutFrame>(frame, font, area, spacing))
                    .first;
        }
        known->second->draw(painter, area, spacing);
    } else {
        // Right to left, drawText turns "left" into "right": leave it all to it.
        const LineFont lineFont(font);
        int top = area.top();
        for (const QString& line :
             frameLines(frame, font, area.width(), area.height() / spacing + 1)) {
            const qreal lineTop = top - (line.isEmpty() ? 0 : raiseOf(line, lineFont));
            painter.drawText(
                QRectF(area.left(), lineTop, area.width(), area.bottom() + 1 - lineTop), kLineFlags,
                line);
            top += spacing;
        }
    }
    painter.restore();
}

void drawFrame(QPainter& painter, const QRect& area, const QString& frame,
               const FrameStyle& style) {
    FrameDrawer().draw(painter, area, frame, style);
}

}  // namespace quibbet

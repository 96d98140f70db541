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
#include <algorithm>
#include <bitset>
#include <limits>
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

// The first place from `from` on where the line may break, or its end. Most
// characters cannot end a word: those are passed over without a look at what
// follows them, so that a line of megabytes is searched at once.
qsizetype nextBreak(QStringView line, qsizetype from) {
    const char16_t* p = line.utf16();
    for (qsizetype at = from; at < line.size(); ++at) {
        const char16_t before = p[at - 1];
        if (before < 0x1100 && before != u' ' && before != u'\t') continue;
        if (mayBreakAt(line, at)) return at;
    }
    return line.size();
}

// How many characters are shaped at once to measure the parts of a line, at
// the least; and how many of a part's first characters tell whether a part
// much longer than a line is too wide for it.
constexpr qsizetype kShapedAtOnce = 4096;
constexpr qsizetype kProbe = 1024;

// How much wider than the line a part's first characters must be for the
// whole part to be wider than the line too: more than what the characters
// after them could take back by kerning or shaping with them. A line of no
// set width (the widest int) has no slack beyond it.
int probeSlack(const LineFont& font, int width) {
    const qint64 slack = qint64(width) + 16 * qint64(QFontMetrics(font.font()).height());
    return int(std::min<qint64>(slack, std::numeric_limits<int>::max()));
}

// Where a part of `line` from `start` may be cut after about `length`
// characters without splitting a pair of halves, a character from its
// marks, or an "&" from the character it marks.
qsizetype cutAfter(QStringView line, qsizetype start, qsizetype length) {
    qsizetype cut = std::min(line.size(), start + length);
    qsizetype i = start;
    while (i < cut) i += line[i] == u'&' ? 2 : 1;
    cut = std::min(line.size(), i);
    while (cut < line.size() && (line[cut].isLowSurrogate() || line[cut].isMark())) ++cut;
    return cut;
}

// Breaks one line of the frame (no "\n" in it) into the lines shown: the rest
// of the line where it fits, else as the parts between its breaks fit one
// after another. A part is measured in
// the line shaped a stretch at a time from the start of the line shown,
// unless `partByPart`, or unless the stretch holds text that shapes
// otherwise part by part, or the shaped stretch cannot tell where the part
// ends: then it is shaped on its own. Both give the same widths. Only as
// much of the line is looked at as the lines shown need.
void breakLine(const QString& frame, QStringView line, const LineFont& font, int width,
               int maxLines, bool partByPart, QStringList& lines) {
    // A line shown that is all of the frame shares its text.
    const auto rest = [&](qsizetype from) {
        const QStringView shown = line.sliced(from);
        return shown.size() == frame.size() ? frame : shown.toString();
    };
    std::optional<ShapedText> shaped;
    qsizetype shapedFrom = 0, shapedTo = -1;
    qsizetype start = 0;
    // The width of the line shown from `start` if it ended at `end`.
    const auto widthTo = [&](qsizetype end) {
        const QStringView part = withoutTrailingBlanks(line.sliced(start, end - start));
        if (partByPart) return font.width(part);
        if (start < shapedFrom || end > shapedTo) {
            shapedFrom = start;
            shapedTo = std::max(end, cutAfter(line, start, kShapedAtOnce));
            // An "&" at the stretch's end marks the character after it.
            const bool stretchPlain =
                !needsPartByPart(line.sliced(start, std::min(line.size(), shapedTo + 1) - start));
            shaped.reset();
            if (!stretchPlain) {
                // As for a line that is not plain: the rest goes part by part.
                partByPart = true;
                return font.width(part);
            }
            shaped.emplace(line.sliced(start, shapedTo - start), font);
        }
        if (shaped) {
            const qsizetype from = start - shapedFrom;
            if (const auto known = shaped->width(from, from + part.size())) return *known;
        }
        return font.width(part);
    };
    // Whether the line shown from `start` fits if it ends at `end`. A part
    // far longer than a line can hold is told by its first characters once
    // they are wide enough, so that a word of megabytes is not shaped whole.
    const int slack = probeSlack(font, width);
    const auto fits = [&](qsizetype end) {
        for (qsizetype probe = kProbe; end - start > 2 * probe; probe *= 2) {
            const qsizetype cut = cutAfter(line, start, probe);
            if (cut >= end) break;
            if (widthTo(cut) > slack) return false;
        }
        return widthTo(end) <= width;
    };
    while (lines.size() < maxLines) {
        // A rest that fits is the last line, even where a part of it would
        // not: so a line as wide as it is measured never wraps.
        qsizetype at = nextBreak(line, start + 1);
        if (at == line.size() || fits(line.size())) {
            lines.append(rest(start));
            return;
        }
        // The line runs to the last break that keeps it within the width, or,
        // when even the first does not, to that first break.
        qsizetype end = at;
        for (;;) {
            if (!fits(at)) break;
            end = at;
            if (at == line.size()) break;
            at = nextBreak(line, at + 1);
        }
        if (end == line.size()) {
            lines.append(rest(start));
            return;
        }
        lines.append(withoutTrailingBlanks(line.sliced(start, end - start)).toString());
        start = end;
        // Tabs are expanded from the start of each line drawn.
        if (shapedTo > start && line.sliced(start, shapedTo - start).contains(u'\t')) {
            shapedTo = -1;
        }
    }
}

// Whether nothing in `text` is drawn right to left or changes the order in
// which it is drawn.
bool leftToRightOnly(QStringView text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        switch (QChar::direction(c)) {
            case QChar::DirR:
            case QChar::DirAL:
            case QChar::DirAN:
            case QChar::DirRLE:
            case QChar::DirRLO:
            case QChar::DirLRE:
            case QChar::DirLRO:
            case QChar::DirPDF:
            case QChar::DirRLI:
            case QChar::DirLRI:
            case QChar::DirFSI:
            case QChar::DirPDI:
                return false;
            default:
                break;
        }
    }
    return true;
}

// Whether every character of `text` is a tab or a printable Latin-1 one that
// the font itself has: text that no other font draws, so that it neither
// raises its line nor is drawn right to left.
bool inTheFontOnly(QStringView text, const QFont& font) {
    std::bitset<256> seen;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool simple =
            u == u'\t' || (u >= 0x20 && u < 0x7F) || (u >= 0xA0 && u <= 0xFF && u != 0xAD);
        if (!simple) return false;
        seen.set(u);
    }
    const QFontMetrics metrics(font);
    for (char16_t u = 0x20; u <= 0xFF; ++u) {
        if (seen.test(u) && u != u'&' && !metrics.inFont(QChar(u))) return false;
    }
    return true;
}

// What of a line shown must be drawn for what an area `width` wide shows of
// it: all of it, or, for a line far wider than the area, its first
// characters to well beyond the right edge, where what follows can change no
// pixel inside any more: nothing before it is drawn right to left, and
// after it are only characters of the font itself.
QString shownPart(const QString& text, const LineFont& font, int width) {
    const int slack = probeSlack(font, width);
    for (qsizetype probe = kProbe; 2 * probe < text.size(); probe *= 2) {
        const qsizetype cut = cutAfter(text, 0, probe);
        if (cut >= text.size()) break;
        if (font.width(QStringView(text).first(cut)) <= slack) continue;
        // A character of the font's own goes with it, so that the line is
        // raised as it would be with them all.
        const qsizetype drawn = cutAfter(text, 0, cut + 1);
        if (!leftToRightOnly(QStringView(text).first(drawn)) ||
            !inTheFontOnly(QStringView(text).sliced(cut), font.font())) {
            return text;
        }
        return text.first(drawn);
    }
    return text;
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
        breakLine(frame, line, lineFont, width, maxLines, partByPart, lines);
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
        for (const QString& whole : frameLines(frame, font, area.width(), shown)) {
            const QString text = shownPart(whole, lineFont, area.width());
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

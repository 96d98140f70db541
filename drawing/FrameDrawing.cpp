#include "FrameDrawing.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QRect>
#include <QString>
#include <QStringView>
#include <QTextLayout>
#include <QTextOption>
#include <cmath>
#include <optional>
#include <vector>

namespace quibbet {
namespace {

constexpr int kLineFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextShowMnemonic | Qt::TextExpandTabs;

bool isBlank(QChar c) { return c == u' ' || c == u'\t'; }

// East Asian wide and full-width characters: text written in them has no
// spaces, so a line may break after any of them.
bool isFullWidth(char32_t c) {
    struct Range {
        char32_t first, last;
    };
    static constexpr Range kRanges[] = {
        {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},
        {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},
        {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
        {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},
        {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
        {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},
        {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},
        {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
        {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x2E80, 0x303E},
        {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
        {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},
        {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4},
        {0x17000, 0x18CFF}, {0x1AFF0, 0x1B2FF}, {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
        {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F2FF}, {0x1F300, 0x1F64F},
        {0x1F680, 0x1F6FF}, {0x1F7E0, 0x1F7EB}, {0x1F90C, 0x1F9FF}, {0x1FA70, 0x1FAFF},
        {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
    };
    if (c < kRanges[0].first) return false;
    for (const Range& range : kRanges) {
        if (c < range.first) return false;
        if (c <= range.last) return true;
    }
    return false;
}

// Whether a line may break at `at`, between line[at - 1] and line[at].
bool mayBreakAt(QStringView line, qsizetype at) {
    const QChar next = line[at];
    if (isBlank(next)) return false;  // only at the end of a run of blanks
    const QChar before = line[at - 1];
    if (isBlank(before)) return true;
    if (next.isLowSurrogate() && before.isHighSurrogate()) return false;
    if (next.isMark()) return false;  // a combining mark stays with its character
    char32_t c = before.unicode();
    if (before.isLowSurrogate() && at >= 2 && line[at - 2].isHighSurrogate()) {
        c = QChar::surrogateToUcs4(line[at - 2], before);
    }
    return isFullWidth(c);
}

QStringView withoutTrailingBlanks(QStringView text) {
    qsizetype end = text.size();
    while (end > 0 && isBlank(text[end - 1])) --end;
    return text.first(end);
}

int drawnWidth(const QFontMetrics& metrics, QStringView text) {
    if (text.isEmpty()) return 0;
    return metrics.boundingRect(QRect(0, 0, INT_MAX / 2, INT_MAX / 2), kLineFlags, text.toString())
        .width();
}

// Where the parts of a line end when drawn. The line from `from` on is shaped
// once, as drawText shapes it ("&" prefixes taken out, tabs expanded from
// `from`), and the width of a part that starts at a break is read off it. A
// part whose ends the shaped text cannot tell (no cursor position there: a
// break inside a cluster) is measured on its own.
class ShapedLine {
public:
    ShapedLine(QStringView line, qsizetype from, const QFont& font, const QFontMetrics& metrics)
        : line_(line), from_(from), metrics_(metrics) {
        const QStringView rest = line.sliced(from);
        QString shown;
        shown.reserve(rest.size());
        shownAt_.resize(size_t(rest.size()) + 1);
        for (qsizetype i = 0; i < rest.size(); ++i) {
            shownAt_[size_t(i)] = int(shown.size());
            if (rest[i] == u'&') {
                // "&" is dropped and the character after it kept as it is.
                if (++i == rest.size()) break;
                shownAt_[size_t(i)] = int(shown.size());
            }
            shown += rest[i];
        }
        shownAt_[size_t(rest.size())] = int(shown.size());
        layout_.setText(shown);
        layout_.setFont(font);
        QTextOption option(Qt::AlignLeft);
        option.setWrapMode(QTextOption::ManualWrap);
        option.setTabStopDistance(qRound(QFontMetricsF(font).horizontalAdvance(u'x') * 8));
        option.setTextDirection(Qt::LeftToRight);
        layout_.setTextOption(option);
        layout_.beginLayout();
        QTextLine shaped = layout_.createLine();
        shaped.setLineWidth(1e9);
        layout_.endLayout();
    }

    // The drawn width of the part of the line from `start` (a break or the
    // start of the line) to `end`, its trailing blanks left out.
    int width(qsizetype start, qsizetype end) const {
        const QStringView part = withoutTrailingBlanks(line_.sliced(start, end - start));
        if (part.isEmpty()) return 0;
        const int left = shownAt_[size_t(start - from_)];
        const int right = shownAt_[size_t(start + part.size() - from_)];
        if (!layout_.isValidCursorPosition(left) || !layout_.isValidCursorPosition(right)) {
            return drawnWidth(metrics_, part);
        }
        const QTextLine shaped = layout_.lineAt(0);
        return int(std::ceil(shaped.cursorToX(right) - shaped.cursorToX(left)));
    }

private:
    QStringView line_;
    qsizetype from_;
    const QFontMetrics& metrics_;
    std::vector<int> shownAt_;  // where each character of the line lands in `layout_`
    QTextLayout layout_;
};

// Whether the shaped line is known to give the widths measured one part at a
// time: only for text in one script without clusters, where no font
// fallback, contextual shaping or reordering can set the parts apart. Other
// lines are measured part by part.
bool needsExactWidths(QStringView line) {
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char16_t u = line[i].unicode();
        const bool plain = (u >= 0x20 && u < 0x7F) || u == u'\t' || (u >= 0xA0 && u <= 0xFF);
        if (!plain) return true;
        // A mnemonic on a blank is drawn apart from its neighbours.
        if (u == u'&' && i + 1 < line.size() && isBlank(line[i + 1])) return true;
    }
    return false;
}

// Breaks one line of the frame (no "\n" in it) into the lines shown.
void breakLine(QStringView line, const QFont& font, const QFontMetrics& metrics, int width,
               int maxLines, bool measured, QStringList& lines) {
    const bool exact = measured || needsExactWidths(line);
    std::optional<ShapedLine> shaped;
    qsizetype start = 0;
    while (lines.size() < maxLines) {
        // The line runs to the last break that keeps it within the width, or,
        // when even the first does not, to that first break.
        qsizetype end = -1;
        for (qsizetype at = start + 1; at <= line.size(); ++at) {
            if (at < line.size() && !mayBreakAt(line, at)) continue;
            if (end < 0 && at == line.size()) break;  // the whole line, wide or not
            if (!exact && !shaped) shaped.emplace(line, start, font, metrics);
            const int drawn =
                exact ? drawnWidth(metrics, withoutTrailingBlanks(line.sliced(start, at - start)))
                      : shaped->width(start, at);
            const bool fits = drawn <= width;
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

QStringList breakLines(const QString& frame, const QFont& font, int width, int maxLines,
                       bool measured) {
    const QFontMetrics metrics(font);
    // Proportional fonts are measured part by part: their tabs and blanks
    // do not always measure alike shaped with the rest of the line.
    const bool partByPart = measured || !QFontInfo(font).fixedPitch();
    QStringList lines;
    for (QStringView line : QStringView(frame).split(u'\n')) {
        if (lines.size() >= maxLines) break;
        breakLine(line, font, metrics, width, maxLines, partByPart, lines);
    }
    return lines;
}

}  // namespace

QStringList frameLines(const QString& frame, const QFont& font, int width, int maxLines) {
    return breakLines(frame, font, width, maxLines, false);
}

QStringList frameLinesMeasured(const QString& frame, const QFont& font, int width, int maxLines) {
    return breakLines(frame, font, width, maxLines, true);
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

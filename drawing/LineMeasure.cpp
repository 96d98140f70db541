#include "LineMeasure.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QList>
#include <QRawFont>
#include <QString>
#include <QTextBoundaryFinder>
#include <QTextCharFormat>
#include <algorithm>
#include <cmath>

#include "DesignFonts.h"

namespace quibbet {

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

namespace {

int wholePixels(qreal width) { return int(std::ceil(width)); }

// How many code units of `shown` from `at` "&" underlines: the whole
// character, both halves of a pair where drawText would split them.
int markedLength(const QString& shown, int at) {
    return at + 1 < shown.size() && shown[at].isHighSurrogate() && shown[at + 1].isLowSurrogate()
               ? 2
               : 1;
}

// A line's width when it is laid out as one line, whatever its length.
constexpr qreal kUnbounded = 1e9;

// How far right the ink of a laid-out line reaches: its advances, and beyond
// them where a glyph's ink reaches past its advance (a box-drawing line
// joining its neighbour, the foot of an "A", a slanted letter) or where a
// character in `underlined` is underlined, blanks too. Blanks at the end
// count only where the font draws a line under or through them.
qreal inkRight(const QTextLayout& layout, const std::vector<int>& underlined) {
    const QFont& font = layout.font();
    const QTextLine line = layout.lineAt(0);
    const auto shownEnd = int(withoutTrailingBlanks(layout.text()).size());
    // The natural width counts the overhang of the last glyph as Qt knows
    // it, and the blanks at the end.
    qreal right =
        shownEnd == layout.text().size() || font.underline() || font.strikeOut() || font.overline()
            ? line.naturalTextWidth()
            : line.cursorToX(shownEnd);
    for (const QGlyphRun& run : line.glyphRuns()) {
        const QRawFont glyphFont = run.rawFont();
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        for (qsizetype i = 0; i < glyphs.size(); ++i) {
            right = std::max(right, positions[i].x() + glyphFont.boundingRect(glyphs[i]).right());
        }
    }
    for (const int at : underlined) {
        right = std::max(right, line.cursorToX(at + markedLength(layout.text(), at)));
    }
    return right;
}

}  // namespace

QString withTwoCellsAsXx(QStringView text) {
    // Below U+1100 every character takes one cell, or none.
    if (std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x1100; })) {
        return text.toString();
    }
    QString out;
    out.reserve(text.size());
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype start = 0;
    while (start < text.size()) {
        clusters.setPosition(start);
        qsizetype end = clusters.toNextBoundary();
        if (end <= start) end = text.size();
        const QStringView cluster = text.sliced(start, end - start);
        const QList<uint> points = cluster.toUcs4();
        const auto isRegionalIndicator = [](uint c) { return c >= 0x1F1E6 && c <= 0x1F1FF; };
        const bool twoCells = isFullWidth(points.front()) || cluster.contains(QChar(0xFE0F)) ||
                              (points.size() >= 2 && isRegionalIndicator(points[0]) &&
                               isRegionalIndicator(points[1]));
        if (twoCells) {
            out += QLatin1String("xx");
        } else {
            out += cluster;
        }
        start = end;
    }
    return out;
}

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

bool marksAPair(QStringView text) {
    for (qsizetype i = text.indexOf(u'&'); i >= 0 && i + 2 < text.size();
         i = text.indexOf(u'&', i + 2)) {
        if (text[i + 1].isHighSurrogate() && text[i + 2].isLowSurrogate()) return true;
    }
    return false;
}

QStringView withoutTrailingBlanks(QStringView text) {
    qsizetype end = text.size();
    while (end > 0 && isBlank(text[end - 1])) --end;
    return text.first(end);
}

LineFont::LineFont(const QFont& font) : font_(font), option_(Qt::AlignLeft) {
    if (QFontInfo(font).style() != QFont::StyleNormal) {
        coverage_ = std::make_shared<FontCoverage>(font);
    }
    option_.setWrapMode(QTextOption::ManualWrap);
    option_.setTabStopDistance(qRound(QFontMetricsF(font).horizontalAdvance(u'x') * 8));
    option_.setTextDirection(Qt::LeftToRight);
    // Blanks at the end of a piece count like any others; the line breaking
    // leaves out those it must not count.
    option_.setFlags(QTextOption::IncludeTrailingSpaces);
}

LineFont::~LineFont() = default;

QList<QTextLayout::FormatRange> LineFont::uprightParts(QStringView text) const {
    QList<QTextLayout::FormatRange> parts;
    if (!coverage_) return parts;
    const QFontMetricsF metrics(font_);
    QTextCharFormat upright;
    upright.setFont(coverage_->uprightFont());
    const auto endOfLast = [&] {
        return parts.isEmpty() ? -1 : parts.back().start + parts.back().length;
    };
    for (qsizetype i = 0; i < text.size();) {
        char32_t c = text[i].unicode();
        qsizetype length = 1;
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            length = 2;
        }
        // What the font's own face has is drawn in its style.
        const bool drawnUpright = !metrics.inFontUcs4(c) && coverage_->drawsUpright(c);
        if (drawnUpright || (endOfLast() == i && QChar::isMark(c))) {
            if (endOfLast() == i) {
                parts.back().length += int(length);
            } else {
                parts.append({int(i), int(length), upright});
            }
        }
        i += length;
    }
    return parts;
}

int LineFont::width(QStringView text) const {
    if (text.isEmpty()) return 0;
    return *ShapedText(text, *this).width(0, text.size());
}

int LineFont::inkWidth(QStringView text) const {
    if (text.isEmpty()) return 0;
    return ShapedText(text, *this).inkWidth();
}

ShapedText::ShapedText(QStringView text, const LineFont& font) {
    QString shown;
    shown.reserve(text.size());
    shownAt_.resize(size_t(text.size()) + 1);
    for (qsizetype i = 0; i < text.size(); ++i) {
        shownAt_[size_t(i)] = int(shown.size());
        if (text[i] == u'&') {
            // "&" is dropped and the character after it kept as it is.
            if (++i == text.size()) break;
            shownAt_[size_t(i)] = int(shown.size());
            if (text[i] != u'&') marked_.push_back(int(shown.size()));
        }
        shown += text[i] == u'\r' ? QChar(u' ') : text[i];
    }
    shownAt_[size_t(text.size())] = int(shown.size());
    layout_.setText(shown);
    layout_.setFont(font.font());
    layout_.setTextOption(font.option());
    if (font.slanted()) layout_.setFormats(font.uprightParts(shown));
    layout_.beginLayout();
    QTextLine line = layout_.createLine();
    line.setLineWidth(kUnbounded);
    layout_.endLayout();
}

std::optional<int> ShapedText::width(qsizetype from, qsizetype to) const {
    const int left = shownAt_[size_t(from)];
    const int right = shownAt_[size_t(to)];
    if (left == right) return 0;
    const QTextLine line = layout_.lineAt(0);
    if (left == 0 && right == layout_.text().size()) return wholePixels(line.horizontalAdvance());
    if (!layout_.isValidCursorPosition(left) || !layout_.isValidCursorPosition(right)) {
        return std::nullopt;
    }
    return wholePixels(line.cursorToX(right) - line.cursorToX(left));
}

std::unique_ptr<QTextLayout> ShapedText::drawnLayout() const {
    auto drawn = std::make_unique<QTextLayout>(layout_.text(), layout_.font());
    drawn->setTextOption(layout_.textOption());
    // drawText underlines each character that "&" marks as a format of its
    // own, which shapes it apart from its neighbours (no kerning across it)
    // and may move the glyphs after it; a character outside the Basic
    // Multilingual Plane is underlined whole here.
    QList<QTextLayout::FormatRange> formats = layout_.formats();
    for (const int at : marked_) {
        QTextLayout::FormatRange range;
        range.start = at;
        range.length = markedLength(layout_.text(), at);
        range.format.setFontUnderline(true);
        formats.append(range);
    }
    drawn->setFormats(formats);
    drawn->setCacheEnabled(true);
    drawn->beginLayout();
    drawn->createLine().setLineWidth(kUnbounded);
    drawn->endLayout();
    return drawn;
}

int ShapedText::inkWidth() const {
    if (layout_.text().isEmpty()) return 0;
    if (marked_.empty()) return wholePixels(inkRight(layout_, {}));
    return wholePixels(inkRight(*drawnLayout(), marked_));
}

qreal ShapedText::ascent() const { return layout_.lineAt(0).ascent(); }

qreal ShapedText::descent() const { return layout_.lineAt(0).descent(); }

}  // namespace quibbet

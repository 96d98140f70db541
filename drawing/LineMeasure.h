#pragma once

// How the play area measures the text of its lines: the line breaking of
// FrameDrawing, the sizes of FrameSize and the tests of both measure here.

#include <QFont>
#include <QString>
#include <QStringView>
#include <QTextLayout>
#include <QTextOption>
#include <memory>
#include <optional>
#include <vector>

namespace quibbet {

class FontCoverage;

// How each line of the play area is drawn: from the top-left, tabs expanded,
// "&" a mnemonic prefix.
constexpr int kLineFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextShowMnemonic | Qt::TextExpandTabs;

inline bool isBlank(QChar c) { return c == u' ' || c == u'\t'; }

// The text without the spaces and tabs at its end, which never make a line
// wrap.
QStringView withoutTrailingBlanks(QStringView text);

// Whether an "&" in `text` marks a character outside the Basic Multilingual
// Plane (an emoji), which drawText would split into two boxes.
bool marksAPair(QStringView text);

// Whether `c` is an East Asian wide or full-width character (width W or F),
// which a monospace font gives two cells.
bool isFullWidth(char32_t c);

// `text` with each character or sequence that a monospace font shows in two
// cells replaced by "xx": wide and full-width characters with what combines
// with them, emoji presentation sequences (a character and U+FE0F) and pairs
// of regional indicators (a flag). Measured in a fixed-pitch font, it gives
// the width that a viewer drawing the text in its own monospace font needs.
QString withTwoCellsAsXx(QStringView text);

// Whether a line of a frame may break at `at`, between line[at - 1] and
// line[at]: after a run of spaces or tabs, or after a full-width character.
bool mayBreakAt(QStringView line, qsizetype at);

// The font a line is drawn in, with the tab stops drawText gives it.
class LineFont {
public:
    explicit LineFont(const QFont& font);
    ~LineFont();

    const QFont& font() const { return font_; }
    const QTextOption& option() const { return option_; }

    // Whether the font is slanted, so that a line may have characters that
    // its style draws only as boxes, drawn from its upright face instead.
    bool slanted() const { return coverage_ != nullptr; }

    // The parts of `text` drawn from the font's upright face, as formats of a
    // layout of `text`: the characters that its style lacks and its upright
    // face has, with the marks that combine with them.
    QList<QTextLayout::FormatRange> uprightParts(QStringView text) const;

    // How wide `text` is, drawn as a line of its own from x = 0: the sum of
    // its characters' advances, rounded up to a whole pixel. Ink that the
    // last glyph puts beyond its advance does not count: a line wraps by
    // advances only.
    int width(QStringView text) const;

    // How far right the ink of `text` drawn from x = 0 reaches: its width,
    // or more where the last glyph overhangs its advance.
    int inkWidth(QStringView text) const;

private:
    QFont font_;
    QTextOption option_;
    std::shared_ptr<FontCoverage> coverage_;  // for a slanted font only
};

// A piece of a line shaped once, as drawText shapes it when the piece starts
// a line: "&" prefixes taken out ("&&" leaves one "&"), a CR drawn as a
// space, tabs expanded from its start.
class ShapedText {
public:
    ShapedText(QStringView text, const LineFont& font);

    // The width from text[from] to text[to], as LineFont::width() measures;
    // nothing where the shaped text has no cursor position at either end (in
    // a cluster), since a piece that starts or ends there shapes otherwise.
    std::optional<int> width(qsizetype from, qsizetype to) const;

    // Whether some characters of the piece are drawn from the font's upright
    // face, which drawText cannot do.
    bool drawsUpright() const { return !layout_.formats().isEmpty(); }

    // The piece laid out as drawText lays it out, to be drawn at the left end
    // of its line: each character that "&" marks underlined, and shaped apart
    // from its neighbours as drawText shapes it; and what drawText cannot
    // do: the parts that the font's style lacks in its upright face, and a
    // marked character outside the Basic Multilingual Plane underlined whole.
    std::unique_ptr<QTextLayout> drawnLayout() const;

    // How far right the ink of the whole piece reaches as drawText draws it,
    // blanks at its end included: its advances, a glyph's ink beyond its
    // advance, the underline of a character that "&" marks.
    int inkWidth() const;

    // How far the piece reaches above and below its baseline: as far as the
    // tallest font it is drawn with, fallback fonts included.
    qreal ascent() const;
    qreal descent() const;

private:
    std::vector<int> shownAt_;  // where each character of the piece lands in `layout_`
    std::vector<int> marked_;   // where the characters that "&" marks land in `layout_`
    QTextLayout layout_;
};

}  // namespace quibbet

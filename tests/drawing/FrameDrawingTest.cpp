#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <algorithm>
#include <cmath>
#include <optional>

#include "DesignFonts.h"
#include "FrameDrawing.h"
#include "FrameLinesReference.h"
#include "FrameSize.h"
#include "LineMeasure.h"
#include "QtTestEnvironment.h"

inline void PrintTo(const QStringList& lines, std::ostream* out) {
    *out << '{';
    for (const QString& line : lines) *out << '"' << line.toStdString() << "\" ";
    *out << '}';
}

namespace quibbet {
namespace {

const auto* const environment = addQtTestEnvironment<QGuiApplication>();

// A frame broken into lines for a width: the advances of `widthOf` in the
// play area's design font, rounded up.
struct WrapCase {
    const char* name;
    QString frame;
    QString widthOf;
    QStringList lines;
};

class FrameLines : public ::testing::TestWithParam<WrapCase> {};

TEST_P(FrameLines, BreakBetweenWordsOnly) {
    const WrapCase& c = GetParam();
    const QFont font = designFont(FontKind::Fixed);
    const int width = int(std::ceil(QFontMetricsF(font).horizontalAdvance(c.widthOf)));
    EXPECT_EQ(frameLines(c.frame, font, width), c.lines);
}

QString cells(int n) { return QString(n, u'x'); }

INSTANTIATE_TEST_SUITE_P(
    Wrapping, FrameLines,
    ::testing::Values(
        WrapCase{"Fits", "abc def", cells(7), {"abc def"}},
        WrapCase{"BreaksAtTheLastSpaceThatFits", "abc def ghi", cells(8), {"abc def", "ghi"}},
        WrapCase{"RunOfSpacesAtTheBreakIsDropped", "abc    def", cells(5), {"abc", "def"}},
        WrapCase{"SpacesInsideTheLineStay", "a  b  c", cells(5), {"a  b", "c"}},
        WrapCase{"TrailingSpacesDoNotWrap", "abc       ", cells(4), {"abc       "}},
        WrapCase{"LeadingSpacesStay", "  ab cd", cells(5), {"  ab", "cd"}},
        WrapCase{"IndentWiderThanTheLineBreaks", "        ab", cells(4), {"", "ab"}},
        WrapCase{"BreaksAtTabs", "ab\tcd", cells(4), {"ab", "cd"}},
        WrapCase{"TabsAndSpacesAtTheBreakAreDropped", "ab \t cd", cells(4), {"ab", "cd"}},
        WrapCase{"LeadingTabStays", "\tab", cells(40), {"\tab"}},
        WrapCase{"NoBreakAfterHyphens", "(o_o)-(o_o)-(o_o)", cells(8), {"(o_o)-(o_o)-(o_o)"}},
        WrapCase{"HyphenatedWordMovesWhole", "ab (o_o)-(o_o)", cells(8), {"ab", "(o_o)-(o_o)"}},
        WrapCase{"NoBreakAfterSlashesOrPunctuation",
                 "a/b/c?d!e,f;g x",
                 cells(4),
                 {"a/b/c?d!e,f;g", "x"}},
        WrapCase{"LongWordRunsOn", "ab abcdefghij cd", cells(5), {"ab", "abcdefghij", "cd"}},
        WrapCase{"LineBreaksStartLines", "ab\n\ncd ef", cells(3), {"ab", "", "cd", "ef"}},
        WrapCase{"FinalLineBreakGivesAnEmptyLine", "ab\n", cells(3), {"ab", ""}},
        WrapCase{"BreaksAfterFullWidthCharacters",
                 QStringLiteral("日本語テキスト"),
                 QStringLiteral("日本語"),
                 {QStringLiteral("日本語"), QStringLiteral("テキス"), QStringLiteral("ト")}},
        WrapCase{"BreaksAfterFullWidthBeforeLatin",
                 QStringLiteral("日本abc"),
                 QStringLiteral("日本ab"),
                 {QStringLiteral("日本"), QStringLiteral("abc")}},
        WrapCase{"NoBreakBeforeFullWidth",
                 QStringLiteral("ab日本"),
                 QStringLiteral("ab"),
                 {QStringLiteral("ab日"), QStringLiteral("本")}},
        WrapCase{"FullWidthOutsideTheBasicPlane",
                 QStringLiteral("\U0002000B\U0002000B\U0002000B"),
                 QStringLiteral("\U0002000B\U0002000B"),
                 {QStringLiteral("\U0002000B\U0002000B"), QStringLiteral("\U0002000B")}},
        WrapCase{"PrefixIsNotMeasured", "a &bcd", cells(5), {"a &bcd"}},
        WrapCase{"PrefixAtTheStartOfAWrappedLine", "ab &cd", cells(4), {"ab", "&cd"}},
        WrapCase{"DoubledAmpersandMeasuresAsOne", "abc&& de", cells(4), {"abc&&", "de"}},
        WrapCase{"PrefixBeforeTheBreakingSpace", "ab& cd", cells(3), {"ab&", "cd"}},
        // "W" draws a pixel beyond its advance; only advances count.
        WrapCase{"OverhangOfTheLastGlyphDoesNotWrap", "i bW", cells(4), {"i bW"}},
        WrapCase{"OverhangInALongLine",
                 "aaaaaaaaaaaa bbbbbbbbbbbbbbbW",
                 cells(29),
                 {"aaaaaaaaaaaa bbbbbbbbbbbbbbbW"}},
        WrapCase{"OverhangBesideCharactersOutsideLatin1",
                 QStringLiteral("\u2500 bW"),
                 cells(4),
                 {QStringLiteral("\u2500 bW")}},
        WrapCase{"OneCellTooManyWraps", "i bWx", cells(4), {"i", "bWx"}}),
    [](const auto& info) { return info.param.name; });

TEST(FrameLinesLimit, StopsAtTheGivenNumberOfLines) {
    const QFont font = designFont(FontKind::Fixed);
    EXPECT_EQ(frameLines("a b c\nd", font, 1, 2), QStringList({"a", "b"}));
    EXPECT_EQ(frameLines("a\nb\nc", font, 100, 2), QStringList({"a", "b"}));
}

// What a monospace viewer gives two cells: wide and full-width characters
// with what combines with them, emoji presentation sequences and flags; a
// character that is an emoji only with U+FE0F after it takes one cell.
TEST(TwoCells, StandInForWhatTakesTwoCells) {
    const struct {
        QString text, standIn;
    } cases[] = {
        {"plain (o_o)", "plain (o_o)"},
        {QStringLiteral("ab\u6F22\u5B57\U0001F389cd"), "abxxxxxxcd"},
        {QStringLiteral("\uD55C\u1100\u1161|\uFF21"), "xxxx|xx"},
        {QStringLiteral("\u2764\uFE0F \u2764 1\uFE0F\u20E3"), QStringLiteral("xx \u2764 xx")},
        {QStringLiteral("\U0001F1EB\U0001F1F7 \U0001F468\u200D\U0001F469\u200D\U0001F467"),
         "xx xx"},
        {QStringLiteral("e\u0301 \u2500\u2801\u00e9"),
         QStringLiteral("e\u0301 \u2500\u2801\u00e9")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(withTwoCellsAsXx(c.text), c.standIn) << c.text.toStdString();
    }
}

// Random frames from pieces that break, measure or shape unlike plain
// letters, broken in a fixed and a proportional font at widths where a part
// of a line just fits or just fails to: the lines must be those of measuring
// each part on its own.
struct FontCase {
    const char* name;
    QFont font;
};

class FrameLinesAsMeasured : public ::testing::TestWithParam<FontCase> {};

// Half of the frames from ASCII and Latin-1 pieces only, which are shaped a
// line at a time; the rest mixes in full-width, combining, surrogate and
// right-to-left characters.
QString randomFrame(QRandomGenerator& random, bool latinOnly) {
    static const QString latin[] = {"a",
                                    "b",
                                    "x",
                                    "W",
                                    "i",
                                    "f",
                                    "T",
                                    "o",
                                    "V",
                                    "A",
                                    "1",
                                    "(",
                                    ")",
                                    "-",
                                    "/",
                                    ".",
                                    " ",
                                    " ",
                                    "   ",
                                    "\t",
                                    "\t",
                                    "&",
                                    "&&",
                                    "&a",
                                    "& ",
                                    "\n",
                                    "\r",
                                    "abcdefghijklmnop",
                                    "ffi",
                                    "AV",
                                    "Te",
                                    QStringLiteral("\u00e9"),
                                    QStringLiteral("\u00a0"),
                                    QStringLiteral("\u00df")};
    static const QString other[] = {
        QStringLiteral("日"),           QStringLiteral("本語"),       QStringLiteral("テ"),
        QStringLiteral("，"),           QStringLiteral("\u0301"),     QStringLiteral("e\u0301"),
        QStringLiteral("\U0002000B"),   QStringLiteral("\U0001F600"), QStringLiteral("\U0001D400"),
        QStringLiteral("\u1100\u1161"), QStringLiteral("\u05e9"),     QStringLiteral("\u200b"),
        QStringLiteral("\ufe0f")};
    QString frame;
    const int count = random.bounded(1, 60);
    for (int i = 0; i < count; ++i) {
        const int pick = random.bounded(int(std::size(latin) + (latinOnly ? 0 : std::size(other))));
        frame += pick < int(std::size(latin)) ? latin[pick] : other[pick - std::size(latin)];
    }
    return frame;
}

std::string escaped(const QString& text) {
    std::string out;
    for (QChar c : text) {
        out +=
            c.unicode() >= 0x20 && c.unicode() < 0x7f
                ? std::string(1, char(c.unicode()))
                : QStringLiteral("\\u%1").arg(int(c.unicode()), 4, 16, QChar(u'0')).toStdString();
    }
    return out;
}

// Widths at the edges of a frame's parts: a run of n character cells or a
// part of a line up to a break, measured, and one pixel either side.
std::vector<int> edgeWidths(const QString& frame, const QFont& font, QRandomGenerator& random) {
    std::vector<int> widths = {0, 7, 20, 45, 60, 100, 150, 333};
    const auto addEdge = [&](int width) {
        for (int w : {width - 1, width, width + 1}) widths.push_back(w);
    };
    const qreal cell = QFontMetricsF(font).horizontalAdvance(u'x');
    for (int i = 0; i < 3; ++i) addEdge(int(std::ceil(random.bounded(1, 40) * cell)));
    const LineFont lineFont(font);
    const QStringList lines = frame.split(u'\n');
    for (int i = 0; i < 4; ++i) {
        const QString& line = lines[random.bounded(int(lines.size()))];
        std::vector<qsizetype> breaks = {0};
        for (qsizetype at = 1; at < line.size(); ++at) {
            if (mayBreakAt(line, at)) breaks.push_back(at);
        }
        breaks.push_back(line.size());
        const size_t first = random.bounded(int(breaks.size()));
        const size_t last = random.bounded(int(first), int(breaks.size()));
        addEdge(lineFont.width(withoutTrailingBlanks(
            QStringView(line).sliced(breaks[first], breaks[last] - breaks[first]))));
    }
    return widths;
}

TEST_P(FrameLinesAsMeasured, RandomFrames) {
    const QFont& font = GetParam().font;
    FrameMeasure measure(font);
    QRandomGenerator random(12);
    for (int i = 0; i < 600; ++i) {
        const QString frame = randomFrame(random, i % 2 == 0);
        for (int width : edgeWidths(frame, font, random)) {
            ASSERT_EQ(frameLines(frame, font, width), referenceFrameLines(frame, font, width))
                << "frame " << i << " \"" << escaped(frame) << "\" at width " << width;
        }
        // At the width it is measured, no line of the frame wraps.
        ASSERT_EQ(frameLines(frame, font, measure.size(frame).width()), frame.split(u'\n'))
            << "frame " << i << " \"" << escaped(frame) << "\"";
    }
}

QFont proportionalFont() {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(10.5);
    return font;
}

INSTANTIATE_TEST_SUITE_P(Fonts, FrameLinesAsMeasured,
                         ::testing::Values(FontCase{"Fixed", designFont(FontKind::Fixed)},
                                           FontCase{"Form", designFont(FontKind::Form)},
                                           FontCase{"Proportional", proportionalFont()}),
                         [](const auto& info) { return info.param.name; });

// The rightmost column of `image` that holds a pixel `inked` finds.
template <typename Inked>
int rightmostInk(const QImage& image, Inked inked) {
    for (int x = image.width() - 1; x >= 0; --x) {
        for (int y = 0; y < image.height(); ++y) {
            if (inked(image.pixelColor(x, y))) return x;
        }
    }
    return -1;
}

bool notWhite(const QColor& c) { return c != QColor(Qt::white); }

// A frame drawn as an export draws it, `scale` pixels for each, into an area
// 40 pixels wider than `size`.
QImage drawnScaled(const QString& frame, const QFont& font, QSize size, int scale) {
    const QSize area = size + QSize(40, 0);
    QImage image(area * scale, QImage::Format_RGB32);
    image.setDevicePixelRatio(scale);
    QPainter painter(&image);
    drawFrame(painter, QRect(QPoint(0, 0), area), frame, {font, Qt::white, Qt::black});
    return image;
}

QFont fontOf(const QString& family, int pixels) {
    QFont font = designFont(FontKind::Fixed);
    if (!family.isEmpty()) setFontFamilies(font, {family});
    font.setPixelSize(pixels);
    return font;
}

// A picture as wide as FrameMeasure finds a frame holds all of its ink, at
// every scale: where a glyph reaches past its advance, where "&" underlines a
// blank at the end, and where the underline shapes the marked character
// apart from its neighbours.
TEST(FrameMeasure, HoldsAllInkAtEveryScale) {
    const struct {
        const char* name;
        QString family;
        int pixels;
        QString frame;
    } cases[] = {
        {"WideCharactersAndEmoji",
         {},
         12,
         QStringLiteral("AB \u6F22\u5B57 \uD55C\uAE00 \U0001F389")},
        {"LetterBeyondItsAdvance", "DejaVu Serif", 23, "iA"},
        {"BoxDrawingBeyondItsAdvance", "DejaVu Sans", 26, QStringLiteral("B\u2500")},
        {"UnderlinedBlankAtTheEnd", {}, 12, "a& "},
        {"UnderlineSplitsAKerningPair", "DejaVu Sans", 16, "AW&A"},
        {"UnderlineBeforeAnEmoji", {}, 12, QStringLiteral("x&\U0001F389")},
    };
    for (const auto& c : cases) {
        const QFont font = fontOf(c.family, c.pixels);
        const QSize size = FrameMeasure(font).size(c.frame);
        for (int scale = 1; scale <= 4; ++scale) {
            EXPECT_LT(rightmostInk(drawnScaled(c.frame, font, size, scale), notWhite),
                      size.width() * scale)
                << c.name << " at scale " << scale;
        }
    }
}

// A line whose last character is an emoji from the colour font is measured
// as a Latin line is, by its advances, and its ink ends inside the picture.
TEST(FrameMeasure, EmojiAtTheEndIsWhole) {
    const QFont font = designFont(FontKind::Fixed);
    const QString line = QStringLiteral("AB \u6F22\u5B57 \uD55C\uAE00 \U0001F389");
    const QSize size = FrameMeasure(font).size(line);
    EXPECT_EQ(size.width(), int(std::ceil(QFontMetricsF(font).horizontalAdvance(line))));
    const auto colourful = [](const QColor& c) {
        return std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) >
               96;
    };
    for (int scale = 1; scale <= 4; ++scale) {
        const QImage image = drawnScaled(line, font, size, scale);
        const int right = rightmostInk(image, colourful);
        EXPECT_GE(right, 0) << "scale " << scale;
        EXPECT_LT(right, size.width() * scale) << "scale " << scale;
    }
}

// Random frames of every kind of piece, in fixed and proportional fonts,
// upright and slanted, at sizes and scales chosen at random: nothing is drawn
// right of the width FrameMeasure gives.
TEST(FrameMeasure, RandomFramesHoldAllInk) {
    QRandomGenerator random(25);
    const QString families[] = {{}, "DejaVu Sans", "DejaVu Serif"};
    for (int i = 0; i < 300; ++i) {
        const QString frame = randomFrame(random, i % 2 == 0);
        QFont font = fontOf(families[random.bounded(3)], random.bounded(6, 36));
        font.setItalic(random.bounded(3) == 0);
        const int scale = random.bounded(1, 5);
        const QSize size = FrameMeasure(font).size(frame);
        ASSERT_LT(rightmostInk(drawnScaled(frame, font, size, scale), notWhite),
                  size.width() * scale)
            << "frame " << i << " \"" << escaped(frame) << "\" in " << font.toString().toStdString()
            << " at scale " << scale;
    }
}

// The play area as it was drawn before lines were kept laid out: each line of
// frameLines() by drawText on its own, raised onto the font's baseline.
QImage drawnLineByLine(const QString& frame, const FrameStyle& style, QSize size,
                       QImage::Format format) {
    QImage image(size, format);
    QPainter painter(&image);
    painter.setLayoutDirection(Qt::LeftToRight);
    const QRect area = image.rect();
    painter.setClipRect(area);
    painter.fillRect(area, style.background);
    painter.setFont(style.font);
    painter.setPen(style.text);
    const int spacing = qMax(1, painter.fontMetrics().lineSpacing());
    const LineFont lineFont(painter.font());
    int top = 0;
    for (const QString& line :
         frameLines(frame, painter.font(), area.width(), area.height() / spacing + 1)) {
        const qreal raise = line.isEmpty() ? 0
                                           : ShapedText(line, lineFont).ascent() -
                                                 QFontMetricsF(painter.font()).ascent();
        painter.drawText(QRectF(0, top - raise, area.width(), area.bottom() + 1 - (top - raise)),
                         kLineFlags, line);
        top += spacing;
    }
    return image;
}

QImage drawnBy(FrameDrawer& drawer, const QString& frame, const FrameStyle& style, QSize size,
               QImage::Format format) {
    QImage image(size, format);
    QPainter painter(&image);
    drawer.draw(painter, image.rect(), frame, style);
    return image;
}

QFont decoratedFont() {
    QFont font = designFont(FontKind::Fixed);
    font.setUnderline(true);
    font.setStrikeOut(true);
    return font;
}

// Frames drawn from lines kept laid out, the first time and again, are pixel
// for pixel those drawn line by line: in areas that wrap and clip them, in
// fonts with decorations or sized in points.
TEST(FrameDrawer, DrawsWhatDrawTextDrew) {
    QFont pointSized(QStringLiteral("DejaVu Sans Mono"));
    pointSized.setPointSizeF(9.5);
    const FrameStyle styles[] = {
        {designFont(FontKind::Fixed), QColor(0xf0, 0xf0, 0xf0), Qt::black},
        {proportionalFont(), Qt::black, QColor(0x80, 0xff, 0x40)},
        {decoratedFont(), Qt::white, Qt::blue},
        {pointSized, Qt::white, Qt::black},
    };
    const QSize sizes[] = {{212, 390}, {61, 23}, {5, 40}};
    QRandomGenerator random(5);
    std::vector<QString> frames = {QStringLiteral("\u00c9\u00c5\u0130 jy\n\u00c9 \u00c5 gq|"),
                                   QStringLiteral(" (o_o)\n\tA&&B &x\n& \n"),
                                   QStringLiteral("WWWWWWWWWWWWWWWWWWWWWWWWWWWWWW W")};
    for (int i = 0; i < 40; ++i) frames.push_back(randomFrame(random, i % 2 == 0));
    for (const FrameStyle& style : styles) {
        FrameDrawer drawer;
        for (const QSize size : sizes) {
            for (const QString& frame : frames) {
                for (const auto format :
                     {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied}) {
                    // Some glyphs from fallback fonts (an emoji) are not
                    // drawn alike twice by drawText itself: such frames
                    // tell nothing.
                    const QImage expected = drawnLineByLine(frame, style, size, format);
                    if (drawnLineByLine(frame, style, size, format) != expected) continue;
                    // drawText splits a character outside the Basic
                    // Multilingual Plane that "&" marks into two boxes.
                    if (marksAPair(frame)) continue;
                    ASSERT_EQ(drawnBy(drawer, frame, style, size, format), expected)
                        << escaped(frame) << " in " << style.font.toString().toStdString();
                    ASSERT_EQ(drawnBy(drawer, frame, style, size, format), expected)
                        << escaped(frame) << " again";
                }
            }
        }
    }
}

// A picture's painter leaves the direction to each line's text; the play
// area's is left to right. Lines that start in a right-to-left script are
// drawn in a picture as the play area draws them: their words in the order of
// a left-to-right line, blanks at the end on the right.
TEST(FrameDrawer, PicturesRunLeftToRightAsThePlayArea) {
    const FrameStyle style{designFont(FontKind::Fixed), Qt::white, Qt::black};
    const QString frame =
        QStringLiteral("\u0645\u0631\u062D\u0628\u0627 abc  \n\u05E9\u05DC x\nab");
    const auto drawn = [&](std::optional<Qt::LayoutDirection> direction) {
        QImage image(120, 60, QImage::Format_RGB32);
        QPainter painter(&image);
        if (direction) painter.setLayoutDirection(*direction);
        FrameDrawer().draw(painter, image.rect(), frame, style);
        return image;
    };
    EXPECT_EQ(drawn(std::nullopt), drawn(Qt::LeftToRight));
}

// The rows of `image` that hold ink (any pixel unlike the top-left one)
// between the columns `left` and `right`.
std::vector<int> inkedRows(const QImage& image, int left, int right) {
    std::vector<int> rows;
    const QRgb background = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = left; x < right; ++x) {
            if (image.pixel(x, y) != background) {
                rows.push_back(y);
                break;
            }
        }
    }
    return rows;
}

// A line whose characters come from fallback fonts stands where a Latin line
// would: its Latin letters on the rows they take in a Latin line, its other
// glyphs on the design font's baseline, as drawing the line from that
// baseline puts them, however tall the fallback font is.
TEST(FrameDrawer, LinesOfEveryScriptShareTheBaseline) {
    const QString scripts[] = {QStringLiteral("\u6F22\u5B57"), QStringLiteral("\uD55C\uAD6D"),
                               QStringLiteral("\U0001F389\U0001F680"),
                               QStringLiteral("\u250C\u2500\u2510")};
    for (const int pixels : {12, 24}) {
        QFont font = designFont(FontKind::Fixed);
        font.setPixelSize(pixels);
        const FrameStyle style{font, Qt::white, Qt::black};
        const QFontMetrics metrics(font);
        const int spacing = metrics.lineSpacing();
        const int h = metrics.horizontalAdvance(u'H');
        const QSize size(20 * h, 3 * spacing);
        const auto drawn = [&](const QString& frame) {
            QImage image(size, QImage::Format_RGB32);
            QPainter painter(&image);
            FrameDrawer().draw(painter, image.rect(), frame, style);
            return image;
        };
        // Lines above and below, to the right of the line looked at.
        const QString above = QString(12, u' ') + "AB\n";
        const QString below = "\n" + QString(12, u' ') + "Cj";
        const QImage latin = drawn(above + "HxxxxxxH" + below);
        for (const QString& script : scripts) {
            SCOPED_TRACE(escaped(script) + " at " + std::to_string(pixels) + " px");
            const QString line = u'H' + script + u'H';
            const QImage mixed = drawn(above + line + below);
            EXPECT_EQ(inkedRows(mixed, 0, h), inkedRows(latin, 0, h));
            // The fallback glyphs drawn from the Latin line's baseline.
            QImage reference(size, QImage::Format_RGB32);
            reference.fill(Qt::white);
            QPainter painter(&reference);
            painter.setFont(font);
            painter.setPen(Qt::black);
            painter.drawText(QPoint(0, spacing + metrics.ascent()), line);
            painter.end();
            const int right = metrics.horizontalAdvance(u'H' + script);
            EXPECT_EQ(inkedRows(mixed, h, right), inkedRows(reference, h, right));
            // The lines above and below keep their places.
            EXPECT_EQ(mixed.copy(12 * h, 0, 8 * h, size.height()),
                      latin.copy(12 * h, 0, 8 * h, size.height()));
        }
    }
}

// Characters the play area's font lacks come from the fonts merged in for
// them: each class of text art is drawn as glyphs, where a character that no
// installed font has is drawn as the font's empty box. Four characters each,
// so that a class drawn as boxes looks like kMissing.
struct GlyphCase {
    const char* name;
    QString text;
    bool drawn;
    bool colourful;
};

void PrintTo(const GlyphCase& c, std::ostream* out) { *out << c.name; }

class FallbackGlyphs : public ::testing::TestWithParam<GlyphCase> {};

QImage drawnAlone(const QString& text, const FrameStyle& style) {
    QImage image(80, 20, QImage::Format_RGB32);
    QPainter painter(&image);
    drawFrame(painter, image.rect(), text, style);
    return image;
}

// Pixels far from grey, which text in black on white has none of.
int colourfulPixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            count += std::max({c.red(), c.green(), c.blue()}) -
                         std::min({c.red(), c.green(), c.blue()}) >
                     96;
        }
    }
    return count;
}

TEST_P(FallbackGlyphs, AreDrawnOrKnownMissing) {
    const GlyphCase& c = GetParam();
    const FrameStyle style{designFont(FontKind::Fixed), Qt::white, Qt::black};
    const QImage missing = drawnAlone(QStringLiteral("\u0378\u0379\u0380\u0381"), style);
    const QImage image = drawnAlone(c.text, style);
    EXPECT_EQ(image != missing, c.drawn);
    EXPECT_EQ(colourfulPixels(image) > 20, c.colourful);
    FontCoverage coverage(style.font);
    for (const char32_t u : c.text.toUcs4()) {
        EXPECT_EQ(coverage.draws(u), c.drawn) << std::hex << u;
        EXPECT_EQ(coverage.draws(u), c.drawn) << std::hex << u << " again";
    }
}

INSTANTIATE_TEST_SUITE_P(
    TextArt, FallbackGlyphs,
    ::testing::Values(
        GlyphCase{"Braille", QStringLiteral("\u2801\u2803\u28FF\u2847"), true, false},
        GlyphCase{"BoxDrawing", QStringLiteral("\u250C\u2500\u2510\u2502"), true, false},
        GlyphCase{"BlockElements", QStringLiteral("\u2588\u2593\u2591\u2584"), true, false},
        GlyphCase{"ChineseAndJapanese", QStringLiteral("\u6F22\u5B57\u304B\u306A"), true, false},
        GlyphCase{"Korean", QStringLiteral("\uD55C\uAD6D\uC5B4\uAE00"), true, false},
        GlyphCase{"ColourEmoji", QStringLiteral("\U0001F389\U0001F680\U0001F600\U0001F431"), true,
                  true},
        // Nothing a font could draw: never named as missing.
        GlyphCase{"FormattingAndBytesThatAreNotUtf8",
                  QStringLiteral("\u200D\u2060") + QChar(0xDC80) + QChar(0x07), true, false},
        GlyphCase{"PrivateUse", QStringLiteral("\uE000\uE001\U000F0000\U000F0001"), false, false}),
    [](const ::testing::TestParamInfo<GlyphCase>& info) { return std::string(info.param.name); });

// The play area's font as the Font dialog gives it: "DejaVu Serif" in its
// italic style, or upright.
QFont dejaVuSerif(bool italic) {
    QFont font = QFontDatabase::font(QStringLiteral("DejaVu Serif"),
                                     italic ? QStringLiteral("Italic") : QStringLiteral("Book"), 9);
    setFontFamilies(font, {font.family()});
    font.setPixelSize(16);
    return font;
}

// No installed slanted face has Arabic: in an italic font, Arabic comes from
// the upright face, as it looks in the upright font, and is no row of boxes.
// The Latin letters around it stay italic, and the line is measured as drawn.
TEST(SlantedFont, DrawsWhatItsStyleLacksUpright) {
    const QString arabic = QStringLiteral("\u0645\u0631\u062D\u0628\u0627");
    const FrameStyle italic{dejaVuSerif(true), Qt::white, Qt::black};
    const FrameStyle upright{dejaVuSerif(false), Qt::white, Qt::black};
    ASSERT_EQ(QFontInfo(italic.font).style(), QFont::StyleItalic);
    ASSERT_EQ(QFontInfo(upright.font).style(), QFont::StyleNormal);
    const auto drawn = [](const QString& frame, const FrameStyle& style) {
        QImage image(160, 30, QImage::Format_RGB32);
        QPainter painter(&image);
        FrameDrawer().draw(painter, image.rect(), frame, style);
        return image;
    };
    const QImage boxes = drawn(QStringLiteral("\u0378\u0379\u0380\u0381\u0382"), italic);
    EXPECT_NE(drawn(arabic, italic), boxes);
    EXPECT_EQ(drawn(arabic, italic), drawn(arabic, upright));
    const QString mixed = "abc " + arabic + " def";
    EXPECT_NE(drawn(mixed, italic), drawn(mixed, upright));
    FontCoverage coverage(italic.font);
    EXPECT_TRUE(coverage.draws(0x0645));
    EXPECT_TRUE(coverage.drawsUpright(0x0645));
    EXPECT_FALSE(coverage.drawsUpright(u'a'));
    EXPECT_FALSE(coverage.draws(0x0378));

    const QSize size = FrameMeasure(italic.font).size(mixed);
    EXPECT_EQ(frameLines(mixed, italic.font, size.width()), QStringList{mixed});
    EXPECT_GE(size.width(), LineFont(upright.font).width(arabic));
    for (int scale = 1; scale <= 2; ++scale) {
        EXPECT_LT(rightmostInk(drawnScaled(mixed, italic.font, size, scale), notWhite),
                  size.width() * scale);
    }
}

// "&" before an emoji underlines it whole, where drawText draws its two
// halves as boxes: the emoji keeps its colours, in the play area and in the
// pictures, and the line is measured as drawn.
TEST(ColourEmoji, MarkedByAnAmpersandIsUnderlinedWhole) {
    const FrameStyle style{designFont(FontKind::Fixed), Qt::white, Qt::black};
    const QString emoji = QStringLiteral("\U0001F389");
    const QImage plain = drawnAlone("x" + emoji + "y", style);
    const QImage marked = drawnAlone("x&" + emoji + "y", style);
    // The underline may cover a pixel of it.
    EXPECT_GT(colourfulPixels(marked), colourfulPixels(plain) * 9 / 10);
    EXPECT_NE(marked, plain);
    EXPECT_EQ(FrameMeasure(style.font).size("x&" + emoji + "y").width(),
              FrameMeasure(style.font).size("x" + emoji + "y").width());
}

// Each emoji on its own comes in colour, also those that a monochrome face
// among the system's fallback fonts has too (DejaVu Sans's smileys).
TEST(ColourEmoji, EachComesFromTheColourFont) {
    const FrameStyle style{designFont(FontKind::Fixed), Qt::white, Qt::black};
    for (const char32_t emoji : {0x1F600, 0x1F602, 0x1F642, 0x1F389}) {
        EXPECT_GT(colourfulPixels(drawnAlone(QString::fromUcs4(&emoji, 1), style)), 20)
            << std::hex << emoji;
    }
    // So does a font of the user's choosing.
    FrameStyle chosen = style;
    setFontFamilies(chosen.font, {QStringLiteral("DejaVu Serif")});
    EXPECT_GT(colourfulPixels(drawnAlone(QStringLiteral("\U0001F600"), chosen)), 20);
    EXPECT_EQ(QFontInfo(chosen.font).family(), "DejaVu Serif");
}

}  // namespace
}  // namespace quibbet

namespace quibbet {
namespace {

// A line of thousands of characters: `head`, then `body` repeated, then
// `tail`.
struct LongLineCase {
    const char* name;
    QString head, body, tail;
    int width;

    QString line() const {
        QString line = head;
        while (line.size() < 6000) line += body;
        return line + tail;
    }
};

class LongLines : public ::testing::TestWithParam<LongLineCase> {};

const LongLineCase kLongLines[] = {
    {"OneWord", "", "a", "", 212},
    {"OneWordThenWords", "", "b", " cd ef gh ij kl mn op qr st uv", 212},
    {"Words", "", "quick fox ", "", 212},
    {"WordsWithTabs", "", "ab\tcd ", "", 90},
    {"AmpersandsAtEveryPlace", "", "&a&&b", "", 212},
    {"MarksWithoutWidth", "x", "\u0301\u0308", " y", 40},
    {"Ideographs", "", "\u4e2d\u6587", "", 212},
    {"EmojiWord", "", "\U0001F600", " end", 212},
    {"ArabicWord", "", "\u0639\u0631\u0628", " x", 212},
    {"WordThenArabic", "", "a", " \u0639\u0631\u0628", 212},
    {"Latin1", "", "\u00e9\u00fc", "", 212},
    {"WideLine", "", "lorem ipsum dolor ", "", 3000},
};

// The first lines of a long line are what the slow reference breaks, however
// little of the line they are.
TEST_P(LongLines, BreakAsTheReference) {
    const LongLineCase& c = GetParam();
    const QFont font = designFont(FontKind::Fixed);
    const QString line = c.line();
    for (const int shown : {1, 3, 7}) {
        EXPECT_EQ(frameLines(line, font, c.width, shown),
                  referenceFrameLines(line, font, c.width, shown))
            << shown << " lines";
    }
}

// A line far wider than the area is drawn pixel for pixel as drawText draws
// all of it.
TEST_P(LongLines, DrawAsTheWholeLine) {
    const LongLineCase& c = GetParam();
    for (const QFont& font : {designFont(FontKind::Fixed), proportionalFont()}) {
        const FrameStyle style{font, QColor(0xf0, 0xf0, 0xf0), Qt::black};
        const QSize size(std::min(c.width, 600), 120);
        const QString frame = c.line() + QStringLiteral("\nnext");
        const QImage expected =
            drawnLineByLine(frame, style, size, QImage::Format_ARGB32_Premultiplied);
        if (drawnLineByLine(frame, style, size, QImage::Format_ARGB32_Premultiplied) != expected) {
            continue;  // drawText itself draws it otherwise twice
        }
        if (marksAPair(frame)) continue;
        FrameDrawer drawer;
        EXPECT_EQ(drawnBy(drawer, frame, style, size, QImage::Format_ARGB32_Premultiplied),
                  expected)
            << font.toString().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LongLines, ::testing::ValuesIn(kLongLines),
                         [](const auto& info) { return std::string(info.param.name); });

// The same first lines whatever follows them, however long: only what the
// area shows is measured.
TEST(LongLines, ShownLinesDoNotDependOnTheRestOfTheLine) {
    const QFont font = designFont(FontKind::Fixed);
    QString words;
    while (words.size() < 2'000'000) words += QStringLiteral("quick brown fox ");
    EXPECT_EQ(frameLines(words, font, 212, 5), frameLines(words.first(2000), font, 212, 5));
    const QString word(2'000'000, u'w');
    const QStringList wide = frameLines(word + QStringLiteral(" x"), font, 212, 2);
    ASSERT_EQ(wide.size(), 2);
    EXPECT_EQ(wide[0].size(), word.size());
    EXPECT_EQ(wide[1], "x");
}

}  // namespace
}  // namespace quibbet

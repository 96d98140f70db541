#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QGuiApplication>
#include <QRandomGenerator>

#include "DesignFonts.h"
#include "FrameDrawing.h"
#include "QtTestEnvironment.h"

inline void PrintTo(const QStringList& lines, std::ostream* out) {
    *out << '{';
    for (const QString& line : lines) *out << '"' << line.toStdString() << "\" ";
    *out << '}';
}

namespace quibbet {
namespace {

const auto* const environment = addQtTestEnvironment<QGuiApplication>();

// A frame broken into lines for a width: the width of `widthOf` as drawn in
// the play area's design font.
struct WrapCase {
    const char* name;
    QString frame;
    QString widthOf;
    QStringList lines;
};

class FrameLines : public ::testing::TestWithParam<WrapCase> {};

int drawnWidth(const QFontMetrics& metrics, const QString& text) {
    return metrics
        .boundingRect(QRect(0, 0, 100000, 1000),
                      Qt::AlignLeft | Qt::AlignTop | Qt::TextShowMnemonic | Qt::TextExpandTabs,
                      text)
        .width();
}

TEST_P(FrameLines, BreakBetweenWordsOnly) {
    const WrapCase& c = GetParam();
    const QFont font = designFont(FontKind::Fixed);
    EXPECT_EQ(frameLines(c.frame, font, drawnWidth(QFontMetrics(font), c.widthOf)), c.lines);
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
        WrapCase{"PrefixBeforeTheBreakingSpace", "ab& cd", cells(3), {"ab&", "cd"}}),
    [](const auto& info) { return info.param.name; });

TEST(FrameLinesLimit, StopsAtTheGivenNumberOfLines) {
    const QFont font = designFont(FontKind::Fixed);
    EXPECT_EQ(frameLines("a b c\nd", font, 1, 2), QStringList({"a", "b"}));
    EXPECT_EQ(frameLines("a\nb\nc", font, 100, 2), QStringList({"a", "b"}));
}

// Random frames from pieces that break, measure or shape unlike plain
// letters, broken at several widths in a fixed and a proportional font: the
// lines must be those of measuring each part on its own.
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

TEST_P(FrameLinesAsMeasured, RandomFrames) {
    const QFont& font = GetParam().font;
    QRandomGenerator random(12);
    for (int i = 0; i < 600; ++i) {
        const QString frame = randomFrame(random, i % 2 == 0);
        for (int width : {0, 7, 20, 45, 60, 100, 150, 333}) {
            ASSERT_EQ(frameLines(frame, font, width), frameLinesMeasured(frame, font, width))
                << "frame " << i << " \"" << escaped(frame) << "\" at width " << width;
        }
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

}  // namespace
}  // namespace quibbet

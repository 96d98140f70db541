#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QGuiApplication>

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
    const QFontMetrics metrics(designFont(FontKind::Fixed));
    EXPECT_EQ(frameLines(c.frame, metrics, drawnWidth(metrics, c.widthOf)), c.lines);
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
    const QFontMetrics metrics(designFont(FontKind::Fixed));
    EXPECT_EQ(frameLines("a b c\nd", metrics, 1, 2), QStringList({"a", "b"}));
    EXPECT_EQ(frameLines("a\nb\nc", metrics, 100, 2), QStringList({"a", "b"}));
}

}  // namespace
}  // namespace quibbet

// The import's terminal on output that real programs write and that once
// crashed, hung or garbled an import: each row gives the rows it must show.
#include <gtest/gtest.h>

#include <QByteArray>
#include <vector>

#include "TerminalScreen.h"

namespace quibbet::importing {
namespace {

// Feeds terminal output to a TerminalScreen and compares the rows it then shows with expected
// ones. The table-driven test builds a fresh screen per case, writes the whole output in one call
// and refreshes before reading the rows. A separate test takes a single screen through several
// resizes to see which text survives.
struct ScreenCase {
    const char* name;
    int columns;
    int rows;
    QByteArray output;
    std::vector<QByteArray> shown;
};

// Printing only the name keeps megabytes of output out of failure messages.
void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.name; }

class ImportTerminal : public testing::TestWithParam<ScreenCase> {};

TEST_P(ImportTerminal, ShowsTheScreen) {
    const ScreenCase& c = GetParam();
    TerminalScreen screen(c.columns, c.rows);
    screen.write(c.output);
    EXPECT_TRUE(screen.refresh());
    // Empty rows at the bottom are dropped, so cases omit them; empty rows above text still count,
    // as in {"", "x", "y"}.
    std::vector<QByteArray> shown = screen.rows();
    while (!shown.empty() && shown.back().isEmpty()) shown.pop_back();
    EXPECT_EQ(shown, c.shown);
}

// Thirty rounds of ten parameters and the final 1 make one sequence of 301 parameters, none of
// which may show up as text.
QByteArray trueColourRow() {
    QByteArray sgr = "\x1b[";
    for (int i = 0; i < 30; ++i) sgr += "38;2;10;20;30;48;2;40;50;60;";
    return sgr + "1mcolour\x1b[0m";
}

// In the two-mebibyte case, 2097152 % 20 leaves 12 x's on the last wrapped line, with "end" below.
// The InvalidUtf8 literals are split because B and CD would otherwise extend the hex escapes
// before them.
INSTANTIATE_TEST_SUITE_P(
    Faults, ImportTerminal,
    testing::Values(ScreenCase{"SeventeenAndMoreParameters", 20, 2, trueColourRow(), {"colour"}},
                    ScreenCase{"OneEventOfTwoMebibytes",
                               20,
                               2,
                               QByteArray(2 << 20, 'x') + "\r\nend",
                               {QByteArray(2 * 1024 * 1024 % 20, 'x'), "end"}},
                    ScreenCase{"OscStringOfNineMegabytes",
                               20,
                               2,
                               "\x1b]0;" + QByteArray(9000000, 't') + "\x07shown",
                               {"shown"}},
                    ScreenCase{"WideCharacterOnAOneColumnTerminal",
                               1,
                               3,
                               "\xe6\x97\xa5\r\nx\xe6\x97\xa5y",
                               {"", "x", "y"}},
                    ScreenCase{
                        "RepeatBeforeAnyCharacter", 20, 2, "\x1b[b\x1b[999999999bok", {"ok"}},
                    ScreenCase{"AlternateScreenEnteredTwice",
                               20,
                               3,
                               "$ vim\r\n\x1b[?1049h\x1b[3;5H\x1b[?1049h\x1b[2J\x1b[?1049l$ ",
                               {"$ vim", "$"}},
                    ScreenCase{"InvalidUtf8",
                               20,
                               2,
                               "A\xb3\xfa\xfa\xb3"
                               "B\xf8\x80"
                               "CD",
                               {"A\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"
                                "B\xef\xbf\xbd\xef\xbf\xbd"
                                "CD"}}),
    [](const testing::TestParamInfo<ScreenCase>& info) { return info.param.name; });

TEST(ImportTerminal, ResizesBackAndForthKeepTheTopLeftText) {
    TerminalScreen screen(1000, 1000);
    // The cursor goes home first: a resize to fewer rows keeps the cursor's row.
    screen.write("top left\r\n\xe4\xb8\xad\x1b[H");
    // The sizes run 1000, 1, 1000, 1, so the text is cut to one cell before the last resize.
    for (int i = 0; i < 4; ++i) {
        screen.resize(i % 2 ? 1 : 1000, i % 2 ? 1 : 1000);
        screen.refresh();
    }
    screen.resize(3, 2);
    screen.refresh();
    // Growing to 3x2 does not bring back cut text: only the t remains.
    EXPECT_EQ(screen.rows(), (std::vector<QByteArray>{"t", ""}));
}

}  // namespace
}  // namespace quibbet::importing

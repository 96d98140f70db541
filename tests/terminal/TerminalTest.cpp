/*
 * Writes byte strings to a terminal and compares the text left on its screen with the expected
 * one. Most of the checks are rows of one table: a screen size, the bytes, optionally a resize
 * with more bytes after it, and the resulting screen. Every row runs on two terminals, one given
 * the bytes whole and one given them singly, so whatever the parser holds must survive between
 * writes. The tests after the table look at what a screen's text cannot show, such as the cursor's
 * position, row stamps, the version, the attribute flag and character widths.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "Terminal.h"

namespace quibbet::terminal {
namespace {

// The screen's rows joined by "\n", without the empty rows at the end.
std::string screenOf(const Terminal& terminal) {
    // Only line feeds are removed, so a blank row counts as empty because text() gives rows
    // without their trailing spaces. Empty rows above some text stay: an expected "\nx\ny" has an
    // empty first row. The expected screens in the table rely on this and never spell out the rows
    // left blank at the bottom.
    std::string text = terminal.text();
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// One row of the table. The constructor chosen decides whether the case includes a resize; the
// arguments of the two differ from the fifth on, a string for the plain form and a number for the
// resizing one.
struct ScreenCase {
    // Leaves newColumns at 0, which the test takes as no resize, and after empty.
    ScreenCase(const char* name, int columns, int rows, std::string bytes, std::string screen)
        : name(name),
          columns(columns),
          rows(rows),
          bytes(std::move(bytes)),
          screen(std::move(screen)) {}
    // Resized to newColumns x newRows after `bytes`, then given `after`.
    ScreenCase(const char* name, int columns, int rows, std::string bytes, int newColumns,
               int newRows, std::string after, std::string screen)
        : name(name),
          columns(columns),
          rows(rows),
          bytes(std::move(bytes)),
          newColumns(newColumns),
          newRows(newRows),
          after(std::move(after)),
          screen(std::move(screen)) {}

    // Also becomes part of the test's name, so it must be unique in the table and made of letters,
    // digits and underscores only.
    const char* name;
    int columns;
    int rows;
    std::string bytes;
    // 0 means that the case has no resize; newRows and after are then not looked at.
    int newColumns = 0;
    int newRows = 0;
    std::string after;
    // The expected screen as screenOf() gives it, so it must not end in a line feed.
    std::string screen;
};

// Lets googletest name the case in its output instead of dumping the object's bytes.
void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.name; }

// Has no state of its own: both terminals are created in the test body, so nothing carries over
// from one case to the next.
class Screens : public testing::TestWithParam<ScreenCase> {};

// What an xterm shows for the bytes; each row names the behaviour.
TEST_P(Screens, ShowWhatXtermShows) {
    const ScreenCase& c = GetParam();
    Terminal terminal(c.columns, c.rows);
    terminal.write(c.bytes);
    // The bytes written after the resize show where the cursor ended up. With kFiveRows the cursor
    // stands behind the 5 on the last row; going from 5 rows to 3 drops 1 and 2, and an X then
    // gives "3\n4\n5X".
    if (c.newColumns > 0) {
        terminal.resize(c.newColumns, c.newRows);
        terminal.write(c.after);
    }
    // Only text is compared here, never the cursor. That is why many cases write one more
    // character at the end: its place on the screen reveals the cursor's position or a pending
    // wrap.
    EXPECT_EQ(screenOf(terminal), c.screen);
    // The same bytes one at a time give the same screen.
    Terminal byByte(c.columns, c.rows);
    // Splits every escape sequence and every multi-byte character across writes: U+65E5 arrives as
    // three writes of one byte, and nothing may appear until the last. If this run fails where the
    // one above passes, the fault lies in what is kept between writes.
    for (char b : c.bytes) byByte.write(&b, 1);
    if (c.newColumns > 0) {
        byByte.resize(c.newColumns, c.newRows);
        // The text after the resize is split as well, so both runs differ only in how the bytes
        // are cut up. The resize itself falls at the same point in each.
        for (char b : c.after) byByte.write(&b, 1);
    }
    EXPECT_EQ(screenOf(byByte), c.screen);
}

// There is no line break after the 5, so on a screen of five rows nothing scrolls and the cursor
// rests on the bottom row, just behind the 5. The resize cases build on that position.
const std::string kFiveRows = "1\r\n2\r\n3\r\n4\r\n5";

// A cursor position sequence with 41 parameters, all 1: the loop adds 40 and the last comes with
// the H. The first two still count, so the cursor goes to the top left, and the x written next
// turns "ab" into "xb".
const std::string k40Params = [] {
    std::string s = "\x1b[";
    for (int i = 0; i < 40; ++i) s += "1;";
    return s + "1H";
}();

// Positions in the sequences count from 1. As an example, "abcde\x1b[Dx" on 5 columns fills the
// row and holds the cursor in column 5; the move left clears the pending wrap and goes to column
// 4, so x replaces d and leaves "abcxe". Some literals are cut in two after an escape because a
// hexadecimal escape takes in every hex digit that follows: "\x1b" and "7" written together would
// be read as a single, too large number. Keep those cuts when editing a case, and add one wherever
// a digit or a letter from a to f comes next.
INSTANTIATE_TEST_SUITE_P(
    Xterm, Screens,
    testing::Values(
        // The pending wrap: a character in the last column holds the cursor
        // there; only the next character wraps.
        ScreenCase{"PendingWrapThenCarriageReturn", 5, 3, "abcde\rx", "xbcde"},
        ScreenCase{"PendingWrapWrapsOnTheNextCharacter", 5, 3, "abcdef", "abcde\nf"},
        ScreenCase{"PendingWrapClearedByCursorLeft", 5, 3, "abcde\x1b[Dx", "abcxe"},
        ScreenCase{"PendingWrapClearedByEraseInLine", 5, 3, "abcde\x1b[Kx", "abcdx"},
        ScreenCase{"PendingWrapAtTheBottomScrolls", 3, 2, "abc\r\ndefg", "def\ng"},
        ScreenCase{"AutowrapOffOverwritesTheLastColumn", 5, 3, "\x1b[?7labcdefg", "abcdg"},
        ScreenCase{"DecstbmScrollsOnlyTheRegion", 5, 4, "1\r\n2\r\n3\r\n4\x1b[2;3r\x1b[3;1H\nx",
                   "1\n3\nx\n4"},
        ScreenCase{"DecstbmLineFeedBelowTheRegionDoesNotScroll", 5, 4, "top\x1b[1;2r\x1b[4;1Ha\nb",
                   "top\n\n\nab"},
        ScreenCase{"DecstbmInvalidIsIgnored", 5, 3, "\x1b[3;3r\x1b[3;1Ha\nb", "\na\n b"},
        ScreenCase{"DecstbmReverseIndexAtTheTopScrollsDown", 5, 4,
                   "1\r\n2\r\n3\r\n4\x1b[2;3r\x1b[2;1H\x1bMx", "1\nx\n2\n4"},
        ScreenCase{"OriginModeCountsFromTheRegionAndStaysInIt", 5, 4,
                   "\x1b[2;3r\x1b[?6h\x1b[1;1Hx\x1b[9;1Hy", "\nx\ny"},
        ScreenCase{"InsertAndDeleteLinesInTheRegion", 5, 4,
                   "1\r\n2\r\n3\r\n4\x1b[1;3r\x1b[2;3H\x1b[L", "1\n\n2\n4"},
        ScreenCase{"DeleteLinesPullsUpBlankRows", 5, 4, "1\r\n2\r\n3\r\n4\x1b[2;1H\x1b[2M", "1\n4"},
        ScreenCase{"ScrollUpAndDown", 5, 3, "1\r\n2\r\n3\x1b[S\x1b[2T", "\n\n2"},
        ScreenCase{"AlternateScreen1049ClearsAndComesBack", 8, 3,
                   "main\x1b[?1049h\x1b[Halt\x1b[?1049lX", "mainX"},
        // The second 1049h saves the alternate screen's cursor; leaving
        // restores the main screen's, where "main" ended.
        ScreenCase{"AlternateScreen1049Twice", 8, 3,
                   "main\x1b[?1049h\x1b[3;3H\x1b[?1049h\x1b[?1049lX", "mainX"},
        ScreenCase{"AlternateScreen1049AgainClearsTheAlternateScreen", 8, 3,
                   "\x1b[?1049halt\x1b[?1049hx", "   x"},
        // xterm: entering 1049 (or leaving 1047, which clears) with a wrap
        // pending leaves the cursor at the margin; leaving 1049 brings the
        // saved pending wrap back.
        ScreenCase{"AlternateScreen1049ClearsAPendingWrap", 10, 3, "\x1b[1;10HA\x1b[?1049hB",
                   "         B"},
        ScreenCase{"AlternateScreen1049LeftWithThePendingWrap", 10, 3,
                   "\x1b[1;10HA\x1b[?1049h\x1b[?1049lB", "         A\nB"},
        ScreenCase{"AlternateScreen1047LeftClearsAPendingWrap", 10, 3,
                   "\x1b[?1047h\x1b[1;10HA\x1b[?1047lB", "         B"},
        ScreenCase{"AlternateScreen1047ClearedOnLeaving", 8, 3,
                   "m\x1b[?1047hal\x1b[?1047l\x1b[?47h", ""},
        ScreenCase{"AlternateScreen47KeptAndTheCursorShared", 8, 3,
                   "m\x1b[?47hal\x1b[?47l\x1b[?47h", " al"},
        ScreenCase{"AlternateScreen1048SavesPerScreen", 8, 3,
                   "ab\x1b[?1048h\x1b[?47h\x1b[3;5H\x1b[?1048h\x1b[?47l\x1b[?1048lX", "abX"},
        ScreenCase{"SaveAndRestoreCursorWithItsCharset", 8, 3,
                   "\x1b(0\x1b"
                   "7\x1b(Bq\x1b"
                   "8q",
                   "\u2500"},
        ScreenCase{"SaveAndRestoreCursorKeepThePendingWrap", 3, 2,
                   "abc\x1b"
                   "7\rx\x1b"
                   "8y",
                   "xbc\ny"},
        ScreenCase{"RepRepeatsTheLastCharacter", 8, 3, "ab\x1b[3b", "abbbb"},
        ScreenCase{"RepBeforeAnyCharacterDoesNothing", 8, 3, "\x1b[bx\x1b[b", "xx"},
        ScreenCase{"RepHugeCountFillsTheScreen", 3, 2, "\x1b[2;3Ha\x1b[999999999b", "aaa\naaa"},
        ScreenCase{"RepOfALineDrawingCharacter", 8, 3, "\x1b(0q\x1b[2b", "\u2500\u2500\u2500"},
        // xterm: REP repeats only a character printed right before it; a
        // control, a sequence or a string in between leaves nothing to repeat.
        ScreenCase{"RepNotAfterACarriageReturn", 8, 3, "xa\r\x1b[3b", "xa"},
        ScreenCase{"RepNotAfterACharsetChange", 8, 3, "\x1b(0q\x1b(B\x1b[2b", "\u2500"},
        ScreenCase{"RepNotAfterAnOsc", 8, 3, "ab\x1b]0;t\x07\x1b[2b", "ab"},
        ScreenCase{"RepNotAfterItself", 8, 3, "ab\x1b[2b\x1b[2b", "abbb"},
        // xterm: a control inside REP's own sequence does not count.
        ScreenCase{"RepAfterAControlInsideItsSequence", 8, 3, "ab\x1b[\r2b", "bb"},
        // xterm: after a combining character, REP repeats its base alone.
        ScreenCase{"RepOfTheBaseOfACombiningCharacter", 8, 3, "\u65e5\u0301\x1b[be\u0301\x1b[b",
                   "\u65e5\u0301\u65e5e\u0301e"},
        ScreenCase{"SiSoSwitchBetweenG0AndG1", 8, 3, "\x1b)0a\x0eqx\x0fq", "a\u2500\u2502q"},
        ScreenCase{"DecLineDrawingCorners", 8, 3, "\x1b(0lqk\r\nmqj\x1b(B",
                   "\u250C\u2500\u2510\n\u2514\u2500\u2518"},
        ScreenCase{"UkSetShowsPound", 8, 3, "\x1b(A#1\x1b(B#", "\u00A31#"},
        ScreenCase{"WideCharacters", 8, 3, "\u65e5\u672ca", "\u65e5\u672ca"},
        ScreenCase{"WideAtTheMarginWrapsLeavingTheLastColumn", 5, 3, "abcd\u65e5", "abcd\n\u65e5"},
        ScreenCase{"WideAtTheMarginOverOldText", 5, 3, "12345\r\x1b[4Ga\u65e5", "123a5\n\u65e5"},
        ScreenCase{"WideInTheLastTwoColumnsHoldsTheCursor", 4, 3, "ab\u65e5c", "ab\u65e5\nc"},
        ScreenCase{"WideAtTheMarginWithoutAutowrapIsNotWritten", 5, 3, "\x1b[?7labcd\u65e5\u672c",
                   "abcd"},
        ScreenCase{"WideOnAOneColumnTerminalIsDropped", 1, 2, "\u65e5a", "a"},
        ScreenCase{"OverwritingHalfAWideCharacterBlanksTheOther", 8, 3,
                   "\u65e5\u672c\x1b[2Gx\x1b[3Gy", " xy"},
        ScreenCase{"CombiningCharactersJoinTheirBase", 8, 3, "e\u0301x\u65e5\u0308",
                   "e\u0301x\u65e5\u0308"},
        ScreenCase{"CombiningAtThePendingWrap", 3, 2, "abc\u0301d", "abc\u0301\nd"},
        ScreenCase{"InvalidUtf8OneReplacementPerMaximalSubpart", 10, 2,
                   "A\xb3\xfa\xfa\xb3"
                   "B",
                   "A\uFFFD\uFFFD\uFFFD\uFFFDB"},
        ScreenCase{"InvalidUtf8TruncatedSequenceIsOne", 10, 2,
                   "\xe2\x82"
                   "A\xf0\x9f\x98"
                   "B",
                   "\uFFFDA\uFFFDB"},
        ScreenCase{"InvalidUtf8SurrogatesAndOverlongs", 10, 2, "\xed\xa0\x80\xc0\xaf\xf0\x80",
                   "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
        ScreenCase{"InvalidUtf8CutByAControl", 10, 2, "\xe2\r\nx", "\uFFFD\nx"},
        ScreenCase{"SeventeenAndMoreParameters", 8, 3,
                   "ab\x1b[38;2;1;2;3;48;2;4;5;6;38;2;7;8;9;48;2;1;2;3;1mc", "abc"},
        ScreenCase{"ParametersPastTheLimitAreIgnored", 8, 3, "ab\r\n" + k40Params + "x", "xb"},
        ScreenCase{"TabsEveryEightColumns", 20, 2, "a\tb\tc", "a       b       c"},
        ScreenCase{"TabStopsSetAndCleared", 20, 2, "\x1b[3g\x1b[4G\x1bH\r\tx\ty",
                   "   x               y"},
        ScreenCase{"TabForwardAndBack", 20, 2, "\x1b[2Ia\x1b[Zb", "                b"},
        ScreenCase{"InsertAndDeleteCharacters", 10, 2,
                   "abcdef\x1b[3G\x1b[2@\r\n123456\x1b[2G\x1b[2P", "ab  cdef\n1456"},
        ScreenCase{"InsertModePushesTheLineRight", 6, 2, "abcd\x1b[4h\x1b[1Gxyz", "xyzabc"},
        ScreenCase{"EraseCharacters", 10, 2, "abcdef\x1b[2G\x1b[3X", "a   ef"},
        ScreenCase{"EraseInLineAroundTheCursor", 10, 3,
                   "abcdef\x1b[3G\x1b[1K\r\nabcdef\x1b[3G\x1b[K\r\nabc\x1b[2K", "   def\nab"},
        ScreenCase{"EraseInDisplayAroundTheCursor", 5, 3, "111\r\n222\r\n333\x1b[2;2H\x1b[1J",
                   "\n  2\n333"},
        // xterm: DECSCA protects what is written from DECSED and DECSEL;
        // ED, EL and ECH erase it all the same.
        ScreenCase{"DecsedKeepsProtectedCharacters", 8, 3, "A\x1b[1\"qB\x1b[2\"qC\x1b[?2J", " B"},
        ScreenCase{"DecsedAroundTheCursor", 8, 3,
                   "1\x1b[1\"q2\r\n3\x1b[0\"q4\r\n5\x1b[1\"q6\x1b[2;2H\x1b[?0J", "12\n3\n 6"},
        ScreenCase{"DecselKeepsProtectedCharacters", 8, 3,
                   "A\x1b[1\"qB\x1b[0\"qCD\x1b[1;3H\x1b[?1K", " B D"},
        ScreenCase{"DecselKeepsAProtectedWideCharacterWhole", 8, 3,
                   "\x1b[1\"q\u65e5\x1b[0\"qx\x1b[1;2H\x1b[?1K\r\nab\u65e5x\x1b[2;3H\x1b[?1K",
                   "\u65e5x\n    x"},
        ScreenCase{"EdElAndEchEraseProtectedCharacters", 8, 3,
                   "\x1b[1\"qA\r\nB\r\nC\x1b[H\x1b[X\x1b[2;1H\x1b[2K\x1b[3;1H\x1b[J", ""},
        ScreenCase{"DecscaSavedWithTheCursor", 8, 3,
                   "A\x1b[1\"q\x1b"
                   "7\x1b[0\"q\x1b"
                   "8B\x1b[0\"qC\x1b[?2K",
                   " B"},
        ScreenCase{"DecscaProtectionMovesWithTheCharacter", 8, 3,
                   "A\x1b[1\"qB\x1b[0\"qCD\x1b[1;1H\x1b[P\x1b[?2K", "B"},
        // xterm: after DECSTR the selective erases erase everything, until
        // the next DECSCA.
        ScreenCase{"DecstrStopsTheProtectionUntilDecsca", 8, 3,
                   "A\x1b[1\"qB\x1b[!pC\x1b[?2K\r\nA\x1b[1\"qB\x1b[!p\x1b[0\"qC\x1b[?2K", "\n B"},
        ScreenCase{"EraseInDisplayBelow", 5, 3, "111\r\n222\r\n333\x1b[2;2H\x1b[J", "111\n2"},
        ScreenCase{"CursorMovesStopAtTheEdges", 5, 3, "\x1b[9;9Hx\x1b[99Ay\x1b[99Dz",
                   "z   y\n\n    x"},
        ScreenCase{"CursorNextAndPreviousLine", 5, 3, "ab\x1b[2Ec\x1b[Fd", "ab\nd\nc"},
        ScreenCase{"AbsoluteColumnAndRow", 5, 3, "\x1b[3dx\x1b[2`y\x1b[1;5fz", "    z\n\nxy"},
        ScreenCase{"OscEndsAtBelOrStringTerminator", 8, 2,
                   "\x1b]0;title\x07"
                   "a\x1b]2;x\x1b\\b",
                   "ab"},
        ScreenCase{"DcsSosPmApcAreSkipped", 8, 2,
                   "\x1bPq#0;2;0;0;0#0~~\x1b\\a\x1bXsos\x1b\\b\x1b^pm\x1b\\c\x1b_apc\x1b\\d",
                   "abcd"},
        ScreenCase{"CanAbortsASequence", 8, 2,
                   "\x1b[3\x18"
                   "A\x1b]0;x\x1a"
                   "B",
                   "AB"},
        ScreenCase{"ControlsActInsideACsiSequence", 8, 2, "ab\x1b[\r1Cx", "ax"},
        ScreenCase{"C1ControlsWrittenAsUtf8", 8, 2,
                   "\xc2\x9b"
                   "2Cx\xc2\x9d"
                   "0;t\x07y",
                   "  xy"},
        ScreenCase{"UnknownSequencesAreSkipped", 8, 2, "a\x1b[>4;1m\x1b[?2004h\x1b[ qb\x1b=c",
                   "abc"},
        ScreenCase{"FullResetClearsAndHomes", 8, 2,
                   "ab\r\ncd\x1b"
                   "cx",
                   "x"},
        // xterm: DECCOLM after mode 40 clears the screen, homes the cursor
        // and resets the margins (the width stays the recording's); without
        // mode 40 it does nothing.
        ScreenCase{"DeccolmAfterMode40ClearsAndHomes", 8, 3, "ab\x1b[1\"qc\r\nde\x1b[?40h\x1b[?3hX",
                   "X"},
        ScreenCase{"DeccolmResetsTheMargins", 8, 3,
                   "a\r\nb\r\nc\x1b[1;2r\x1b[?40h\x1b[?3l\x1b[3;1Hx\ny", "\nx\n y"},
        ScreenCase{"DeccolmClearsOnlyTheAlternateScreen", 8, 3,
                   "abc\x1b[?1049h\x1b[?40h\x1b[?3hX\x1b[?1049lY", "abcY"},
        ScreenCase{"DeccolmWithoutMode40DoesNothing", 8, 3,
                   "abc\x1b[?3hX\x1b[?40h\x1b[?40l\x1b[?3lY", "abcXY"},
        ScreenCase{"ScreenAlignmentFillsWithE", 3, 2, "\x1b#8", "EEE\nEEE"},
        // xterm: fewer rows with the cursor at the bottom push the top rows
        // off and keep the cursor's row.
        ScreenCase{"ResizeShorterKeepsTheCursorRow", 10, 5, kFiveRows, 10, 3, "X", "3\n4\n5X"},
        // xterm: the rows below the cursor go first, text or not, then the
        // top ones as far as the cursor needs.
        ScreenCase{"ResizeShorterTakesTheRowsBelowTheCursorFirst", 10, 5, kFiveRows + "\x1b[4;1H",
                   10, 3, "X", "2\n3\nX"},
        ScreenCase{"ResizeShorterWithTheCursorAtTheTopKeepsTheTop", 10, 5, kFiveRows + "\x1b[H", 10,
                   3, "X", "X\n2\n3"},
        // xterm: a saved cursor keeps its row, cut to the screen, while the
        // rows move up under it.
        ScreenCase{"ResizeShorterCutsTheSavedCursorsRow", 10, 5,
                   kFiveRows + "\x1b[4;3H\x1b"
                               "7\x1b[5;1H",
                   10, 3,
                   "\x1b"
                   "8X",
                   "3\n4\n5 X"},
        // xterm: on the alternate screen, the main screen loses the same
        // rows as the alternate one, where the cursor is.
        ScreenCase{"ResizeShorterOnTheAlternateScreenMovesTheMainScreenToo", 10, 5,
                   kFiveRows + "\x1b[H\x1b[?1049ha\r\nb\r\nc\r\nd\r\ne", 10, 3, "\x1b[?1049lX",
                   "X\n4\n5"},
        ScreenCase{"ResizeShorterOnTheAlternateScreen", 10, 5,
                   kFiveRows + "\x1b[?1049ha\r\nb\r\nc\r\nd\r\ne\x1b[4;1H", 10, 3, "Y", "b\nc\nY"}),
    [](const testing::TestParamInfo<ScreenCase>& info) { return info.param.name; });

// Follows one terminal through shrinking and growing, with the cursor on the bottom row so that
// the top row is the one to go.
TEST(Terminal, ResizeKeepsTheLeftColumnsAndTheCursorRow) {
    Terminal terminal(6, 3);
    terminal.write("abcdef\r\n12\u65e5\r\nxyz");
    // The cursor was at column 3, row 2, counted from 0. Losing the top row moves it to row 1, and
    // the new width of 3 cuts its column to 2.
    terminal.resize(3, 2);
    EXPECT_EQ(screenOf(terminal), "12\nxyz");  // the wide character cut in half goes
    EXPECT_EQ(terminal.cursorColumn(), 2);
    EXPECT_EQ(terminal.cursorRow(), 1);
    // Growing brings nothing back: neither the row "abcdef" nor the wide character returns.
    terminal.resize(10, 4);
    EXPECT_EQ(screenOf(terminal), "12\nxyz");
    // The tab goes from column 0 to column 8, so t and a fill columns 8 and 9 and b wraps. The
    // wrap and the line feed each scroll the bottom row up by one, which pushes out "12" and
    // "xyz". The line feed keeps the column, so the exclamation mark stands at column 1.
    terminal.write("\x1b[4;1H\ttab\n!");
    // Tab stops every eight columns in the new columns too.
    EXPECT_EQ(screenOf(terminal), "\n        ta\nb\n !");
}

// On a single cell, nearly every operation asks for more room than there is: a wide character,
// five inserted blanks, margins on rows 2 and 3, nine repeats.
TEST(Terminal, OneByOneTakesAnything) {
    Terminal terminal(1, 1);
    // The alternate screen starts out clear, so only what follows it can remain. The accent has no
    // width of its own and joins the z instead of wrapping, which would have scrolled the z away.
    terminal.write("\u65e5ab\x1b[5@\x1b[2;3r\x1b[?6h\x1b[9b\x1b[?1049h\x1b[Lz\u0301");
    EXPECT_EQ(screenOf(terminal), "z\u0301");
}

// The string stays open over many writes and ends only at the BEL in the last one.
TEST(Terminal, StringsOfAnyLengthAreSkipped) {
    Terminal terminal(8, 2);
    terminal.write("\x1b]0;");
    const std::string chunk(1 << 16, 'x');
    // 64 chunks of 65536 bytes make 4194304 bytes in a single string. If the terminal gave up on a
    // string at some length, the rest of the x's would show on the screen.
    for (int i = 0; i < 64; ++i) terminal.write(chunk);
    terminal.write("\x07ok");
    EXPECT_EQ(screenOf(terminal), "ok");
}

// A row's stamp belongs to its content rather than to its place on the screen: it moves along when
// the row scrolls and changes when the row is written to.
TEST(Terminal, RowStampsFollowScrolledRowsAndChangeWithTheirText) {
    Terminal terminal(4, 3);
    terminal.write("a\r\nb\r\nc");
    // Rows count from 0, so these are the stamps of the rows holding b and c.
    const auto b = terminal.rowStamp(1);
    const auto c = terminal.rowStamp(2);
    const auto version = terminal.version();
    // The cursor is on the last of three rows, so this line feed scrolls: a leaves, b moves to row
    // 0 and c to row 1.
    terminal.write("\r\n");
    EXPECT_EQ(terminal.rowStamp(0), b);
    EXPECT_EQ(terminal.rowStamp(1), c);
    // The version must grow even though the rows still on the screen kept their stamps.
    EXPECT_GT(terminal.version(), version);
    // Overwrites the b in place, with no scrolling, so the change of stamp can only come from the
    // new text.
    terminal.write("\x1b[1;1Hx");
    EXPECT_NE(terminal.rowStamp(0), b);
    EXPECT_EQ(screenOf(terminal), "x\nc");
}

TEST(Terminal, SawAttributesWhenTextIsWrittenInThem) {
    Terminal plain(8, 2);
    // Red is set and reset before any text, and bold comes after the last character, so nothing is
    // ever written in either. Setting a pen alone must not count.
    plain.write("\x1b[31m\x1b[0mtext\x1b[1m");
    EXPECT_FALSE(plain.sawAttributes());
    Terminal coloured(8, 2);
    coloured.write("\x1b[38;5;1mx");
    EXPECT_TRUE(coloured.sawAttributes());
    Terminal background(8, 2);
    // No character is printed here. The erase fills the line with the background colour, and that
    // counts as well.
    background.write("\x1b[44m\x1b[K");
    EXPECT_TRUE(background.sawAttributes());
}

// Covers the three widths: 0 for a combining accent and the zero width space, 2 for a CJK
// character, a fullwidth letter and an emoji, 1 for the rest. The precomposed U+00E9 takes one
// column, just as an e followed by U+0301 does with 1 + 0.
TEST(CharWidth, OfEachKind) {
    EXPECT_EQ(charWidth(U'a'), 1);
    EXPECT_EQ(charWidth(U'\u0301'), 0);
    EXPECT_EQ(charWidth(U'\u200B'), 0);
    EXPECT_EQ(charWidth(U'\u65e5'), 2);
    EXPECT_EQ(charWidth(U'\uFF21'), 2);
    EXPECT_EQ(charWidth(U'\U0001F600'), 2);
    EXPECT_EQ(charWidth(U'\u00E9'), 1);
}

}  // namespace
}  // namespace quibbet::terminal

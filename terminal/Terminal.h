#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Pen.h"

namespace quibbet::terminal {

// The cells a character takes: 0 for combining marks and format characters,
// 2 for East Asian wide and fullwidth ones, 1 for the others.
int charWidth(char32_t c);

// A terminal that keeps the text of its screen with its colours and
// attributes: output bytes in, the rows a viewer of an xterm would read out.
// UTF-8 only, with the alternate screen; the terminal answers no query. Any bytes leave it in a
// defined state, and the work is bounded by the bytes written plus the cells of the screen.
class Terminal {
public:
    Terminal(int columns, int rows);

    void write(const char* bytes, std::size_t size);
    void write(const std::string& bytes) { write(bytes.data(), bytes.size()); }
    // Keeps the columns on the left both sizes share. Fewer rows are taken
    // off the bottom first, and off the top only as far as keeps the
    // cursor's row on the screen. Sizes below 1 count as 1.
    void resize(int columns, int rows);

    int columns() const { return columns_; }
    int rows() const { return rows_; }
    int cursorColumn() const { return x_; }
    int cursorRow() const { return y_; }

    // Appends the row's text as UTF-8 without its trailing blanks: blank
    // cells as spaces, a wide character once, combining characters after
    // their base.
    void appendRowText(int row, std::string& out) const;
    std::string rowText(int row) const;
    // The rows joined by "\n", each trimmed as appendRowText() trims it.
    std::string text() const;

    // The row as runs of one pen each, up to its last cell that shows
    // something: a character, or a blank that shows its pen (a background,
    // reverse, underline, strike). A wide character once, combining
    // characters after their base.
    std::vector<StyledRun> rowRuns(int row) const;
    // The same text with SGR sequences where the pen changes: it starts in
    // the default pen and, when it left it, ends with a reset.
    void appendRowSgr(int row, std::string& out) const;
    // The pen of a cell as it was written; the right half of a wide
    // character has its left half's.
    Pen cellPen(int column, int row) const;

    // A number that a row's text keeps while it stays unchanged, when it
    // moves too (scrolling), and that no other content of a row ever had.
    std::uint64_t rowStamp(int row) const { return screen().stamp[slotOf(row)]; }
    // Grows whenever a row changes, moves or the screen switches.
    std::uint64_t version() const { return counter_; }

    // Whether a character was written, or cells erased, in a colour or with
    // an attribute (bold, underline, ...): the text cannot show them.
    bool sawAttributes() const { return sawAttributes_; }

private:
    // A character and up to two combining characters, as xterm keeps them.
    // `ch` is 0 in the right half of a wide character, whose left half has
    // kWideFlag set.
    struct Cell {
        char32_t ch;
        char32_t marks[2];
        Pen pen;
        // Written under DECSCA: kept by the selective erases.
        bool isProtected;
    };
    static_assert(sizeof(Cell) == 24, "a cell's size is the terminal's memory");
    static constexpr char32_t kWideFlag = 0x80000000u;
    static constexpr Cell kBlank = {U' ', {0, 0}, Pen(), false};
    // What the erases, the scrolls and the insertions leave: a blank in the
    // pen's colours without its attributes, as xterm leaves it.
    Cell erased() const {
        return Cell{U' ', {0, 0}, Pen{pen_.foreground, pen_.background, 0}, false};
    }
    static void blankCharacter(Cell& cell) { cell = Cell{U' ', {0, 0}, cell.pen, false}; }
    // The cells of a row up to its last one that shows something in colour.
    int styledEnd(int row) const;

    enum Charset : unsigned char { kAscii, kDecGraphics, kUk };
    struct Charsets {
        Charset g[4] = {kAscii, kAscii, kAscii, kAscii};
        int gl = 0;
    };
    // What DECSC keeps; each screen has its own.
    struct SavedCursor {
        int x = 0;
        int y = 0;
        bool pendingWrap = false;
        bool originMode = false;
        Charsets charsets;
        Pen pen;
        bool protect = false;
    };
    struct Screen {
        // The rows are slots of `columns_` cells; `rowSlots[row]` says which,
        // so that scrolling moves numbers, not cells.
        std::vector<Cell> cells;
        std::vector<int> rowSlots;
        std::vector<std::uint64_t> stamp;  // by slot
        SavedCursor saved;
    };

    enum class State : unsigned char {
        Ground,
        Escape,
        EscapeIntermediate,
        CsiEntry,
        CsiParam,
        CsiIntermediate,
        CsiIgnore,
        OscString,
        DcsEntry,
        DcsParam,
        DcsIntermediate,
        DcsPassthrough,
        IgnoredString,  // SOS, PM, APC and a DCS that could not be parsed
    };
    static constexpr int kMaxParams = 32;

    const Screen& screen() const { return screens_[active_]; }
    Screen& screen() { return screens_[active_]; }
    int slotOf(int row) const { return screen().rowSlots[std::size_t(row)]; }
    Cell* rowCells(int row) {
        return screen().cells.data() + std::size_t(slotOf(row)) * std::size_t(columns_);
    }
    const Cell* rowCells(int row) const {
        return screen().cells.data() + std::size_t(slotOf(row)) * std::size_t(columns_);
    }
    void touch(int row) { screen().stamp[std::size_t(slotOf(row))] = ++counter_; }

    // Parser
    void byte(unsigned char c);
    void ground(unsigned char c);
    std::size_t printAsciiRun(const char* bytes, std::size_t size);
    void decodedCodePoint(char32_t c);
    void invalidUtf8();
    void control(unsigned char c);
    void c1Control(char32_t c);
    void startSequence(State state);
    void addParamDigit(unsigned char c);
    void nextParam(bool subParameter);
    int param(int index, int fallback) const;
    int count(int index) const { return param(index, 1) < 1 ? 1 : param(index, 1); }
    void escapeDispatch(unsigned char final);
    void csiDispatch(unsigned char final);
    void setMode(bool on);
    void setPrivateMode(int mode, bool on);
    void selectGraphicRendition();

    // Screen
    char32_t inCharset(char32_t c) const;
    void print(char32_t c);
    void put(char32_t c, int width);
    void combine(char32_t mark);
    void repeat(int times);
    void lineFeed();
    void reverseIndex();
    void wrapToNextLine();
    void scrollUp(int top, int bottom, int lines);
    void scrollDown(int top, int bottom, int lines);
    // A selective erase (DECSED, DECSEL) keeps the protected characters.
    void erase(int row, int from, int to, bool selective = false);
    void repairWideCharacters(int row);
    void eraseDisplay(int mode, bool selective = false);
    void eraseLine(int mode, bool selective = false);
    void insertCharacters(int n);
    void deleteCharacters(int n);
    void moveTo(int column, int row);
    void moveToRow(int row);
    void moveToColumn(int column);
    void tabForward(int n);
    void tabBackward(int n);
    void saveCursor();
    void restoreCursor();
    void switchScreen(int which);
    void clearScreen(Screen& screen);
    void allocate(Screen& screen, int columns, int rows);
    void softReset();
    void fullReset();

    int columns_ = 0;
    int rows_ = 0;
    Screen screens_[2];
    int active_ = 0;
    std::uint64_t counter_ = 0;

    int x_ = 0;
    int y_ = 0;
    // The cursor is on the last column and a character was written there:
    // the next one goes to the next line first.
    bool pendingWrap_ = false;
    int top_ = 0;     // scroll region, inclusive
    int bottom_ = 0;  // inclusive
    bool originMode_ = false;
    bool autowrap_ = true;
    bool insertMode_ = false;
    // Mode 40, which lets DECCOLM act; resets keep it, as xterm's do.
    bool allowColumnMode_ = false;
    Charsets charsets_;
    Pen pen_;
    bool sawAttributes_ = false;
    // DECSCA: what is written now is protected; and whether the selective
    // erases keep protected characters, from the first DECSCA on.
    bool protect_ = false;
    bool honourProtection_ = false;
    std::vector<char> tabStops_;
    // The character printed last, in its character set, until anything else
    // comes; REP repeats the one its own sequence started right after.
    char32_t lastPrinted_ = 0;
    char32_t repeatable_ = 0;

    State state_ = State::Ground;
    int params_[kMaxParams] = {};
    bool subParameter_[kMaxParams] = {};
    int paramCount_ = 0;
    bool paramOverflow_ = false;
    unsigned char private_ = 0;
    unsigned char intermediate_ = 0;
    bool twoIntermediates_ = false;

    // UTF-8 sequence in progress: the code point so far, the bytes still
    // needed and the range the next byte must be in.
    char32_t utf8Code_ = 0;
    int utf8Need_ = 0;
    unsigned char utf8Low_ = 0x80;
    unsigned char utf8High_ = 0xBF;
};

}  // namespace quibbet::terminal

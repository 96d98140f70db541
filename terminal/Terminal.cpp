/*
 * Emulates a terminal: bytes go in through write(), and the screen comes out as plain text, styled
 * runs or SGR sequences. Plain ASCII takes a fast path; the rest goes byte by byte through a state
 * machine that collects parameters and dispatches finished sequences to the cursor, erase, scroll
 * and mode methods. Two screens share one cursor, pen and set of margins, but each has its own
 * cells and saved cursor. Rows are reached through a table of slots, so scrolling reorders the
 * table and moves no cells. A wide character takes two cells, and whatever overwrites one half
 * must blank the other.
 */
#include "Terminal.h"

#include <algorithm>
#include <iterator>

namespace quibbet::terminal {
namespace {

// Both ends are part of the range. A table of these must be sorted and free of overlaps, or the
// binary search in inRanges misses entries.
struct CharRange {
    char32_t first;
    char32_t last;
};

#include "CharWidth.inc"

template <std::size_t N>
bool inRanges(const CharRange (&ranges)[N], char32_t c) {
    // Rejects what lies outside the whole table without a search; it also means a table needs at
    // least one entry.
    if (c < ranges[0].first || c > ranges[N - 1].last) return false;
    // Finds the first range that starts after c, so the range just before it is the one candidate
    // that can hold c.
    const CharRange* found = std::upper_bound(
        std::begin(ranges), std::end(ranges), c,
        [](char32_t value, const CharRange& range) { return value < range.first; });
    return found != std::begin(ranges) && c <= found[-1].last;
}

// The DEC special graphics set from 0x5F to 0x7E.
constexpr char32_t kDecGraphicsChars[] = {
    U' ',      U'\u25C6', U'\u2592', U'\u2409', U'\u240C', U'\u240D', U'\u240A', U'\u00B0',
    U'\u00B1', U'\u2424', U'\u240B', U'\u2518', U'\u2510', U'\u250C', U'\u2514', U'\u253C',
    U'\u23BA', U'\u23BB', U'\u2500', U'\u23BC', U'\u23BD', U'\u251C', U'\u2524', U'\u2534',
    U'\u252C', U'\u2502', U'\u2264', U'\u2265', U'\u03C0', U'\u2260', U'\u00A3', U'\u00B7'};

// Writes `c` as UTF-8 at `out` and returns the end.
char* putUtf8(char* out, char32_t c) {
    // Writes one to four bytes and checks no bound: the caller provides the room.
    if (c < 0x80) {
        *out++ = char(c);
    } else if (c < 0x800) {
        *out++ = char(0xC0 | (c >> 6));
        *out++ = char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out++ = char(0xE0 | (c >> 12));
        *out++ = char(0x80 | ((c >> 6) & 0x3F));
        *out++ = char(0x80 | (c & 0x3F));
    } else {
        *out++ = char(0xF0 | (c >> 18));
        *out++ = char(0x80 | ((c >> 12) & 0x3F));
        *out++ = char(0x80 | ((c >> 6) & 0x3F));
        *out++ = char(0x80 | (c & 0x3F));
    }
    return out;
}

// Shown for bytes that are not valid UTF-8.
constexpr char32_t kReplacement = 0xFFFD;
// The largest value a parameter can reach. It is far enough below the limit of int that adding a
// parameter to a cursor position cannot overflow.
constexpr int kMaxParamValue = 99999999;

}  // namespace

int charWidth(char32_t c) {
    // Nothing below U+0300 is looked up in the tables, which keeps the common Latin text fast.
    if (c < 0x300) return 1;
    // Tested before the wide table, so a character listed in both would take no column.
    if (inRanges(kZeroWidth, c)) return 0;
    if (c >= 0x1100 && inRanges(kWide, c)) return 2;
    return 1;
}

Terminal::Terminal(int columns, int rows) {
    // At least one column and one row, so that columns_ - 1 and rows_ - 1 are valid positions
    // everywhere.
    columns_ = std::max(columns, 1);
    rows_ = std::max(rows, 1);
    // The alternate screen takes its memory when it is first shown.
    allocate(screens_[0], columns_, rows_);
    fullReset();
}

void Terminal::allocate(Screen& screen, int columns, int rows) {
    // The cells are one flat array. Screen row r is found in slot rowSlots[r], which starts at
    // cell rowSlots[r] * columns.
    screen.cells.assign(std::size_t(columns) * std::size_t(rows), kBlank);
    screen.rowSlots.resize(std::size_t(rows));
    for (int row = 0; row < rows; ++row) screen.rowSlots[std::size_t(row)] = row;
    screen.stamp.resize(std::size_t(rows));
    // Each row gets a stamp of its own, higher than every stamp given before it.
    for (auto& stamp : screen.stamp) stamp = ++counter_;
}

void Terminal::clearScreen(Screen& screen) {
    // The slots can stay in their scrolled order, as all cells become equal. A screen that is not
    // allocated yet has empty vectors, so nothing happens to it.
    std::fill(screen.cells.begin(), screen.cells.end(), kBlank);
    for (auto& stamp : screen.stamp) stamp = ++counter_;
}

void Terminal::fullReset() {
    clearScreen(screens_[0]);
    clearScreen(screens_[1]);
    screens_[0].saved = SavedCursor();
    screens_[1].saved = SavedCursor();
    // Must come before softReset(), which clears the saved cursor of whichever screen is active.
    active_ = 0;
    x_ = y_ = 0;
    pendingWrap_ = false;
    autowrap_ = true;
    tabStops_.assign(std::size_t(columns_), 0);
    // Stops at columns 8, 16, 24 and so on; on 80 columns the last is 72. Column 0 has none.
    for (int column = 8; column < columns_; column += 8) tabStops_[std::size_t(column)] = 1;
    lastPrinted_ = 0;
    softReset();
}

// Leaves the cells, the cursor position and the autowrap mode alone; fullReset() handles those
// itself.
void Terminal::softReset() {
    top_ = 0;
    bottom_ = rows_ - 1;
    originMode_ = false;
    insertMode_ = false;
    charsets_ = Charsets();
    pen_ = Pen();
    // xterm honours the protection again only after the next DECSCA.
    protect_ = false;
    honourProtection_ = false;
    screen().saved = SavedCursor();
}

// ---------------------------------------------------------------- parser

void Terminal::write(const char* bytes, std::size_t size) {
    // The parser's state lives in members, so a sequence or a UTF-8 character may be split between
    // two calls at any byte.
    std::size_t i = 0;
    while (i < size) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        // Only in the ground state with no character half decoded may a run be printed as it
        // stands. The byte tested here is printable, so the run has at least one byte and the loop
        // advances.
        if (state_ == State::Ground && utf8Need_ == 0 && c >= 0x20 && c < 0x7F) {
            i += printAsciiRun(bytes + i, size - i);
        } else {
            byte(c);
            ++i;
        }
    }
}

void Terminal::byte(unsigned char c) {
    // CAN and SUB end any sequence, ESC starts a new one; other C0 controls
    // act inside escape and control sequences and are ignored in strings.
    if (c == 0x18 || c == 0x1A) {
        // The unfinished character is shown as U+FFFD before the control acts.
        if (utf8Need_ > 0) invalidUtf8();
        state_ = State::Ground;
        // Cleared after invalidUtf8(), which may have just set it by printing.
        lastPrinted_ = 0;
        return;
    }
    if (c == 0x1B) {
        if (utf8Need_ > 0) invalidUtf8();
        startSequence(State::Escape);
        return;
    }
    switch (state_) {
        case State::Ground:
            ground(c);
            return;
        case State::OscString:
            if (c == 0x07) state_ = State::Ground;
            return;
        case State::DcsPassthrough:
        case State::IgnoredString:
            // BEL does not end these strings: only ESC, CAN and SUB do, and they are handled
            // above.
            return;
        default:
            break;
    }
    if (c < 0x20) {
        if (state_ == State::DcsEntry || state_ == State::DcsParam ||
            state_ == State::DcsIntermediate) {
            return;
        }
        // The control acts at once and the sequence goes on: in ESC [ 5 LF C the line feed comes
        // first, then the cursor moves 5 columns right.
        control(c);
        return;
    }
    if (c >= 0x7F) return;  // DEL and bytes that are not ASCII
    switch (state_) {
        case State::Escape:
            // Bytes 0x20 to 0x2F are intermediates, which select another meaning for the final
            // byte.
            if (c < 0x30) {
                intermediate_ = c;
                state_ = State::EscapeIntermediate;
                return;
            }
            switch (c) {
                case '[':
                    startSequence(State::CsiEntry);
                    return;
                case ']':
                    state_ = State::OscString;
                    return;
                case 'P':
                    startSequence(State::DcsEntry);
                    return;
                case 'X':
                case '^':
                case '_':
                    state_ = State::IgnoredString;
                    return;
                default:
                    state_ = State::Ground;
                    escapeDispatch(c);
                    return;
            }
        case State::EscapeIntermediate:
            if (c < 0x30) {
                // Nothing with two intermediates is supported, but the sequence is still read to
                // its final byte so that its rest is not printed as text.
                twoIntermediates_ = true;
                return;
            }
            state_ = State::Ground;
            escapeDispatch(c);
            return;
        case State::CsiEntry:
        case State::CsiParam:
        case State::DcsEntry:
        case State::DcsParam: {
            // CSI and DCS share one grammar up to the final byte, and differ in where an error and
            // the final byte lead.
            const bool dcs = state_ == State::DcsEntry || state_ == State::DcsParam;
            const bool entry = state_ == State::CsiEntry || state_ == State::DcsEntry;
            if (c >= '0' && c <= '9') {
                addParamDigit(c);
            } else if (c == ';' || c == ':') {
                nextParam(c == ':');
            } else if (c >= 0x3C && c <= 0x3F) {
                // A private marker (one of < = > ?) counts only as the first byte. Later it voids
                // the sequence, which is then skipped to its end.
                if (!entry) {
                    state_ = dcs ? State::IgnoredString : State::CsiIgnore;
                    return;
                }
                private_ = c;
            } else if (c < 0x30) {
                intermediate_ = c;
                state_ = dcs ? State::DcsIntermediate : State::CsiIntermediate;
                return;
            } else {
                if (dcs) {
                    // The final byte of a DCS only opens its data, which is read and dropped.
                    state_ = State::DcsPassthrough;
                } else {
                    state_ = State::Ground;
                    csiDispatch(c);
                }
                return;
            }
            // Any parameter byte, a private marker included, ends the entry state, so a second
            // marker as in ESC [ ? ? h is refused.
            state_ = dcs ? State::DcsParam : State::CsiParam;
            return;
        }
        case State::CsiIntermediate:
        case State::DcsIntermediate: {
            const bool dcs = state_ == State::DcsIntermediate;
            if (c < 0x30) {
                twoIntermediates_ = true;
            } else if (c < 0x40) {
                // A parameter byte may not follow an intermediate.
                state_ = dcs ? State::IgnoredString : State::CsiIgnore;
            } else if (dcs) {
                state_ = State::DcsPassthrough;
            } else {
                state_ = State::Ground;
                csiDispatch(c);
            }
            return;
        }
        case State::CsiIgnore:
            // Waits for the final byte, so that the rest of a bad sequence does not reach the
            // screen.
            if (c >= 0x40) state_ = State::Ground;
            return;
        default:
            return;
    }
}

void Terminal::startSequence(State state) {
    // REP repeats a character only when its sequence starts right after it.
    if (state_ == State::Ground) {
        repeatable_ = lastPrinted_;
    } else if (state == State::Escape) {
        repeatable_ = 0;
    }
    // Printing sets this again, so a sequence that follows another one directly has nothing to
    // repeat.
    lastPrinted_ = 0;
    state_ = state;
    paramCount_ = 0;
    paramOverflow_ = false;
    private_ = 0;
    intermediate_ = 0;
    twoIntermediates_ = false;
}

void Terminal::addParamDigit(unsigned char c) {
    if (paramOverflow_) return;
    // Parameters are opened by their first digit or separator, so paramCount_ stays 0 for a
    // sequence that has none.
    if (paramCount_ == 0) {
        paramCount_ = 1;
        params_[0] = -1;
        subParameter_[0] = false;
    }
    int& value = params_[paramCount_ - 1];
    // -1 stands for a parameter left out, which param() tells apart from a written 0.
    value = value < 0 ? 0 : value;
    // Further digits are dropped once the value is above 9999999: 123456789 is read as 12345678.
    if (value <= kMaxParamValue / 10) value = value * 10 + (c - '0');
}

void Terminal::nextParam(bool subParameter) {
    if (paramOverflow_) return;
    // A separator that comes first means that the first parameter was left out: ESC [ ; 5 H has
    // the parameters -1 and 5.
    if (paramCount_ == 0) {
        paramCount_ = 1;
        params_[0] = -1;
    }
    // The flag belongs to the parameter before the separator and says that a colon follows it.
    // 4:3;1 gives the values 4, 3, 1 with the flags true, false, false.
    subParameter_[paramCount_ - 1] = subParameter;
    // The parameters already stored stay and the sequence is still carried out; digits and
    // separators from here on are ignored.
    if (paramCount_ == kMaxParams) {
        paramOverflow_ = true;
        return;
    }
    params_[paramCount_] = -1;
    subParameter_[paramCount_] = false;
    ++paramCount_;
}

int Terminal::param(int index, int fallback) const {
    // The fallback stands in for a parameter left out or beyond the last one, but not for a
    // written 0.
    if (index >= paramCount_ || params_[index] < 0) return fallback;
    return params_[index];
}

void Terminal::ground(unsigned char c) {
    if (utf8Need_ > 0) {
        if (c >= utf8Low_ && c <= utf8High_) {
            // Each continuation byte adds six bits: E2 94 98 goes from 0x2 to 0x94 to 0x2518.
            utf8Code_ = (utf8Code_ << 6) | (c & 0x3F);
            // Only the first continuation byte can have a narrowed range; the later ones take the
            // full one.
            utf8Low_ = 0x80;
            utf8High_ = 0xBF;
            if (--utf8Need_ == 0) decodedCodePoint(utf8Code_);
            return;
        }
        // The bytes so far are a maximal invalid subpart: one U+FFFD, and
        // this byte starts afresh.
        invalidUtf8();
    }
    if (c < 0x20) {
        lastPrinted_ = 0;
        control(c);
    } else if (c < 0x7F) {
        print(c);
    } else if (c == 0x7F) {
        // DEL is ignored, but it comes between a character and REP.
        lastPrinted_ = 0;
    } else if (c >= 0xC2 && c <= 0xDF) {
        // The lead bytes C0 and C1 could only spell overlong forms, so they fall to the last
        // branch with the stray continuation bytes.
        utf8Need_ = 1;
        utf8Code_ = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        utf8Need_ = 2;
        utf8Code_ = c & 0x0F;
        // Below A0 the form would be overlong. After ED, a byte above 9F would spell a surrogate.
        if (c == 0xE0) utf8Low_ = 0xA0;
        if (c == 0xED) utf8High_ = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        utf8Need_ = 3;
        utf8Code_ = c & 0x07;
        // Below 90 the form would be overlong. After F4, a byte above 8F would go past U+10FFFF.
        if (c == 0xF0) utf8Low_ = 0x90;
        if (c == 0xF4) utf8High_ = 0x8F;
    } else {
        print(kReplacement);
    }
}

void Terminal::invalidUtf8() {
    // The count and the range go back to their resting values, which ground() relies on when the
    // next lead byte narrows one end only.
    utf8Need_ = 0;
    utf8Low_ = 0x80;
    utf8High_ = 0xBF;
    print(kReplacement);
}

void Terminal::decodedCodePoint(char32_t c) {
    // Code points U+0080 to U+009F are the C1 controls.
    if (c < 0xA0) {
        c1Control(c);
        // Must follow c1Control(): a CSI started there first copies the last character for REP.
        lastPrinted_ = 0;
    } else {
        print(c);
    }
}

void Terminal::c1Control(char32_t c) {
    switch (c) {
        case 0x84:  // IND
            lineFeed();
            return;
        case 0x85:  // NEL
            // Only the column is set here; lineFeed() ends a pending wrap.
            x_ = 0;
            lineFeed();
            return;
        case 0x88:  // HTS
            tabStops_[std::size_t(x_)] = 1;
            return;
        case 0x8D:  // RI
            reverseIndex();
            return;
        // Sequences that start with a C1 character go through the same states as their ESC forms.
        case 0x90:  // DCS
            startSequence(State::DcsEntry);
            return;
        case 0x98:  // SOS
        case 0x9E:  // PM
        case 0x9F:  // APC
            state_ = State::IgnoredString;
            return;
        case 0x9B:  // CSI
            startSequence(State::CsiEntry);
            return;
        case 0x9D:  // OSC
            state_ = State::OscString;
            return;
        default:
            return;
    }
}

void Terminal::control(unsigned char c) {
    switch (c) {
        case 0x08:  // BS
            // While a wrap is pending the cursor is still in the last column: on 80 columns it
            // goes from 79 to 78.
            if (x_ > 0) --x_;
            pendingWrap_ = false;
            return;
        case 0x09:  // HT
            tabForward(1);
            return;
        case 0x0A:  // LF
        case 0x0B:  // VT
        case 0x0C:  // FF
            lineFeed();
            return;
        case 0x0D:  // CR
            x_ = 0;
            pendingWrap_ = false;
            return;
        case 0x0E:  // SO
            // Only picks which of the four sets is in use; the mapping happens in inCharset() when
            // a character is printed.
            charsets_.gl = 1;
            return;
        case 0x0F:  // SI
            charsets_.gl = 0;
            return;
        default:
            return;
    }
}

void Terminal::escapeDispatch(unsigned char final) {
    if (intermediate_ != 0) {
        if (twoIntermediates_) return;
        if (intermediate_ >= '(' && intermediate_ <= '+') {
            // The intermediates ( ) * + name the sets 0 to 3. A final byte that is neither 0 nor A
            // selects ASCII.
            const int set = intermediate_ - '(';
            charsets_.g[set] = final == '0' ? kDecGraphics : final == 'A' ? kUk : kAscii;
        } else if (intermediate_ == '#' && final == '8') {
            // DECALN: the screen filled with E, the margins reset.
            for (int row = 0; row < rows_; ++row) {
                // The cells get the default pen, not the current one.
                Cell* cells = rowCells(row);
                std::fill(cells, cells + columns_, Cell{U'E', {0, 0}, Pen(), false});
                touch(row);
            }
            top_ = 0;
            bottom_ = rows_ - 1;
            originMode_ = false;
            moveTo(0, 0);
        }
        return;
    }
    switch (final) {
        case '7':
            saveCursor();
            return;
        case '8':
            restoreCursor();
            return;
        case 'D':
            lineFeed();
            return;
        case 'E':
            x_ = 0;
            lineFeed();
            return;
        case 'H':
            tabStops_[std::size_t(x_)] = 1;
            return;
        case 'M':
            reverseIndex();
            return;
        case 'c':
            fullReset();
            return;
        case 'n':
            charsets_.gl = 2;
            return;
        case 'o':
            charsets_.gl = 3;
            return;
        default:
            return;
    }
}

void Terminal::csiDispatch(unsigned char final) {
    // Sequences that are not supported are dropped here, after they were read in full.
    if (twoIntermediates_) return;
    if (intermediate_ != 0) {
        if (private_ != 0) return;
        if (intermediate_ == '!' && final == 'p') {
            softReset();
        } else if (intermediate_ == '"' && final == 'q') {
            // DECSCA: characters written from now on are protected from the
            // selective erases (1) or not (0, 2).
            const int p = param(0, 0);
            if (p == 1) {
                protect_ = true;
            } else if (p == 0 || p == 2) {
                protect_ = false;
            }
            honourProtection_ = true;
        }
        return;
    }
    if (private_ == '?') {
        if (final == 'h' || final == 'l') {
            // One sequence may set several modes, applied in the order written. Without parameters
            // the loop runs once with mode 0, which does nothing.
            for (int i = 0; i < std::max(paramCount_, 1); ++i) {
                setPrivateMode(param(i, 0), final == 'h');
            }
        } else if (final == 'J') {
            eraseDisplay(param(0, 0), true);
        } else if (final == 'K') {
            eraseLine(param(0, 0), true);
        }
        return;
    }
    if (private_ != 0) return;
    switch (final) {
        case '@':
            insertCharacters(count(0));
            return;
        case 'A':
            // The top margin stops the cursor only when it starts at or below it. With top_ at 5,
            // moving up 10 ends at row 5 from row 7, but at row 0 from row 3.
            moveToRow(std::max(y_ - count(0), y_ >= top_ ? top_ : 0));
            return;
        case 'B':
        case 'e':
            // The same rule for the bottom margin: a cursor that starts below it may go down to
            // the last row.
            moveToRow(std::min(y_ + count(0), y_ <= bottom_ ? bottom_ : rows_ - 1));
            return;
        case 'C':
        case 'a':
            // The count is cut to the width, which loses nothing, as moveTo() clamps the column
            // anyway.
            moveToColumn(x_ + std::min(count(0), columns_));
            return;
        case 'D':
            moveToColumn(x_ - std::min(count(0), columns_));
            return;
        case 'E':
            moveToRow(std::min(y_ + count(0), y_ <= bottom_ ? bottom_ : rows_ - 1));
            x_ = 0;
            return;
        case 'F':
            moveToRow(std::max(y_ - count(0), y_ >= top_ ? top_ : 0));
            x_ = 0;
            return;
        case 'G':
        case '`':
            moveToColumn(count(0) - 1);
            return;
        case 'H':
        case 'f': {
            const int row = count(0) - 1;
            const int column = count(1) - 1;
            // In origin mode rows count from the top margin and stop at the bottom one: with top_
            // at 5, row 3 of the sequence is screen row 7.
            if (originMode_) {
                moveTo(column, std::min(top_ + row, bottom_));
            } else {
                moveTo(column, row);
            }
            return;
        }
        case 'I':
            tabForward(count(0));
            return;
        case 'J':
            eraseDisplay(param(0, 0));
            return;
        case 'K':
            eraseLine(param(0, 0));
            return;
        case 'L':
            // Lines are inserted only while the cursor is between the margins. The scroll covers
            // the part from the cursor's row to the bottom margin, so the rows above stay.
            if (y_ >= top_ && y_ <= bottom_) {
                scrollDown(y_, bottom_, count(0));
                x_ = 0;
                pendingWrap_ = false;
            }
            return;
        case 'M':
            // As for inserting lines, but the rows below move up and blank ones come in at the
            // bottom margin.
            if (y_ >= top_ && y_ <= bottom_) {
                scrollUp(y_, bottom_, count(0));
                x_ = 0;
                pendingWrap_ = false;
            }
            return;
        case 'P':
            deleteCharacters(count(0));
            return;
        case 'S':
            scrollUp(top_, bottom_, count(0));
            return;
        case 'T':
            // With more parameters this is xterm's mouse highlight tracking, not a scroll.
            if (paramCount_ <= 1) scrollDown(top_, bottom_, count(0));
            return;
        case 'X':
            // Blanks cells in place, without shifting the rest of the row as deleteCharacters()
            // does.
            erase(y_, x_, std::min(columns_, x_ + std::min(count(0), columns_)));
            pendingWrap_ = false;
            return;
        case 'Z':
            tabBackward(count(0));
            return;
        case 'b':
            repeat(count(0));
            return;
        case 'd':
            if (originMode_) {
                moveToRow(std::min(top_ + count(0) - 1, bottom_));
            } else {
                moveToRow(count(0) - 1);
            }
            return;
        case 'g':
            if (param(0, 0) == 0) {
                tabStops_[std::size_t(x_)] = 0;
            } else if (param(0, 0) == 3) {
                std::fill(tabStops_.begin(), tabStops_.end(), 0);
            }
            return;
        case 'h':
        case 'l':
            setMode(final == 'h');
            return;
        case 'm':
            selectGraphicRendition();
            return;
        case 'r': {
            const int top = count(0) - 1;
            // A bottom margin left out, or 0, means the last row. On 24 rows, 5;10 gives rows 4 to
            // 9 counted from 0, and no parameters give 0 to 23.
            const int bottom = std::min(param(1, 0) < 1 ? rows_ : param(1, 0), rows_) - 1;
            // The region needs at least two rows; anything else leaves the margins and the cursor
            // as they are.
            if (top < bottom) {
                top_ = top;
                bottom_ = bottom;
                moveTo(0, originMode_ ? top_ : 0);
            }
            return;
        }
        case 's':
            if (paramCount_ == 0) saveCursor();
            return;
        case 'u':
            if (paramCount_ == 0) restoreCursor();
            return;
        default:
            return;
    }
}

void Terminal::setMode(bool on) {
    // Insert mode (4) is the one ANSI mode acted on; other numbers in the same sequence are passed
    // over.
    for (int i = 0; i < paramCount_; ++i) {
        if (param(i, 0) == 4) insertMode_ = on;
    }
}

void Terminal::setPrivateMode(int mode, bool on) {
    switch (mode) {
        case 3:
            // DECCOLM, once mode 40 allows it: the screen keeps its size (a
            // recording says when it changes), but is cleared as xterm
            // clears it.
            if (allowColumnMode_) {
                clearScreen(screen());
                top_ = 0;
                bottom_ = rows_ - 1;
                moveTo(0, 0);
            }
            return;
        case 6:
            originMode_ = on;
            // Switching the mode either way sends the cursor home, which is the top margin when
            // the mode is on.
            moveTo(0, on ? top_ : 0);
            return;
        case 7:
            autowrap_ = on;
            // Otherwise a wrap left over from before would stay set in a mode that has no
            // wrapping.
            if (!on) pendingWrap_ = false;
            return;
        case 40:
            allowColumnMode_ = on;
            return;
        case 47:
            // Changes the screen shown without clearing either one; the cursor stays where it is.
            switchScreen(on ? 1 : 0);
            return;
        case 1047:
            // The alternate screen is cleared on the way out, and only if it is the one shown.
            if (!on && active_ == 1) {
                clearScreen(screens_[1]);
                pendingWrap_ = false;
            }
            switchScreen(on ? 1 : 0);
            return;
        case 1048:
            if (on) {
                saveCursor();
            } else {
                restoreCursor();
            }
            return;
        case 1049:
            // Each screen keeps its own saved cursor: entering twice saves
            // the alternate screen's cursor the second time (and clears it
            // again), and leaving restores the main screen's.
            if (on) {
                saveCursor();
                switchScreen(1);
                clearScreen(screen());
                // Clearing ends a pending wrap, as ED does.
                pendingWrap_ = false;
            } else {
                // The switch comes first because restoreCursor() reads the saved cursor of the
                // active screen.
                switchScreen(0);
                restoreCursor();
            }
            return;
        default:
            return;
    }
}

void Terminal::selectGraphicRendition() { applySgr(pen_, {params_, subParameter_, paramCount_}); }

// ---------------------------------------------------------------- screen

std::size_t Terminal::printAsciiRun(const char* bytes, std::size_t size) {
    // The first byte must be printable: with an empty run, bytes[end - 1] below would read before
    // the buffer. write() checks this before it calls.
    std::size_t end = 0;
    while (end < size && static_cast<unsigned char>(bytes[end]) >= 0x20 &&
           static_cast<unsigned char>(bytes[end]) < 0x7F) {
        ++end;
    }
    // Inserting shifts the row for each character and other sets map each one, so these cases go
    // through print() one by one.
    if (insertMode_ || charsets_.g[charsets_.gl] != kAscii) {
        for (std::size_t i = 0; i < end; ++i) print(static_cast<unsigned char>(bytes[i]));
        return end;
    }
    // Set once and kept: records that something was written with a pen other than the default.
    if (!pen_.isDefault()) sawAttributes_ = true;
    std::size_t i = 0;
    // Each turn fills one row as far as it goes. On 80 columns, 25 bytes from column 70 put 10 in
    // this row and leave a wrap pending; the next turn wraps and puts 15 in the row below.
    while (i < end) {
        if (pendingWrap_) {
            if (autowrap_) {
                wrapToNextLine();
            } else {
                pendingWrap_ = false;
            }
        }
        // Looked up on every turn and after the wrap, which changes y_ or the slots.
        Cell* cells = rowCells(y_);
        const std::size_t room = std::size_t(columns_ - x_);
        const std::size_t n = std::min(room, end - i);
        // The run starts on the right half of a wide character, whose left half would be left
        // alone.
        if (cells[x_].ch == 0 && x_ > 0) blankCharacter(cells[x_ - 1]);
        for (std::size_t k = 0; k < n; ++k) {
            cells[std::size_t(x_) + k] =
                Cell{char32_t(static_cast<unsigned char>(bytes[i + k])), {0, 0}, pen_, protect_};
        }
        const int after = x_ + int(n);
        // The opposite case at the end: the run covered a left half, and its right half remains.
        if (after < columns_ && cells[after].ch == 0) blankCharacter(cells[after]);
        touch(y_);
        i += n;
        if (after >= columns_) {
            x_ = columns_ - 1;
            // The cursor waits in the last column, and the wrap happens only when another
            // character comes. A full last row thus does not scroll yet.
            pendingWrap_ = autowrap_;
            // Without autowrap the rest of the run lands in the last column.
            if (!autowrap_ && i < end) {
                // Only the last byte stays visible, so the ones between are skipped. On 5 columns,
                // abcdef from column 3 puts a in column 3 and leaves f in column 4.
                cells[x_] = Cell{
                    char32_t(static_cast<unsigned char>(bytes[end - 1])), {0, 0}, pen_, protect_};
                i = end;
            }
        } else {
            x_ = after;
        }
    }
    // The run was ASCII in an ASCII set, so the byte is the character itself.
    lastPrinted_ = static_cast<unsigned char>(bytes[end - 1]);
    return end;
}

char32_t Terminal::inCharset(char32_t c) const {
    if (c >= 0x20 && c < 0x7F) {
        switch (charsets_.g[charsets_.gl]) {
            case kAscii:
                break;
            case kDecGraphics:
                // The table starts at 0x5F: q (0x71) is entry 18, the horizontal line U+2500.
                if (c >= 0x5F) return kDecGraphicsChars[c - 0x5F];
                break;
            case kUk:
                if (c == '#') return U'\u00A3';
                break;
        }
    }
    return c;
}

void Terminal::print(char32_t c) {
    // Mapped before it is remembered, so that a repeat shows the same character even if the set
    // has changed since.
    c = inCharset(c);
    const int width = charWidth(c);
    // Goes to the cell of the character before it and leaves lastPrinted_ at that base character.
    if (width == 0) {
        combine(c);
        return;
    }
    lastPrinted_ = c;
    put(c, width);
}

void Terminal::put(char32_t c, int width) {
    // A wide character cannot show on a terminal one column wide.
    if (width > columns_) return;
    if (pendingWrap_) {
        if (autowrap_) {
            wrapToNextLine();
        } else {
            pendingWrap_ = false;
        }
    }
    if (x_ + width > columns_) {
        // A wide character that does not fit in the last column goes to the
        // next line, leaving that column as it was; without autowrap it is
        // not written.
        if (!autowrap_) return;
        wrapToNextLine();
    }
    if (!pen_.isDefault()) sawAttributes_ = true;
    Cell* cells = rowCells(y_);
    if (insertMode_) {
        // Moves the rest of the row right by the width; what passes the edge is lost. Copied from
        // the end backwards because the two ranges overlap.
        std::copy_backward(cells + x_, cells + columns_ - width, cells + columns_);
    }
    if (cells[x_].ch == 0 && x_ > 0) blankCharacter(cells[x_ - 1]);
    if (width == 1) {
        cells[x_] = Cell{c, {0, 0}, pen_, protect_};
    } else {
        // The left cell carries the character with the wide flag and the right cell holds 0.
        // Readers skip the 0 and mask the flag off.
        cells[x_] = Cell{c | kWideFlag, {0, 0}, pen_, protect_};
        cells[x_ + 1] = Cell{0, {0, 0}, pen_, protect_};
    }
    if (insertMode_) {
        // The shift can split a wide character at the cursor and at the right edge, so the whole
        // row is looked at; a plain write can hurt only its neighbours.
        repairWideCharacters(y_);
    } else if (x_ + width < columns_ && cells[x_ + width].ch == 0) {
        blankCharacter(cells[x_ + width]);
    }
    touch(y_);
    if (x_ + width < columns_) {
        x_ += width;
    } else {
        x_ = columns_ - 1;
        pendingWrap_ = autowrap_;
    }
}

void Terminal::combine(char32_t mark) {
    int column;
    // With a wrap pending the cursor is still on the character just printed; otherwise that
    // character is in the column before. At column 0 there is nothing to add the mark to, and it
    // is dropped.
    if (pendingWrap_) {
        column = x_;
    } else if (x_ > 0) {
        column = x_ - 1;
    } else {
        return;
    }
    Cell* cells = rowCells(y_);
    // The marks of a wide character are kept in its left half.
    if (cells[column].ch == 0 && column > 0) --column;
    // A cell has two places for marks; a third mark is dropped.
    for (char32_t& slot : cells[column].marks) {
        if (slot == 0) {
            slot = mark;
            touch(y_);
            return;
        }
    }
}

// Repeats the character printed right before the sequence (a combining
// character is not repeated, its base is).
void Terminal::repeat(int times) {
    if (repeatable_ == 0) return;
    const char32_t c = repeatable_;
    // Never 0 here, as only characters that take a column are remembered, so the division below is
    // sound.
    const int width = charWidth(c);
    // Past the cells of the screen, repeating only fills whole lines again:
    // the count is cut to that, keeping where the last one ends.
    const int perLine = columns_ / width;
    // A wide character on a single column: nothing could be written, and the remainder below would
    // divide by zero.
    if (perLine == 0) return;
    const long long limit = (static_cast<long long>(rows_) + 2) * perLine;
    long long n = times;
    // On 80 by 24 the limit is 26 * 80 = 2080, so 10005 repeats become 2080 + 7925 % 80 = 2085,
    // which end in the same column.
    if (n > limit) n = limit + (n - limit) % perLine;
    for (long long i = 0; i < n; ++i) put(c, width);
}

void Terminal::wrapToNextLine() {
    x_ = 0;
    lineFeed();
}

void Terminal::lineFeed() {
    pendingWrap_ = false;
    // Only a cursor right on the bottom margin scrolls. One below the margin moves down and stops
    // at the last row.
    if (y_ == bottom_) {
        scrollUp(top_, bottom_, 1);
    } else if (y_ < rows_ - 1) {
        ++y_;
    }
}

void Terminal::reverseIndex() {
    pendingWrap_ = false;
    // The mirror of lineFeed(): scrolls on the top margin, otherwise moves up and stops at row 0.
    if (y_ == top_) {
        scrollDown(top_, bottom_, 1);
    } else if (y_ > 0) {
        --y_;
    }
}

void Terminal::scrollUp(int top, int bottom, int lines) {
    // Both ends belong to the region. The cut keeps the rotation inside it when more lines are
    // asked for than it has.
    lines = std::min(lines, bottom - top + 1);
    auto& rowSlots = screen().rowSlots;
    // Slots 0 1 2 3 4 scrolled by 2 become 2 3 4 0 1: the slots of the lost rows return at the
    // bottom and are blanked there. The blanking must come after, since rowCells() goes through
    // the slots.
    std::rotate(rowSlots.begin() + top, rowSlots.begin() + top + lines,
                rowSlots.begin() + bottom + 1);
    for (int row = bottom - lines + 1; row <= bottom; ++row) {
        Cell* cells = rowCells(row);
        std::fill(cells, cells + columns_, erased());
        touch(row);
    }
    // Rows that only changed place were not touched above, but the counter still goes up for the
    // new order.
    ++counter_;
}

void Terminal::scrollDown(int top, int bottom, int lines) {
    lines = std::min(lines, bottom - top + 1);
    auto& rowSlots = screen().rowSlots;
    // Slots 0 1 2 3 4 scrolled by 2 become 3 4 0 1 2, and rows 0 and 1 are then blanked.
    std::rotate(rowSlots.begin() + top, rowSlots.begin() + bottom + 1 - lines,
                rowSlots.begin() + bottom + 1);
    for (int row = top; row < top + lines; ++row) {
        Cell* cells = rowCells(row);
        std::fill(cells, cells + columns_, erased());
        touch(row);
    }
    ++counter_;
}

void Terminal::erase(int row, int from, int to, bool selective) {
    // The range runs from `from` up to but not including `to`, and an empty one changes nothing.
    if (from >= to) return;
    if (pen_.background.kind != Colour::kDefault) sawAttributes_ = true;
    Cell* cells = rowCells(row);
    // Until a DECSCA has been seen, a selective erase is an ordinary one.
    if (selective && honourProtection_) {
        for (Cell* cell = cells + from; cell != cells + to; ++cell) {
            if (!cell->isProtected) *cell = erased();
        }
        // The range may end in the middle of a wide character, and protected cells break it up
        // further, so the whole row is repaired.
        repairWideCharacters(row);
        touch(row);
        return;
    }
    std::fill(cells + from, cells + to, erased());
    // An unbroken range can split a wide character only at its two ends, so checking the cell on
    // each side is enough.
    if (from > 0 && (cells[from - 1].ch & kWideFlag)) blankCharacter(cells[from - 1]);
    if (to < columns_ && cells[to].ch == 0) blankCharacter(cells[to]);
    touch(row);
}

// A wide character with a half missing is blank: its other half too.
void Terminal::repairWideCharacters(int row) {
    Cell* cells = rowCells(row);
    for (int column = 0; column < columns_; ++column) {
        if (cells[column].ch == 0) {
            // A right half needs a wide left half directly before it, and a left half needs a 0
            // directly after it; one without its partner is blanked.
            if (column == 0 || !(cells[column - 1].ch & kWideFlag)) blankCharacter(cells[column]);
        } else if (cells[column].ch & kWideFlag) {
            if (column + 1 == columns_ || cells[column + 1].ch != 0) blankCharacter(cells[column]);
        }
    }
}

void Terminal::eraseDisplay(int mode, bool selective) {
    pendingWrap_ = false;
    switch (mode) {
        case 0:
            erase(y_, x_, columns_, selective);
            for (int row = y_ + 1; row < rows_; ++row) erase(row, 0, columns_, selective);
            return;
        case 1:
            for (int row = 0; row < y_; ++row) erase(row, 0, columns_, selective);
            // The cursor's own cell belongs to this part too, hence the + 1; mode 0 also includes
            // it.
            erase(y_, 0, x_ + 1, selective);
            return;
        case 2:
            // The cursor keeps its place: clearing the screen does not send it home.
            for (int row = 0; row < rows_; ++row) erase(row, 0, columns_, selective);
            return;
        default:
            return;
    }
}

void Terminal::eraseLine(int mode, bool selective) {
    pendingWrap_ = false;
    switch (mode) {
        case 0:
            erase(y_, x_, columns_, selective);
            return;
        case 1:
            erase(y_, 0, x_ + 1, selective);
            return;
        case 2:
            erase(y_, 0, columns_, selective);
            return;
        default:
            return;
    }
}

void Terminal::insertCharacters(int n) {
    pendingWrap_ = false;
    // The cursor is always on the screen, so at least one column is left to work on.
    n = std::min(n, columns_ - x_);
    Cell* cells = rowCells(y_);
    // In a row of abcde with the cursor on b, inserting 2 gives a, two blanks, b and c; d and e
    // are lost.
    std::copy_backward(cells + x_, cells + columns_ - n, cells + columns_);
    std::fill(cells + x_, cells + x_ + n, erased());
    repairWideCharacters(y_);
    touch(y_);
}

void Terminal::deleteCharacters(int n) {
    pendingWrap_ = false;
    n = std::min(n, columns_ - x_);
    Cell* cells = rowCells(y_);
    // In a row of abcde with the cursor on b, deleting 2 gives a, d, e and two blanks. Copying
    // forwards is right here, as the cells move left.
    std::copy(cells + x_ + n, cells + columns_, cells + x_);
    std::fill(cells + columns_ - n, cells + columns_, erased());
    repairWideCharacters(y_);
    touch(y_);
}

void Terminal::moveTo(int column, int row) {
    // Callers may pass positions off the screen, as the clamp here keeps the cursor on it. Any
    // move made this way also ends a pending wrap.
    x_ = std::clamp(column, 0, columns_ - 1);
    y_ = std::clamp(row, 0, rows_ - 1);
    pendingWrap_ = false;
}

void Terminal::moveToRow(int row) { moveTo(x_, row); }

void Terminal::moveToColumn(int column) { moveTo(column, y_); }

void Terminal::tabForward(int n) {
    pendingWrap_ = false;
    // Each step goes to the next stop, or to the last column when there is none. With the default
    // stops, 2 tabs from column 3 lead to 8 and then 16.
    for (; n > 0 && x_ < columns_ - 1; --n) {
        do {
            ++x_;
        } while (x_ < columns_ - 1 && !tabStops_[std::size_t(x_)]);
    }
}

void Terminal::tabBackward(int n) {
    pendingWrap_ = false;
    // The same to the left, where column 0 ends the search: 2 steps from column 10 lead to 8 and
    // then 0.
    for (; n > 0 && x_ > 0; --n) {
        do {
            --x_;
        } while (x_ > 0 && !tabStops_[std::size_t(x_)]);
    }
}

void Terminal::saveCursor() {
    // Goes into the active screen's own place, so the order of saving and switching matters to the
    // callers.
    SavedCursor& saved = screen().saved;
    saved.x = x_;
    saved.y = y_;
    saved.pendingWrap = pendingWrap_;
    saved.originMode = originMode_;
    saved.charsets = charsets_;
    saved.pen = pen_;
    saved.protect = protect_;
}

void Terminal::restoreCursor() {
    const SavedCursor& saved = screen().saved;
    originMode_ = saved.originMode;
    charsets_ = saved.charsets;
    pen_ = saved.pen;
    protect_ = saved.protect;
    // Ends any pending wrap, so the saved one has to be put back after it. The clamp is harmless
    // here: resize() already fits saved positions to the screen.
    moveTo(saved.x, saved.y);
    pendingWrap_ = saved.pendingWrap;
}

void Terminal::switchScreen(int which) {
    if (which == active_) return;
    active_ = which;
    // The first time the alternate screen is shown it gets its memory, in the size the terminal
    // has now.
    if (screen().cells.empty()) allocate(screen(), columns_, rows_);
    ++counter_;
}

void Terminal::resize(int columns, int rows) {
    columns = std::max(columns, 1);
    rows = std::max(rows, 1);
    if (columns == columns_ && rows == rows_) return;
    // Fewer rows come off the bottom, below the cursor, first; then off the
    // top, as far as keeps the cursor's row on the screen. Both screens lose
    // the same rows, as in xterm.
    const int droppedAtTop = std::max(0, y_ - (rows - 1));
    // From 24 rows to 10 with the cursor on row 15, 6 rows go at the top and the cursor lands on
    // row 9. With the cursor on row 4 none go at the top, and the last 14 are cut.
    for (Screen& screen : screens_) {
        // An alternate screen not shown yet has nothing to copy; switchScreen() allocates it in
        // the new size.
        if (screen.cells.empty()) continue;
        std::vector<Cell> cells(std::size_t(columns) * std::size_t(rows), kBlank);
        const int keptRows = std::min(rows, rows_ - droppedAtTop);
        const int keptColumns = std::min(columns, columns_);
        for (int row = 0; row < keptRows; ++row) {
            // Reads through the old slots and the old width, so columns_ and rows_ must keep their
            // old values until both screens are done.
            const int slot = screen.rowSlots[std::size_t(droppedAtTop + row)];
            const Cell* from = screen.cells.data() + std::size_t(slot) * std::size_t(columns_);
            Cell* to = cells.data() + std::size_t(row) * std::size_t(columns);
            std::copy(from, from + keptColumns, to);
            // A wide character cut in half by the new right edge goes.
            if (keptColumns < columns_ && (to[keptColumns - 1].ch & kWideFlag)) {
                blankCharacter(to[keptColumns - 1]);
            }
        }
        screen.cells.swap(cells);
        screen.rowSlots.resize(std::size_t(rows));
        // The copy above wrote the rows in screen order, so the slots start again from there.
        for (int row = 0; row < rows; ++row) screen.rowSlots[std::size_t(row)] = row;
        screen.stamp.resize(std::size_t(rows));
        for (auto& stamp : screen.stamp) stamp = ++counter_;
        // A saved cursor keeps its row, as xterm's does, cut to the screen.
        screen.saved.x = std::min(screen.saved.x, columns - 1);
        screen.saved.y = std::min(screen.saved.y, rows - 1);
        screen.saved.pendingWrap = false;
    }
    tabStops_.resize(std::size_t(columns), 0);
    // Starts at the first multiple of 8 not below the old width, and so leaves the stops of the
    // old columns as they were set. Going from 80 to 100 columns adds 80, 88 and 96.
    for (int column = (columns_ + 7) / 8 * 8; column < columns; column += 8) {
        tabStops_[std::size_t(column)] = 1;
    }
    columns_ = columns;
    rows_ = rows;
    top_ = 0;
    bottom_ = rows_ - 1;
    originMode_ = false;
    // Comes last because it clamps to the new size.
    moveTo(x_, y_ - droppedAtTop);
}

// ---------------------------------------------------------------- text

void Terminal::appendRowText(int row, std::string& out) const {
    const std::size_t start = out.size();
    // At most three code points of four bytes each in a cell.
    out.resize(start + std::size_t(columns_) * 12);
    // Taken only after the resize, which may move the string's memory.
    char* const begin = out.data() + start;
    char* p = begin;
    char* end = begin;
    const Cell* cells = rowCells(row);
    for (int column = 0; column < columns_; ++column) {
        const Cell& cell = cells[column];
        if (cell.ch < 0x80 && cell.marks[0] == 0) {
            if (cell.ch == 0) continue;
            *p++ = char(cell.ch);
            // Trailing spaces are written but not counted, so the cut at the end drops them.
            // Spaces between characters are kept, because a later character moves the end past
            // them.
            if (cell.ch != U' ') end = p;
            continue;
        }
        // Reached by wide characters, those beyond ASCII and cells with marks; even a space with a
        // mark counts as text.
        p = putUtf8(p, cell.ch & ~kWideFlag);
        for (char32_t mark : cell.marks) {
            if (mark != 0) p = putUtf8(p, mark);
        }
        end = p;
    }
    out.resize(start + std::size_t(end - begin));
}

std::string Terminal::rowText(int row) const {
    std::string text;
    appendRowText(row, text);
    return text;
}

std::string Terminal::text() const {
    std::string text;
    for (int row = 0; row < rows_; ++row) {
        // Line breaks go between rows, with none after the last, and a blank row gives an empty
        // line.
        if (row > 0) text += '\n';
        appendRowText(row, text);
    }
    return text;
}

}  // namespace quibbet::terminal

namespace quibbet::terminal {

namespace {

// Whether a blank in this pen shows anything.
bool showsOnBlank(const Pen& pen) {
    // A foreground colour alone changes nothing on a space, while a background, reverse video or a
    // line through or under it does.
    return pen.background.kind != Colour::kDefault ||
           (pen.attributes & (Pen::kReverse | Pen::kUnderline | Pen::kStrike)) != 0;
}

}  // namespace

int Terminal::styledEnd(int row) const {
    const Cell* cells = rowCells(row);
    int end = columns_;
    // Walks in from the right edge. The result is the number of columns worth writing, 0 for a row
    // with nothing to show.
    while (end > 0) {
        const Cell& cell = cells[end - 1];
        // The right half of a wide character (0) shows its left half.
        const bool blank = cell.ch == U' ' && cell.marks[0] == 0;
        if (!blank || showsOnBlank(cell.pen)) break;
        --end;
    }
    return end;
}

std::vector<StyledRun> Terminal::rowRuns(int row) const {
    std::vector<StyledRun> runs;
    const Cell* cells = rowCells(row);
    const int end = styledEnd(row);
    // Room for the character and its two marks at four bytes each.
    char buffer[12];
    for (int column = 0; column < end; ++column) {
        const Cell& cell = cells[column];
        // The left half has already given the text for both columns.
        if (cell.ch == 0) continue;
        char* p = putUtf8(buffer, cell.ch & ~kWideFlag);
        for (char32_t mark : cell.marks) {
            if (mark != 0) p = putUtf8(p, mark);
        }
        // A new run starts only where the pen changes, so neighbouring runs always differ in their
        // pens.
        if (runs.empty() || runs.back().pen != cell.pen) runs.push_back({cell.pen, {}});
        runs.back().text.append(buffer, std::size_t(p - buffer));
    }
    return runs;
}

void Terminal::appendRowSgr(int row, std::string& out) const {
    const Cell* cells = rowCells(row);
    const int end = styledEnd(row);
    // Each row starts from the default pen and returns to it at the end, so its text can be shown
    // without the rows before it.
    Pen pen;
    char buffer[12];
    for (int column = 0; column < end; ++column) {
        const Cell& cell = cells[column];
        if (cell.ch == 0) continue;
        appendSgrChange(pen, cell.pen, out);
        pen = cell.pen;
        char* p = putUtf8(buffer, cell.ch & ~kWideFlag);
        for (char32_t mark : cell.marks) {
            if (mark != 0) p = putUtf8(p, mark);
        }
        out.append(buffer, std::size_t(p - buffer));
    }
    appendSgrChange(pen, Pen(), out);
}

Pen Terminal::cellPen(int column, int row) const {
    const Cell* cells = rowCells(row);
    // The right half of a wide character answers with the pen of its left half.
    if (cells[column].ch == 0 && column > 0) return cells[column - 1].pen;
    return cells[column].pen;
}

}  // namespace quibbet::terminal

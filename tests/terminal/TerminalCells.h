#pragma once

// What the terminal's operations leave in a cell's pen, shared by the
// terminal's tests and the comparison with libvterm.
#include <string>
#include <vector>

#include "PenCases.h"

namespace quibbet {

struct CellCase {
    const char* name;
    std::string bytes;
    int column;
    int row;
    Pen pen;
    bool libvtermAgrees = true;
};

inline std::string cellCaseName(const testing::TestParamInfo<CellCase>& info) {
    return info.param.name;
}

// On a screen of 10 columns and 3 rows.
inline const auto& cellCases() {
    using namespace testing_pens;
    static const std::vector<CellCase> cases = {
        // The erases leave the pen's colours, not its attributes: in xterm an
        // erase in reverse or underline shows neither; libvterm keeps them.
        {"EraseLineTakesTheColours", "\x1b[1;4;31;44mab\x1b[K", 5, 0, pen(idx(1), idx(4)), false},
        {"EraseLineInColoursAlone", "\x1b[31;44mab\x1b[K", 5, 0, pen(idx(1), idx(4))},
        {"EraseDisplayTakesTheBackground", "\x1b[42m\x1b[2J", 5, 2, pen(kDefault, idx(2))},
        {"EraseCharactersTakeTheBackground", "\x1b[41m\x1b[3X", 2, 0, pen(kDefault, idx(1))},
        {"ErasedCharactersEndThere", "\x1b[41m\x1b[3X", 3, 0, Pen()},
        {"EraseAboveTakesTheBackground", "\n\x1b[43;7m\x1b[1J", 9, 0, pen(kDefault, idx(3)), false},
        {"ScrolledInLineTakesTheBackground", "\x1b[45m\n\n\n", 0, 2, pen(kDefault, idx(5))},
        {"ScrolledDownLineTakesTheBackground", "\x1b[45m\x1bM", 4, 0, pen(kDefault, idx(5))},
        {"InsertedBlanksTakeTheBackground", "abc\x1b[1G\x1b[43m\x1b[2@", 1, 0,
         pen(kDefault, idx(3))},
        {"InsertedBlanksPushTheText", "abc\x1b[1G\x1b[43m\x1b[2@", 2, 0, Pen()},
        {"DeletedCharactersLeaveTheBackground", "abc\x1b[1G\x1b[46m\x1b[P", 9, 0,
         pen(kDefault, idx(6))},
        {"InsertedLineTakesTheBackground", "\x1b[44m\x1b[L", 3, 0, pen(kDefault, idx(4))},
        {"RgbBackgroundErased", "\x1b[48;2;1;2;3m\x1b[K", 9, 0, pen(kDefault, rgb(1, 2, 3))},
        // What is written keeps the pen it was written in, reverse unapplied.
        {"ReverseKeptAsItIs", "\x1b[7;31;42mx", 0, 0, pen(idx(1), idx(2), Pen::kReverse)},
        {"OverwrittenInTheNewPen", "\x1b[31ma\x1b[0m\rb", 0, 0, Pen()},
        // libvterm gives the right half a pen of its own, the default one.
        {"WideCharacterBothHalves", "\x1b[34m\xe4\xb8\xad", 1, 0, pen(idx(4)), false},
        {"PenKeptAcrossLines", "\x1b[32;1mab\r\ncd", 1, 1, pen(idx(2), kDefault, Pen::kBold)},
        {"RepeatedInThePen", "\x1b[33mx\x1b[3b", 3, 0, pen(idx(3))},
        {"SavedCursorKeepsThePen",
         "\x1b[31m\x1b"
         "7\x1b[0m\x1b"
         "8x",
         0, 0, pen(idx(1))},
        // As xterm's DECSTR does; libvterm keeps the pen.
        {"SoftResetEndsThePen", "\x1b[31m\x1b[!px", 0, 0, Pen(), false},
        {"FullResetClearsTheColours",
         "\x1b[41m\x1b[2J\x1b"
         "c",
         4, 1, Pen()},
        {"UntouchedCellsStayDefault", "\x1b[41mab", 5, 0, Pen()},
    };
    return cases;
}

}  // namespace quibbet

// The pens of the SGR and cell tables as libvterm reads the same bytes: an
// independent terminal, where it does not read them otherwise (the tables
// say where and why). libvterm keeps neither faint nor hidden, so these two
// are left out of the comparison.
#include <gtest/gtest.h>
#include <vterm.h>

#include <string>

#include "PenCases.h"
#include "TerminalCells.h"

namespace quibbet {
namespace {

// The default test comes first because libvterm marks a default colour with a flag on top of an
// indexed or RGB value, which would otherwise be read as a colour that was set.
Colour colourOf(const VTermColor& colour, bool isDefault) {
    if (isDefault) return Colour();
    if (VTERM_COLOR_IS_INDEXED(&colour)) return Colour::indexed(colour.indexed.idx);
    return Colour::rgb(colour.rgb.red, colour.rgb.green, colour.rgb.blue);
}

// Runs the bytes through a fresh libvterm and reads back one cell; column and row count from 0.
// libvterm takes rows before columns, the reverse of this signature.
Pen libvtermPen(const std::string& bytes, int columns, int rows, int column, int row) {
    VTerm* vterm = vterm_new(rows, columns);
    vterm_set_utf8(vterm, 1);
    VTermScreen* screen = vterm_obtain_screen(vterm);
    vterm_screen_enable_altscreen(screen, 1);
    vterm_screen_reset(screen, 1);
    vterm_input_write(vterm, bytes.data(), bytes.size());
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen, VTermPos{row, column}, &cell);
    // The cell is a filled-in copy, so it can still be read once the terminal is freed.
    vterm_free(vterm);
    Pen pen;
    pen.foreground = colourOf(cell.fg, VTERM_COLOR_IS_DEFAULT_FG(&cell.fg));
    pen.background = colourOf(cell.bg, VTERM_COLOR_IS_DEFAULT_BG(&cell.bg));
    const auto set = [&](bool on, Pen::Attribute attribute) {
        if (on) pen.attributes = std::uint8_t(pen.attributes | attribute);
    };
    set(cell.attrs.bold, Pen::kBold);
    set(cell.attrs.italic, Pen::kItalic);
    set(cell.attrs.underline != VTERM_UNDERLINE_OFF, Pen::kUnderline);
    set(cell.attrs.blink, Pen::kBlink);
    set(cell.attrs.reverse, Pen::kReverse);
    set(cell.attrs.strike, Pen::kStrike);
    return pen;
}

// Applied to the expected pen only: libvtermPen() never sets these two bits. An expected 0xFF, for
// example, is compared without faint and hidden.
Pen comparable(Pen pen) {
    pen.attributes = std::uint8_t(pen.attributes & ~(Pen::kFaint | Pen::kHidden));
    return pen;
}

class SgrAsLibvterm : public testing::TestWithParam<SgrCase> {};

TEST_P(SgrAsLibvterm, GivesTheSamePen) {
    if (!GetParam().libvtermAgrees) GTEST_SKIP() << "libvterm reads this otherwise";
    // The X is written right after the sequence and lands at column 0, row 0, so that cell carries
    // the resulting pen.
    const Pen reference = libvtermPen("\x1b[" + GetParam().parameters + "mX", 10, 2, 0, 0);
    EXPECT_EQ(comparable(GetParam().pen), reference);
}

INSTANTIATE_TEST_SUITE_P(Xterm, SgrAsLibvterm, testing::ValuesIn(sgrCases()), sgrCaseName);

class CellsAsLibvterm : public testing::TestWithParam<CellCase> {};

TEST_P(CellsAsLibvterm, GiveTheSamePen) {
    if (!GetParam().libvtermAgrees) GTEST_SKIP() << "libvterm reads this otherwise";
    const auto& c = GetParam();
    // The screen size must stay the 10 columns and 3 rows that the table's positions assume.
    EXPECT_EQ(comparable(c.pen), libvtermPen(c.bytes, 10, 3, c.column, c.row));
}

INSTANTIATE_TEST_SUITE_P(Xterm, CellsAsLibvterm, testing::ValuesIn(cellCases()), cellCaseName);

}  // namespace
}  // namespace quibbet

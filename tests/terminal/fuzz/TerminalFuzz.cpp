// Any bytes at any size, 1x1 included: the terminal neither crashes nor
// leaks, keeps its cursor on the screen, and shows the same screen, colours
// included, whether the bytes come at once or one at a time; each row written
// as SGR reads back as its runs, with its text. The first four bytes give the
// size before and after a resize halfway through the rest.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Terminal.h"

using quibbet::terminal::Terminal;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

void checkSameScreen(const Terminal& a, const Terminal& b) {
    check(a.text() == b.text());
    for (int row = 0; row < a.rows(); ++row) check(a.rowRuns(row) == b.rowRuns(row));
}

void checkRowsAsSgr(const Terminal& terminal) {
    for (int row = 0; row < terminal.rows(); ++row) {
        std::string sgr;
        terminal.appendRowSgr(row, sgr);
        const auto runs = terminal.rowRuns(row);
        check(quibbet::styledRuns(sgr) == runs);
        std::string text;
        for (const auto& run : runs) text += run.text;
        while (!text.empty() && text.back() == ' ') text.pop_back();
        check(text == terminal.rowText(row));
    }
}

void checkCursor(const Terminal& terminal) {
    check(terminal.cursorColumn() >= 0 && terminal.cursorColumn() < terminal.columns());
    check(terminal.cursorRow() >= 0 && terminal.cursorRow() < terminal.rows());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const int columns = 1 + data[0] % 100;
    const int rows = 1 + data[1] % 40;
    const int newColumns = 1 + data[2] % 100;
    const int newRows = 1 + data[3] % 40;
    const char* bytes = reinterpret_cast<const char*>(data + 4);
    const std::size_t count = size - 4;
    const std::size_t half = count / 2;

    Terminal atOnce(columns, rows);
    Terminal oneByOne(columns, rows);
    atOnce.write(bytes, half);
    for (std::size_t i = 0; i < half; ++i) oneByOne.write(bytes + i, 1);
    checkCursor(atOnce);
    checkSameScreen(atOnce, oneByOne);

    atOnce.resize(newColumns, newRows);
    oneByOne.resize(newColumns, newRows);
    atOnce.write(bytes + half, count - half);
    for (std::size_t i = half; i < count; ++i) oneByOne.write(bytes + i, 1);
    checkCursor(atOnce);
    check(atOnce.cursorColumn() == oneByOne.cursorColumn());
    check(atOnce.cursorRow() == oneByOne.cursorRow());
    checkSameScreen(atOnce, oneByOne);
    checkRowsAsSgr(atOnce);
    return 0;
}

// Any bytes at any size, 1x1 included: the terminal neither crashes nor
// leaks, keeps its cursor on the screen, and shows the same screen whether
// the bytes come at once or one at a time. The first four bytes give the
// size before and after a resize halfway through the rest.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Terminal.h"

using quibbet::terminal::Terminal;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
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
    check(atOnce.text() == oneByOne.text());

    atOnce.resize(newColumns, newRows);
    oneByOne.resize(newColumns, newRows);
    atOnce.write(bytes + half, count - half);
    for (std::size_t i = half; i < count; ++i) oneByOne.write(bytes + i, 1);
    checkCursor(atOnce);
    check(atOnce.cursorColumn() == oneByOne.cursorColumn());
    check(atOnce.cursorRow() == oneByOne.cursorRow());
    check(atOnce.text() == oneByOne.text());
    return 0;
}

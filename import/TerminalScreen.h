#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <cstdint>
#include <string>
#include <vector>

#include "Terminal.h"

namespace quibbet::importing {

// The terminal a recording's output runs through. Its text is what a viewer
// saw: one string per row, each without its trailing blanks.
class TerminalScreen {
public:
    TerminalScreen(int columns, int rows);

    void write(QByteArrayView bytes);
    void resize(int columns, int rows);

    // Reads the rows the terminal changed since the last call and says
    // whether the text differs from what it was then.
    bool refresh();

    // The rows as UTF-8, trailing blanks trimmed, as of the last refresh().
    const std::vector<QByteArray>& rows() const { return text_; }
    // Whether a character was written in a colour or with an attribute
    // (bold, underline, ...): the text cannot show them.
    bool sawAttributes() const { return terminal_.sawAttributes(); }

    int columns() const { return terminal_.columns(); }
    int rowCount() const { return terminal_.rows(); }

private:
    terminal::Terminal terminal_;
    // The text of each row and the terminal's stamp of the row it was read
    // from, as of the last refresh().
    std::vector<QByteArray> text_;
    std::vector<std::uint64_t> stamps_;
    // The terminal's version at the last refresh(): rows stamped since are
    // new text, rows stamped before moved or came from the other screen.
    std::uint64_t seen_ = 0;
    std::string row_;
};

}  // namespace quibbet::importing

#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <cstdint>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace quibbet::importing {

// A terminal of libvterm that a recording's output runs through, UTF-8, with
// the alternate screen. Its text is what a viewer saw: one string per row,
// each without its trailing blanks.
class TerminalScreen {
public:
    TerminalScreen(int columns, int rows);
    ~TerminalScreen();
    TerminalScreen(const TerminalScreen&) = delete;
    TerminalScreen& operator=(const TerminalScreen&) = delete;

    void write(QByteArrayView bytes);
    void resize(int columns, int rows);

    // Reads the rows the terminal changed since the last call and says
    // whether the text differs from what it was then.
    bool refresh();

    // The rows as UTF-8, trailing blanks trimmed, as of the last refresh().
    const std::vector<QByteArray>& rows() const { return text_; }
    // Whether a cell had a colour or an attribute (bold, underline, ...) at a
    // refresh: the text cannot show them.
    bool sawAttributes() const { return sawAttributes_; }

    int columns() const { return columns_; }
    int rowCount() const { return rowCount_; }

private:
    friend struct ScreenCallbacks;
    QByteArray readRow(int row);

    VTerm* vterm_;
    VTermScreen* screen_;
    int columns_;
    int rowCount_;
    std::vector<QByteArray> text_;
    // The rows as the last refresh() that found a change gave them.
    std::vector<QByteArray> shown_;
    std::vector<char> dirty_;
    std::vector<uint32_t> chars_;
    std::vector<char> utf8_;
    bool anyDirty_ = false;
    // Rows moved since the last refresh.
    bool moved_ = false;
    // A resize dropped rows that held text.
    bool rowsDropped_ = false;
    bool sawAttributes_ = false;
};

}  // namespace quibbet::importing

#include "TerminalScreen.h"

#include <vterm.h>

#include <algorithm>

namespace quibbet::cli {
namespace {

// The second cell of a wide character.
constexpr uint32_t kWideContinuation = 0xFFFFFFFF;

void discardReplies(const char*, size_t, void*) {}

void appendUtf8(QByteArray& out, uint32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x110000) {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

bool hasAttributes(const VTermScreenCell& cell) {
    const VTermScreenCellAttrs& a = cell.attrs;
    return a.bold || a.underline || a.italic || a.blink || a.reverse || a.strike || a.font ||
           !VTERM_COLOR_IS_DEFAULT_FG(&cell.fg) || !VTERM_COLOR_IS_DEFAULT_BG(&cell.bg);
}

}  // namespace

struct ScreenCallbacks {
    static int damage(VTermRect rect, void* self) {
        auto* screen = static_cast<TerminalScreen*>(self);
        const int end = std::min(rect.end_row, screen->rowCount_);
        for (int row = std::max(rect.start_row, 0); row < end; ++row) {
            screen->dirty_[std::size_t(row)] = 1;
        }
        screen->anyDirty_ = true;
        return 1;
    }
};

TerminalScreen::TerminalScreen(int columns, int rows)
    : vterm_(vterm_new(rows, columns)),
      screen_(vterm_obtain_screen(vterm_)),
      columns_(columns),
      rowCount_(rows),
      text_(std::size_t(rows)),
      dirty_(std::size_t(rows), 0) {
    vterm_set_utf8(vterm_, 1);
    // Queries such as "which terminal are you" get answers no one reads.
    vterm_output_set_callback(vterm_, discardReplies, nullptr);
    static const VTermScreenCallbacks callbacks = {
        &ScreenCallbacks::damage, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    vterm_screen_set_callbacks(screen_, &callbacks, this);
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);
}

TerminalScreen::~TerminalScreen() { vterm_free(vterm_); }

void TerminalScreen::write(QByteArrayView bytes) {
    if (!bytes.isEmpty()) vterm_input_write(vterm_, bytes.data(), std::size_t(bytes.size()));
}

void TerminalScreen::resize(int columns, int rows) {
    if (columns == columns_ && rows == rowCount_) return;
    columns_ = columns;
    rowCount_ = rows;
    for (std::size_t row = std::size_t(rows); row < text_.size(); ++row) {
        if (!text_[row].isEmpty()) rowsDropped_ = true;
    }
    text_.resize(std::size_t(rows));
    dirty_.assign(std::size_t(rows), 1);
    anyDirty_ = true;
    vterm_set_size(vterm_, rows, columns);
}

QByteArray TerminalScreen::readRow(int row) {
    QByteArray out;
    out.reserve(columns_);
    VTermScreenCell cell;
    for (int column = 0; column < columns_; ++column) {
        if (!vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell)) continue;
        if (hasAttributes(cell)) sawAttributes_ = true;
        if (cell.chars[0] == kWideContinuation) continue;
        if (cell.chars[0] == 0) {
            out += ' ';
            continue;
        }
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
            appendUtf8(out, cell.chars[i]);
        }
    }
    qsizetype end = out.size();
    while (end > 0 && out[end - 1] == ' ') --end;
    out.truncate(end);
    return out;
}

bool TerminalScreen::refresh() {
    if (!anyDirty_) return false;
    anyDirty_ = false;
    bool changed = rowsDropped_;
    rowsDropped_ = false;
    for (int row = 0; row < rowCount_; ++row) {
        if (!dirty_[std::size_t(row)]) continue;
        dirty_[std::size_t(row)] = 0;
        QByteArray text = readRow(row);
        if (text != text_[std::size_t(row)]) {
            text_[std::size_t(row)] = std::move(text);
            changed = true;
        }
    }
    return changed;
}

}  // namespace quibbet::cli

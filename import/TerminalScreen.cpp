#include "TerminalScreen.h"

#include <vterm.h>

#include <algorithm>

namespace quibbet::importing {
namespace {

void discardReplies(const char*, size_t, void*) {}

// Writes `c` as UTF-8 at `out` and returns the end.
char* putUtf8(char* out, uint32_t c) {
    if (c < 0x80) {
        *out++ = char(c);
    } else if (c < 0x800) {
        *out++ = char(0xC0 | (c >> 6));
        *out++ = char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out++ = char(0xE0 | (c >> 12));
        *out++ = char(0x80 | ((c >> 6) & 0x3F));
        *out++ = char(0x80 | (c & 0x3F));
    } else if (c < 0x110000) {
        *out++ = char(0xF0 | (c >> 18));
        *out++ = char(0x80 | ((c >> 12) & 0x3F));
        *out++ = char(0x80 | ((c >> 6) & 0x3F));
        *out++ = char(0x80 | (c & 0x3F));
    }
    return out;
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

    // Rows that scroll keep their text: it moves with them, and only the
    // rows that scroll in are read again. A part of a row moved is damage.
    static int moverect(VTermRect dest, VTermRect src, void* self) {
        auto* screen = static_cast<TerminalScreen*>(self);
        const int rows = dest.end_row - dest.start_row;
        if (dest.start_col != 0 || dest.end_col != screen->columns_ || src.start_col != 0 ||
            src.end_col != screen->columns_ || src.end_row - src.start_row != rows ||
            std::min(dest.start_row, src.start_row) < 0 ||
            std::max(dest.end_row, src.end_row) > screen->rowCount_) {
            return 0;
        }
        const auto move = [&](auto& rowsOf) {
            const auto from = rowsOf.begin() + src.start_row;
            const auto to = rowsOf.begin() + dest.start_row;
            if (dest.start_row < src.start_row) {
                std::move(from, from + rows, to);
            } else {
                std::move_backward(from, from + rows, to + rows);
            }
        };
        move(screen->text_);
        move(screen->dirty_);
        screen->moved_ = true;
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
      shown_(std::size_t(rows)),
      dirty_(std::size_t(rows), 0) {
    vterm_set_utf8(vterm_, 1);
    // Queries such as "which terminal are you" get answers no one reads.
    vterm_output_set_callback(vterm_, discardReplies, nullptr);
    static const VTermScreenCallbacks callbacks = {&ScreenCallbacks::damage,
                                                   &ScreenCallbacks::moverect,
                                                   nullptr,
                                                   nullptr,
                                                   nullptr,
                                                   nullptr,
                                                   nullptr,
                                                   nullptr};
    vterm_screen_set_callbacks(screen_, &callbacks, this);
    // Damage gathered into one rectangle until refresh() asks for it, rather
    // than told for every cell written.
    vterm_screen_set_damage_merge(screen_, VTERM_DAMAGE_SCREEN);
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
    shown_.resize(std::size_t(rows));
    dirty_.assign(std::size_t(rows), 1);
    anyDirty_ = true;
    vterm_set_size(vterm_, rows, columns);
}

QByteArray TerminalScreen::readRow(int row) {
    const VTermRect rect{row, row + 1, 0, columns_};
    // Until a colour or an attribute turns up, each row read is looked at
    // for one: cells alike in their attributes are one extent.
    if (!sawAttributes_) {
        VTermScreenCell cell;
        for (int column = 0; column < columns_;) {
            VTermRect extent{row, row + 1, 0, columns_};
            if (!vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell)) break;
            if (hasAttributes(cell)) {
                sawAttributes_ = true;
                break;
            }
            vterm_screen_get_attrs_extent(screen_, &extent, VTermPos{row, column},
                                          VTERM_ALL_ATTRS_MASK);
            column = std::max(extent.end_col, column + 1);
        }
    }
    // The characters of the row: blank cells before text as spaces, none
    // after it, and nothing for the second half of a wide character.
    chars_.resize(std::size_t(columns_) * VTERM_MAX_CHARS_PER_CELL);
    const std::size_t count = vterm_screen_get_chars(screen_, chars_.data(), chars_.size(), rect);
    utf8_.resize(count * 4);
    char* const begin = utf8_.data();
    char* end = begin;
    for (std::size_t i = 0; i < count; ++i) end = putUtf8(end, chars_[i]);
    while (end > begin && end[-1] == ' ') --end;
    return QByteArray(begin, end - begin);
}

bool TerminalScreen::refresh() {
    vterm_screen_flush_damage(screen_);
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
    // Moved rows left the screen as it was only if every row is back.
    if (moved_) {
        moved_ = false;
        changed = changed || text_ != shown_;
    }
    if (changed) shown_ = text_;
    return changed;
}

}  // namespace quibbet::importing

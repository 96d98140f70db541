/*
 * Keeps a copy of each terminal row's text and updates it with as little reading as it can.
 * write() and resize() act on the terminal alone, and rows() shows their effect only after
 * refresh(). That compares the stamp of each row with the one kept for it, copies the text of rows
 * that merely moved, and reads the others anew.
 */
#include "TerminalScreen.h"

#include <unordered_map>

namespace quibbet::importing {

TerminalScreen::TerminalScreen(int columns, int rows)
    : terminal_(columns, rows),
      text_(std::size_t(terminal_.rows())),
      stamps_(std::size_t(terminal_.rows())) {
    for (int row = 0; row < terminal_.rows(); ++row) {
        stamps_[std::size_t(row)] = terminal_.rowStamp(row);
    }
    seen_ = terminal_.version();
}

void TerminalScreen::write(QByteArrayView bytes) {
    if (!bytes.isEmpty()) terminal_.write(bytes.data(), std::size_t(bytes.size()));
}

void TerminalScreen::resize(int columns, int rows) { terminal_.resize(columns, rows); }

bool TerminalScreen::refresh() {
    if (terminal_.version() == seen_) return false;
    const int rows = terminal_.rows();
    bool changed = false;
    // Rows that held text and are gone with a smaller terminal.
    for (std::size_t row = std::size_t(rows); row < text_.size(); ++row) {
        if (!text_[row].isEmpty()) changed = true;
    }
    // Rows stamped before the last refresh that are somewhere else now
    // moved: their text is the one read then.
    std::vector<QByteArray> old;
    std::unordered_map<std::uint64_t, std::size_t> oldRowOf;
    for (int row = 0; row < rows; ++row) {
        const std::uint64_t stamp = terminal_.rowStamp(row);
        if (stamp <= seen_ && (std::size_t(row) >= stamps_.size() || stamp != stamps_[row])) {
            // Copied because the loop below overwrites text_ in place. If rows stamped 1, 2, 3
            // scroll to 2, 3, 4, the first two take their text from here and only the last is
            // read.
            old = text_;
            for (std::size_t i = 0; i < stamps_.size(); ++i) oldRowOf[stamps_[i]] = i;
            break;
        }
    }
    text_.resize(std::size_t(rows));
    stamps_.resize(std::size_t(rows), 0);
    for (int row = 0; row < rows; ++row) {
        const std::uint64_t stamp = terminal_.rowStamp(row);
        QByteArray& text = text_[std::size_t(row)];
        if (stamp == stamps_[std::size_t(row)]) continue;
        stamps_[std::size_t(row)] = stamp;
        const auto moved = oldRowOf.find(stamp);
        if (moved != oldRowOf.end()) {
            if (old[moved->second] != text) {
                text = old[moved->second];
                changed = true;
            }
            continue;
        }
        row_.clear();
        terminal_.appendRowText(row, row_);
        // A row rewritten with the same characters has a new stamp but is no change.
        if (QByteArrayView(row_) != QByteArrayView(text)) {
            text = QByteArray(row_.data(), qsizetype(row_.size()));
            changed = true;
        }
    }
    // Set last, since the search for moved rows needs the earlier version.
    seen_ = terminal_.version();
    return changed;
}

}  // namespace quibbet::importing

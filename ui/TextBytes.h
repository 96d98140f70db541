#pragma once

#include <QStringView>
#include <QtGlobal>

namespace quibbet {

// How many bytes the editor's text takes in a file once its line breaks are
// normalised to CR LF, which is what the editor's capacity counts: the text as
// encodeAnimationText() writes it, each lone CR and lone LF then two bytes.
// It is added a piece at a time, as the document holds the text (U+2029
// between lines), so that a change is counted from the characters around it
// alone: a character that may pair with the next (the first half of a
// surrogate pair, a CR) waits for it.
class TextBytes {
public:
    void add(QStringView text) {
        for (const QChar c : text) {
            const char16_t u = c.unicode();
            // Most characters are ASCII, one byte each whatever is around.
            if (u < 0x80 && u != u'\r' && u != u'\n' && pending_ == 0) {
                ++bytes_;
            } else {
                addUnit(u);
            }
        }
    }
    void add(char16_t c) { addUnit(c); }
    // Text as an insertion puts it into the document: CR LF, CR, LF and the
    // document's frame marks U+FDD0 and U+FDD1 each start a new line.
    void addInserted(QStringView text);
    qint64 total() const { return bytes_ + pendingBytes(); }

private:
    void addUnit(char16_t c);
    qint64 pendingBytes() const;

    qint64 bytes_ = 0;
    char16_t pending_ = 0;  // a character waiting for the next, or 0
};

}  // namespace quibbet

#include "TextBytes.h"

namespace quibbet {
namespace {

constexpr char16_t kLineBreak = 0x2029;
// Bytes a file holds as they are, in the editor as U+DC00 + the byte.
constexpr char16_t kRawCr = 0xDC0D;
constexpr char16_t kRawLf = 0xDC0A;

bool isHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
bool isRawByte(char16_t c) { return c >= 0xDC00 && c <= 0xDCFF; }

// A character that pairs with none before or after it.
int bytesOf(char16_t c) {
    if (c == u'\n' || c == kLineBreak || c == kRawLf) return 2;  // CR LF
    if (c < 0x80 || isRawByte(c)) return 1;
    if (c < 0x800) return 2;
    return 3;  // a lone half of a pair is written as U+FFFD
}

}  // namespace

void TextBytes::addInserted(QStringView text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80 && c != u'\r' && c != u'\n' && pending_ == 0) {
            ++bytes_;
        } else if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            addUnit(kLineBreak);
            ++i;
        } else if (c == u'\r' || c == u'\n' || c == 0xFDD0 || c == 0xFDD1) {
            addUnit(kLineBreak);
        } else {
            addUnit(c);
        }
    }
}

void TextBytes::addUnit(char16_t c) {
    if (pending_ != 0) {
        const char16_t first = pending_;
        pending_ = 0;
        if (isHigh(first) && isLow(c)) {
            bytes_ += 4;
            return;
        }
        if (!isHigh(first) && c == kRawLf) {
            bytes_ += 2;  // a CR and an LF: one line break
            return;
        }
        bytes_ += isHigh(first) ? 3 : 2;
    }
    // A CR alone becomes CR LF; before an LF byte it is one line break.
    if (isHigh(c) || c == kRawCr || c == u'\r') {
        pending_ = c;
        return;
    }
    bytes_ += bytesOf(c);
}

qint64 TextBytes::pendingBytes() const {
    if (pending_ == 0) return 0;
    return isHigh(pending_) ? 3 : 2;
}

}  // namespace quibbet

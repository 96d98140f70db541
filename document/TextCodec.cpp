/*
 * Converts bytes to QString and back without loss, for animation text and for file names. Both
 * decoders take sequences approved by decodeSequence() as characters and turn each other byte into
 * one lone low surrogate, and encode() reverses this for both. The scheme holds because
 * decodeSequence() refuses encoded surrogates, so an unpaired U+DC00..U+DCFF in decoded text can
 * only mean a byte. The functions share no state, but a change to what one direction keeps raw
 * must be matched in the other.
 */
#include "TextCodec.h"

#include <string_view>

#include "ShownText.h"

namespace quibbet {
namespace {

constexpr char16_t kRawByteBase = 0xDC00;

// Length of the valid UTF-8 sequence at p (at most `left` bytes), with its code
// point, or 0 when the byte at p does not start one.
int decodeSequence(const unsigned char* p, qsizetype left, char32_t& cp) {
    const unsigned char b0 = p[0];
    int len;
    char32_t min;
    // C0 and C1 could only start overlong forms, and F5 and above only values past U+10FFFF, so
    // none of them is a lead byte here.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the input counts as invalid, which also keeps the loop from
    // reading past it.
    if (left < len) return 0;
    for (int i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // The minimum catches overlong forms the lead byte lets through: E0 80 80 gives 0, below
    // 0x800. Accepting it would lose bytes, as encoding 0 writes just one.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

// Characters the editor does not keep as they are.
bool editorAltersCharacter(char32_t cp) {
    // Without U+2029 here, one read from a file would be written back by encode() as CR LF.
    return cp == 0x2028 || cp == 0x2029 || cp == 0xFDD0 || cp == 0xFDD1;
}

// The editor's text or a file name as bytes; the text's line breaks become
// CR LF, a name's stay the bytes they are.
QByteArray encode(QStringView text, bool lineBreaksAsCrLf) {
    QByteArray bytes;
    bytes.reserve(text.size() + text.size() / 8);
    const char16_t* p = text.utf16();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = p[i];
        if (lineBreaksAsCrLf && (c == u'\n' || c == 0x2029)) {
            bytes.append("\r\n", 2);
        } else if (c < 0x80) {
            bytes.append(char(c));
        } else if (c >= kRawByteBase && c <= kRawByteBase + 0xFF) {
            bytes.append(char(c - kRawByteBase));
        } else {
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && p[i + 1] >= 0xDC00 &&
                p[i + 1] <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. Skipping the second unit
                // matters: a low half in U+DC00..U+DCFF would otherwise be written again as a raw
                // byte.
                c = 0x10000 + ((c - 0xD800) << 10) + (p[i + 1] - 0xDC00);
                ++i;
            } else if (c >= 0xD800 && c <= 0xDFFF) {
                c = 0xFFFD;  // a lone surrogate that stands for no byte
            }
            char buf[4];
            int len;
            if (c < 0x800) {
                buf[0] = char(0xC0 | (c >> 6)), buf[1] = char(0x80 | (c & 0x3F)), len = 2;
            } else if (c < 0x10000) {
                buf[0] = char(0xE0 | (c >> 12)), buf[1] = char(0x80 | ((c >> 6) & 0x3F));
                buf[2] = char(0x80 | (c & 0x3F)), len = 3;
            } else {
                buf[0] = char(0xF0 | (c >> 18)), buf[1] = char(0x80 | ((c >> 12) & 0x3F));
                buf[2] = char(0x80 | ((c >> 6) & 0x3F)), buf[3] = char(0x80 | (c & 0x3F)), len = 4;
            }
            bytes.append(buf, len);
        }
    }
    return bytes;
}

}  // namespace

QString decodeAnimationText(QByteArrayView bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype n = bytes.size();
    // One unit per byte is always enough: four bytes make at most a surrogate pair, and CR LF
    // makes one unit. The surplus is cut off at the end.
    QString text(n, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    char16_t* const begin = out;

    qsizetype i = 0;
    while (i < n) {
        const unsigned char b = p[i];
        if (b == '\r' || b == '\n') {
            // CR CR LF becomes U+DC0D and "\n", which encode back to the same three bytes.
            if (b == '\r' && i + 1 < n && p[i + 1] == '\n') {
                *out++ = u'\n';
                i += 2;
            } else {
                *out++ = char16_t(kRawByteBase + b);
                ++i;
            }
        } else if (b < 0x80) {
            *out++ = b;
            ++i;
        } else {
            char32_t cp = 0;
            const int len = decodeSequence(p + i, n - i, cp);
            if (len == 0 || editorAltersCharacter(cp)) {
                // Raw bytes one by one; a kept sequence is at most as long as its bytes.
                const int raw = len == 0 ? 1 : len;
                // After an invalid lead only one byte is consumed, so E2 41 gives U+DCE2 and then
                // a plain "A".
                for (int k = 0; k < raw; ++k) *out++ = char16_t(kRawByteBase + p[i + k]);
                i += raw;
            } else if (cp >= 0x10000) {
                *out++ = char16_t(0xD800 + ((cp - 0x10000) >> 10));
                *out++ = char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
                i += len;
            } else {
                *out++ = char16_t(cp);
                i += len;
            }
        }
    }
    text.truncate(out - begin);
    return text;
}

QByteArray encodeAnimationText(QStringView text) { return encode(text, true); }

QString decodeFileName(QByteArrayView bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype n = bytes.size();
    QString name;
    name.reserve(n);
    for (qsizetype i = 0; i < n;) {
        // Preset for ASCII, which decodeSequence() would refuse. A failed decode may leave a
        // partial value in cp, so the raw branch reads the byte itself.
        char32_t cp = p[i];
        const int len = p[i] < 0x80 ? 1 : decodeSequence(p + i, n - i, cp);
        if (len == 0) {
            name.append(QChar(char16_t(kRawByteBase + p[i])));
            ++i;
        } else {
            // Above U+FFFF this appends two units, a surrogate pair that encode() joins again.
            name.append(QStringView(QChar::fromUcs4(cp)));
            i += len;
        }
    }
    return name;
}

QByteArray encodeFileName(QStringView name) { return encode(name, false); }

QString shownFileName(const QString& name) {
    const QByteArray bytes = encodeFileName(name);
    return QString::fromStdString(shownText(std::string_view(bytes.constData(), bytes.size())));
}

}  // namespace quibbet

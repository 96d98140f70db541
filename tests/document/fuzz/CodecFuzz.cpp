// Feeds arbitrary bytes to the codec as an animation's text and as a file
// name: decoding and encoding again must give back the same bytes, and the
// decoded text must hold only what the editor keeps as it is. The bytes as a
// message shows them must be UTF-8 that a terminal obeys nothing of, the
// same shown again, and the same for the name. Built and run by
// tests/fuzz.sh.
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ShownText.h"
#include "TextCodec.h"

namespace {

void fail(const char* what, const QByteArray& bytes) {
    std::fprintf(stderr, "%s for the bytes %s\n", what, bytes.toHex(' ').constData());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    const QString text = quibbet::decodeAnimationText(bytes);
    if (quibbet::encodeAnimationText(text) != bytes) fail("The text encodes otherwise", bytes);
    // A "\n" for each CR LF and nothing else the editor would take for a line
    // break or a mark of its own.
    if (text.count(u'\n') != bytes.count("\r\n")) fail("Line breaks are not the CR LFs", bytes);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\r' || u == 0x2028 || u == 0x2029 || u == 0xFDD0 || u == 0xFDD1) {
            fail("The editor would not keep a character", bytes);
        }
    }

    if (quibbet::encodeFileName(quibbet::decodeFileName(bytes)) != bytes) {
        fail("The file name encodes otherwise", bytes);
    }

    const std::string shown = quibbet::shownText(std::string(bytes.constData(), size));
    const QByteArray shownBytes = QByteArray::fromStdString(shown);
    const QString shownString = QString::fromUtf8(shownBytes);
    if (shownString.toUtf8() != shownBytes) fail("Shown text is not UTF-8", bytes);
    for (const QChar c : shownString) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029 || u == 0x061C ||
            u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) ||
            (u >= 0x2066 && u <= 0x2069)) {
            fail("Shown text holds a character a terminal obeys", bytes);
        }
    }
    if (quibbet::shownText(shown) != shown) fail("Shown text changes when shown again", bytes);
    if (quibbet::shownFileName(quibbet::decodeFileName(bytes)) != shownString) {
        fail("The name is shown otherwise than its bytes", bytes);
    }
    return 0;
}

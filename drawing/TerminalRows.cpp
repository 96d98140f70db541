/*
 * Turns a frame's bytes into text for a terminal and counts the columns that text takes.
 * terminalLines cuts a frame at CR LF and passes each piece to renderFrameLine, which decodes it
 * and walks it by code point. terminalColumns must get that output, not the raw line: it skips
 * escapes but knows neither "&" prefixes nor tabs.
 */
#include "TerminalRows.h"

#include <locale.h>
#include <wchar.h>

#include <QString>
#include <algorithm>

#include "TextCodec.h"

namespace quibbet {
namespace {

constexpr int kTabWidth = 8;

// Characters that would move the cursor or start an escape, and the stand-ins
// for raw bytes, which no terminal should get.
bool isUnshowable(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0xD800 && c <= 0xDFFF);
}

}  // namespace

std::string renderFrameLine(std::string_view line) {
    const QString decoded = decodeAnimationText(QByteArrayView(line.data(), line.size()));
    QString out;
    int column = 0;
    bool underline = false;
    for (qsizetype i = 0; i < decoded.size(); ++i) {
        char32_t c = decoded[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < decoded.size() &&
            decoded[i + 1].isLowSurrogate()) {
            // A surrogate without its partner stays as it is and comes out as U+FFFD.
            c = QChar::surrogateToUcs4(decoded[i], decoded[i + 1]);
            ++i;
        }
        if (c == '&' && !underline) {
            if (i + 1 < decoded.size() && decoded[i + 1] == u'&') {
                ++i;
            } else {
                // The mark waits for the next character, so an "&" that ends the line draws
                // nothing.
                underline = true;
                continue;
            }
        }
        if (underline) out += QLatin1String("\x1b[4m");
        if (c == '\t') {
            // Up to the next tab stop: 3 spaces from column 5, a full 8 from column 8.
            const int spaces = kTabWidth - column % kTabWidth;
            out += QString(spaces, u' ');
            column += spaces;
        } else {
            out += QChar::fromUcs4(isUnshowable(c) ? char32_t(0xFFFD) : c);
            ++column;
        }
        if (underline) out += QLatin1String("\x1b[24m");
        underline = false;
    }
    return out.toStdString();
}

std::vector<std::string> terminalLines(std::string_view frame, std::size_t most) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; lines.size() < most;) {
        const std::size_t end = frame.find("\r\n", start);
        // Without a further CR LF, substr cuts the count to the rest; an empty frame still gives
        // one empty line.
        lines.push_back(renderFrameLine(frame.substr(start, end - start)));
        if (end == std::string_view::npos) break;
        start = end + 2;
    }
    return lines;
}

int terminalColumns(std::string_view rendered) {
    // Widths are those of Unicode, whatever the user's locale.
    static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
    // This changes the calling thread's locale alone, and wcwidth below depends on it.
    const locale_t previous = utf8 ? uselocale(utf8) : locale_t(nullptr);
    int columns = 0;
    const QString text = QString::fromUtf8(rendered.data(), qsizetype(rendered.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (c == 0x1b) {
            // An SGR escape: up to its final letter.
            while (i < text.size() && !text[i].isLetter()) ++i;
            // i rests on the final letter, which the loop's own step skips.
            continue;
        }
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        // wcwidth gives -1 for what it cannot print, which must not lower the sum.
        columns += std::max(wcwidth(wchar_t(c)), 0);
    }
    if (utf8) uselocale(previous);
    return columns;
}

}  // namespace quibbet

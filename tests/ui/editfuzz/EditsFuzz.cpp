// Edits a long line, made of the input's first bytes over and over, with the
// edits the rest of the input gives (characters typed or deleted anywhere,
// line breaks among them), and stops where the rows kept and measured again
// from near each edit differ from those a fresh measure of the text gives.
// Built and run by tests/fuzz.sh.
#include <QApplication>
#include <QFont>
#include <QString>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "DesignFonts.h"
#include "EditorLines.h"
#include "NoLayout.h"

namespace {

using quibbet::NoLayout;

// Mostly letters, spaces and the characters of numbers, where the breaking
// rules have their contexts; and the characters of other scripts measured
// without a layout, those of one script (ideographs, kana with small ones,
// Hangul) or of several, with emoji and box drawing, which have none, and
// with an Arabic letter and a control character, which have the line laid
// out.
QString charOf(std::uint8_t b, int script) {
    static const char kCommon[] = "abcxyz  01.,-$%()/";
    static const QList<uint> kScripts[] = {QString::fromUtf8("中文字國語龍😀🎉❤█┌").toUcs4(),
                                           QString::fromUtf8("ひらがなぁっゃです😀🎉❤█┌").toUcs4(),
                                           QString::fromUtf8("한국어힣😀🎉❤█┌").toUcs4(),
                                           QString::fromUtf8("中ひカ한é😀س\x01").toUcs4()};
    if (b < 0x80) return QChar(char16_t(0x20 + b % 95));
    if (b < 0xC0) return QChar(char16_t(kCommon[b % 18]));
    const QList<uint>& chars = kScripts[script % 4];
    const char32_t c = chars[b % chars.size()];
    return QString::fromUcs4(&c, 1);
}

struct Edited {
    QTextDocument document;
    quibbet::EditorLines lines{&document};

    Edited(const QFont& font, int width) {
        document.setDocumentLayout(new NoLayout(&document));
        document.setDefaultFont(font);
        QTextOption option = document.defaultTextOption();
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        document.setDefaultTextOption(option);
        lines.setTextWidth(width);
    }

    std::vector<std::vector<int>> rows() {
        std::vector<std::vector<int>> out{{lines.count()}};
        for (QTextBlock b = document.firstBlock(); b.isValid(); b = b.next()) {
            out.push_back(lines.rowStarts(b));
        }
        return out;
    }
};

[[noreturn]] void fail(const char* what, const QString& text, int width, int edit) {
    std::fprintf(stderr, "%s after edit %d at width %d, text \"%s\"\n", what, edit, width,
                 text.toUtf8().constData());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QApplication(*argc, *argv);  // for the whole run
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    static const QFont font = quibbet::designFont(quibbet::FontKind::Fixed);
    const int width = 40 + (data[0] | data[1] << 8) % 600;
    const std::size_t patternLength = 1 + data[2] % 64;
    std::size_t at = 3;
    QString pattern;
    for (; at < size && std::size_t(pattern.size()) < patternLength; ++at) {
        pattern += charOf(data[at], data[2] >> 6);
    }
    QString line;
    while (line.size() < 10050) line += pattern;

    Edited edited(font, width);
    edited.document.setPlainText(line);
    edited.rows();

    QTextCursor cursor(&edited.document);
    for (int edit = 0; at + 3 <= size && edit < 16; ++edit) {
        const int length = edited.document.characterCount() - 1;
        const int position = (data[at] | data[at + 1] << 8) % (length + 1);
        const int removed = data[at + 2] % 4 == 0 ? data[at + 2] / 4 : 0;
        at += 3;
        QString typed;
        for (int n = at < size ? data[at++] % 6 : 0; n > 0 && at < size; --n, ++at) {
            typed += data[at] == 0x7F ? QString(QChar(u'\n')) : charOf(data[at], data[2] >> 6);
        }
        // An edit starts and ends between characters, as the cursor does, not
        // between the halves of an emoji: a line with half of one is laid out.
        auto between = [&](int p) {
            return p > 0 && edited.document.characterAt(p).isLowSurrogate() &&
                           edited.document.characterAt(p - 1).isHighSurrogate()
                       ? p - 1
                       : p;
        };
        cursor.setPosition(between(position));
        cursor.setPosition(between(std::min(length, position + removed)), QTextCursor::KeepAnchor);
        cursor.insertText(typed);
        const auto rows = edited.rows();
        Edited fresh(font, width);
        fresh.document.setPlainText(edited.document.toPlainText());
        if (rows != fresh.rows()) {
            fail("rows unlike a fresh measure", edited.document.toPlainText(), width, edit);
        }
    }
    return 0;
}

// Breaks arbitrary lines of any script into the editor's rows at arbitrary
// widths, in its font at three sizes, without laying them out, and stops where a row starts
// elsewhere than in the text layout's own breaking. Bytes below 0x80 are ASCII, the others pick
// characters of many scripts and kinds, the ones measuring must leave to the layout among them.
// Built and run by tests/fuzz.sh.
#include <QFont>
#include <QGuiApplication>
#include <QString>
#include <QTextLayout>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "DesignFonts.h"
#include "ScriptRows.h"

namespace {

const char32_t kOthers[] = {
    // CJK ideographs, CJK punctuation and full-width forms
    U'中', U'文', U'字', U'一', U'國', U'語', U'日', U'本', U'、', U'。', U'「', U'」', U'（',
    U'）', U'！', U'？', U'ー', U'・', U'〜', U'Ａ', U'１', U'，', U'：', U'…',
    // Hangul syllables, compatibility jamo, conjoining jamo
    U'한', U'국', U'어', U'가', U'힣', U'ㄱ', U'ㅏ', U'\u1100', U'\u1161', U'\u11A8',
    // kana, small kana, Bopomofo
    U'あ', U'い', U'ぁ', U'ア', U'ッ', U'ン', U'ｱ', U'ㄅ',
    // emoji, with and without their presentation selector, modifiers, flags, joiners
    U'😀', U'🎉', U'🚀', U'❤', U'✨', U'👍', U'☺', U'⌚', U'\uFE0F', U'\uFE0E', U'\U0001F3FB',
    U'\U0001F1EF', U'\U0001F1F5', U'\u200D', U'\u200C', U'\u20E3',
    // box drawing, blocks, arrows, symbols
    U'─', U'│', U'┌', U'┐', U'└', U'┘', U'█', U'▓', U'░', U'▀', U'→', U'←', U'★', U'♥', U'∞', U'≠',
    U'€', U'£', U'©', U'°', U'±', U'×', U'÷', U'§', U'¶', U'«', U'»', U'—', U'–', U'‘', U'’', U'“',
    U'”', U'•', U'‰',
    // Latin, Greek and Cyrillic letters with accents, and a combining accent
    U'é', U'è', U'ü', U'ñ', U'ç', U'ß', U'Å', U'ø', U'ł', U'ő', U'α', U'β', U'Ω', U'ж', U'Я',
    U'\u0301', U'\u0308',
    // right-to-left, complex scripts and other spaces
    U'ب', U'ع', U'א', U'\u0663', U'क', U'ि', U'ก', U'\u0E31', U'\u00A0', U'\u3000', U'\u2003',
    U'\u00AD', U'\u200B', U'\u2028', U'\uFFFC', U'\uFFFD', U'\U00010000', U'\U0001D400', U'\uE000',
    U'\u2060', U'\u061F', U'\u202E', U'\u0085'};

QString lineOf(const std::uint8_t* data, std::size_t size) {
    QString line;
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t b = data[i];
        if (b >= 0x20 && b < 0x7F) {
            line += QChar(char16_t(b));
        } else if (b < 0x20) {
            // Mostly tabs and spaces, sometimes a control character.
            line += b < 12 ? QChar(u'\t') : b < 30 ? QChar(u' ') : QChar(char16_t(b - 29));
        } else if (b == 0x7F) {
            line += QChar(0xD800);  // an unpaired surrogate
        } else {
            const char32_t c =
                kOthers[std::size_t(b - 0x80) % (sizeof kOthers / sizeof kOthers[0])];
            line += QString::fromUcs4(&c, 1);
        }
    }
    return line;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QGuiApplication(*argc, *argv);  // for the whole run
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    static QFont fonts[3];
    static quibbet::ScriptRows rows[3];
    static bool ready = false;
    if (!ready) {
        for (int i = 0; i < 3; ++i) {
            fonts[i] = quibbet::designFont(quibbet::FontKind::Fixed);
            if (i == 1) fonts[i].setPixelSize(23);
            if (i == 2) fonts[i].setPixelSize(9);
            rows[i].setFont(fonts[i], QTextOption().tabStopDistance());
        }
        ready = true;
    }
    const int pick = data[0] % 3;
    // Whole pixels mostly, as the editor's widths are, or 1/64 pixels.
    const int raw = data[1] | data[2] << 8;
    const std::int64_t width = raw & 0x8000 ? 1 + (raw & 0x7FFF) : 64 * (1 + (raw & 0x3FF) % 700);
    const QString line = lineOf(data + 3, size - 3);

    std::vector<int> starts;
    const int count = rows[pick].rows(line, width, &starts);
    if (count < 0) return 0;

    QTextLayout layout(line, fonts[pick]);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    std::vector<int> expected;
    for (QTextLine row = layout.createLine(); row.isValid(); row = layout.createLine()) {
        row.setLineWidth(qreal(width) / 64);
        expected.push_back(row.textStart());
    }
    layout.endLayout();
    if (starts != expected || count != int(expected.size())) {
        std::fprintf(stderr, "font %s, width %lld/64, line \"%s\"\nrows start at    ",
                     qPrintable(fonts[pick].toString()), static_cast<long long>(width),
                     line.toUtf8().constData());
        for (const int s : starts) std::fprintf(stderr, " %d", s);
        std::fprintf(stderr, "\nthe layout's rows");
        for (const int s : expected) std::fprintf(stderr, " %d", s);
        std::fprintf(stderr, "\n");
        std::abort();
    }
    return 0;
}

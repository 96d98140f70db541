// Breaks arbitrary frames into the play area's lines at arbitrary widths, in
// the fonts there are, and stops where frameLines() and the slow reference
// disagree, or where a frame measured for an export wraps at its own width.
// One input in eight is also repeated into lines of thousands of characters,
// of which the first lines shown are compared: long enough that they are
// shaped a stretch at a time, and that a long word is told too wide by its
// first characters.
// Built and run by tests/fuzz.sh.
#include <QByteArray>
#include <QFont>
#include <QGuiApplication>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "DesignFonts.h"
#include "FrameDrawing.h"
#include "FrameLinesReference.h"
#include "FrameSize.h"
#include "TextCodec.h"

namespace {

QFont fontFor(std::uint8_t pick) {
    switch (pick % 4) {
        case 0:
            return quibbet::designFont(quibbet::FontKind::Fixed);
        case 1:
            return quibbet::designFont(quibbet::FontKind::Form);
        case 2:
            return quibbet::designFont(quibbet::FontKind::About);
        default: {
            // A face and size a user may pick in the font dialog.
            QFont font(pick & 0x10 ? QStringLiteral("DejaVu Serif")
                                   : QStringLiteral("DejaVu Sans"));
            font.setPixelSize(6 + pick / 8 % 20);
            font.setBold(pick & 0x20);
            return font;
        }
    }
}

std::string shown(const QStringList& lines) {
    std::string out;
    for (const QString& line : lines) out += "[" + line.toStdString() + "] ";
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QGuiApplication(*argc, *argv);  // for the whole run
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const QFont font = fontFor(data[0]);
    const int width = (data[1] | data[2] << 8) % 600;
    // The frame as the player gets it from the editor's text.
    const QString frame = quibbet::decodeAnimationText(
        QByteArray(reinterpret_cast<const char*>(data + 3), qsizetype(size - 3)));

    const QStringList lines = quibbet::frameLines(frame, font, width);
    const QStringList expected = quibbet::referenceFrameLines(frame, font, width);
    if (lines != expected) {
        std::fprintf(stderr, "font %s, width %d, frame \"%s\"\nlines    %s\nexpected %s\n",
                     qPrintable(font.toString()), width, frame.toUtf8().constData(),
                     shown(lines).c_str(), shown(expected).c_str());
        std::abort();
    }
    if (size % 8 == 0 && !frame.isEmpty()) {
        QString repeated;
        while (repeated.size() < 6000) repeated += frame;
        constexpr int kShown = 4;
        // The first measure of some text in a fallback font (a colour emoji,
        // a lone half of a pair) may load that font and differ from every
        // later one, in either breaking alike: both measure once first.
        quibbet::frameLines(repeated, font, width, kShown);
        quibbet::referenceFrameLines(repeated, font, width, kShown);
        const QStringList longLines = quibbet::frameLines(repeated, font, width, kShown);
        const QStringList expectedLong =
            quibbet::referenceFrameLines(repeated, font, width, kShown);
        if (longLines != expectedLong) {
            std::fprintf(stderr, "font %s, width %d, frame \"%s\" repeated to %lld characters\n",
                         qPrintable(font.toString()), width, frame.toUtf8().constData(),
                         static_cast<long long>(repeated.size()));
            std::abort();
        }
    }
    const int measured = quibbet::FrameMeasure(font).size(frame).width();
    if (quibbet::frameLines(frame, font, measured) != frame.split(u'\n')) {
        std::fprintf(stderr, "font %s: frame \"%s\" wraps at its measured width %d\n",
                     qPrintable(font.toString()), frame.toUtf8().constData(), measured);
        std::abort();
    }
    return 0;
}

// The time a paste of 5 MB of short lines mixing CJK, Hangul, emoji and tabs
// takes until the editor has painted it and the status bar's count is made,
// over the same for 5 MB of ASCII animation frames.
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "BenchSupport.h"
#include "Platform.h"
#include "Unit1.h"

namespace {

using quibbet::bench::median;
using quibbet::bench::Random;

constexpr qsizetype kSize = 5 * 1000 * 1000;  // bytes of UTF-8

QString makeScripts() {
    Random random;
    QStringList pieces;
    for (char32_t c = 0x4E00; c < 0x4E00 + 600; ++c) pieces << QString::fromUcs4(&c, 1);
    for (char32_t c = 0xAC00; c < 0xAC00 + 400; ++c) pieces << QString::fromUcs4(&c, 1);
    for (const char32_t c :
         {0x1F600, 0x1F389, 0x1F680, 0x2764, 0x2728, 0x1F431, 0x1F44D, 0x1F31F}) {
        for (int i = 0; i < 20; ++i) pieces << QString::fromUcs4(&c, 1);
    }
    for (int i = 0; i < 80; ++i) pieces << QStringLiteral("\t");
    for (int i = 0; i < 60; ++i) pieces << QStringLiteral(" ");
    for (int i = 0; i < 40; ++i) pieces << QStringLiteral("&");
    QString text;
    qsizetype bytes = 0;
    while (bytes < kSize) {
        for (int n = int(random.below(31)); n > 0; --n) {
            const QString& piece = pieces[random.below(std::uint32_t(pieces.size()))];
            text += piece;
            bytes += piece.toUtf8().size();
        }
        text += u'\n';
        ++bytes;
    }
    return text;
}

// Frames of 13 lines of character art up to 67 columns wide, each closed by a
// delay marker.
QString makeFrames() {
    static const char art[] = "      .:-=+*#%@()[]{}/\\|_o0O^~'\"`,;!?";
    Random random;
    QString text;
    while (text.size() < kSize) {
        for (int line = 0; line < 13; ++line) {
            const int width = random.below(4) == 0 ? int(random.below(68)) : 67;
            for (int column = 0; column < width; ++column) {
                text += QLatin1Char(art[random.below(sizeof art - 1)]);
            }
            text += u'\n';
        }
        text += QStringLiteral("<%1>\n").arg(50 + random.below(400));
    }
    return text;
}

// Pastes `text` into an empty editor and waits until it is painted and counted.
double pasteOnce(quibbet::TForm1& form, const QString& text) {
    form.Memo1->clear();
    QApplication::clipboard()->setText(text);
    QApplication::processEvents();
    QElapsedTimer clock;
    clock.start();
    form.Memo1->paste();
    form.editorLineCount();
    form.Memo1->viewport()->repaint();
    QApplication::processEvents();
    return double(clock.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char* argv[]) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    quibbet::TApplication application(argc, argv);
    quibbet::TForm1 form({QStringLiteral("quibbet")});
    form.show();
    application.processEvents();

    const QString scripts = makeScripts(), frames = makeFrames();
    std::vector<double> mixed, plain;
    for (int run = 0; run < 5; ++run) {
        mixed.push_back(pasteOnce(form, scripts));
        plain.push_back(pasteOnce(form, frames));
    }
    const double m = median(mixed), p = median(plain);
    std::printf(
        "5 MB pasted until painted and counted: CJK, Hangul, emoji and tabs %.0f ms, ASCII frames "
        "%.0f ms\n",
        m, p);
    std::printf(
        "BENCH paste ratio %.2f (pasting 5 MB of CJK, Hangul, emoji and tabs until painted, %.0f "
        "ms, over 5 MB of ASCII frames, %.0f ms)\n",
        p > 0 ? m / p : 0.0, m, p);
    return 0;
}

// The time the line count takes after a 20 MB animation is loaded into the
// editor, over the time to read and decode the same file: the status bar
// should show the right count about as soon as the text is in.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "AnimationFile.h"
#include "BenchSupport.h"
#include "EditorLines.h"
#include "Platform.h"
#include "TextCodec.h"
#include "Unit1.h"

namespace {

using quibbet::bench::median;
using quibbet::bench::Random;

constexpr qsizetype kSize = 20 * 1000 * 1000;

// Frames of 13 lines of character art up to 67 columns wide, most of them
// spaces, each frame closed by a delay marker: an old-style film's layout.
QByteArray makeAnimation() {
    static const char art[] = "      .:-=+*#%@()[]{}/\\|_o0O^~'\"`,;!?<>";
    Random random;
    QByteArray text;
    text.reserve(kSize + 4096);
    while (text.size() < kSize) {
        text += QByteArray::number(10 + random.below(20)) + "\r\n";
        for (int line = 0; line < 13; ++line) {
            const int width = random.below(4) == 0 ? int(random.below(68)) : 67;
            for (int column = 0; column < width; ++column) {
                const char c = art[random.below(sizeof art - 1)];
                text += c == '<' || c == '>' ? ' ' : c;
            }
            text += "\r\n";
        }
        text += "<" + QByteArray::number(50 + random.below(400)) + ">\r\n";
    }
    return text;
}

double ms(const QElapsedTimer& clock) { return double(clock.nsecsElapsed()) / 1e6; }

}  // namespace

int main(int argc, char* argv[]) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    quibbet::TApplication application(argc, argv);
    QTemporaryDir directory;
    const QString path = QDir(directory.path()).filePath(QStringLiteral("film.txt"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(makeAnimation()) < kSize) {
            std::printf("BENCH lines ratio 0.00 (not measured: no room for the 20 MB file)\n");
            return 0;
        }
    }

    QString text = quibbet::decodeAnimationText(quibbet::readAnimationFile(path));
    quibbet::TForm1 form({QStringLiteral("quibbet")});
    form.show();
    application.processEvents();
    QElapsedTimer clock;
    clock.start();
    form.Memo1->setPlainText(text);
    const double load = ms(clock);
    const int shown = form.editorLineCount();

    // What loading does before the editor gets the text, and the count the
    // change handler makes after it, from nothing, at the editor's width (a
    // new counter has nothing counted yet); in turns, so that the machine's
    // load falls on both alike.
    std::vector<double> reads, counts;
    qint64 laidOut = 0;
    for (int run = 0; run < 7; ++run) {
        clock.start();
        text = quibbet::decodeAnimationText(quibbet::readAnimationFile(path));
        reads.push_back(ms(clock));
        quibbet::EditorLines lines(form.Memo1->document());
        lines.setTextWidth(form.Memo1->viewport()->width());
        clock.start();
        const int counted = lines.count();
        counts.push_back(ms(clock));
        laidOut = lines.blocksLaidOut();
        if (counted != shown) std::printf("counts differ: %d and %d\n", counted, shown);
    }

    const double read = median(reads), count = median(counts);
    std::printf(
        "20 MB, %d lines, %d rows: read and decoded in %.0f ms; the editor takes the text in %.0f "
        "ms with its count; the count alone %.0f ms (%lld lines laid out, the rest measured)\n",
        form.Memo1->blockCount(), shown, read, load, count, static_cast<long long>(laidOut));
    std::printf(
        "BENCH lines ratio %.2f (the line count after loading a 20 MB animation, %.0f ms, over "
        "reading and decoding it, %.0f ms)\n",
        read > 0 ? count / read : 0.0, count, read);
    return 0;
}

// One playback step (scan, show, process events) of an 80 x 24 frame with
// delay 0 in the real window, over a plain repaint of a widget showing the
// same text, in alternating batches on Xvfb (offscreen when Xvfb is missing).
#include <QElapsedTimer>
#include <QPainter>
#include <QPlainTextEdit>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "BenchSupport.h"
#include "Platform.h"
#include "PlayLabel.h"
#include "Unit1.h"
#include "XServer.h"

namespace {

using quibbet::bench::median;

// The baseline: a widget that draws its text and nothing else.
class PlainText : public QWidget {
public:
    // Set directly from main, so an update() call has to follow before the new text shows.
    QString text;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
    }
};

// Blanks fall where column + row + shift is a multiple of 7, so they run diagonally: in row 0,
// shift 0 blanks columns 0, 7, 14 and so on, and shift 3 blanks 4, 11, 18. With the two fills and
// shifts main passes, each of the 1,920 cells differs between the frames.
QString frame(QChar fill, int shift) {
    QStringList rows;
    for (int row = 0; row < 24; ++row) {
        QString line;
        for (int column = 0; column < 80; ++column) {
            line += (column + row + shift) % 7 == 0 ? QChar(u' ') : fill;
        }
        rows << line;
    }
    return rows.join(u'\n');
}

}  // namespace

int main(int argc, char* argv[]) {
    quibbet::bench::XServer server;
    const bool onX = !server.display().empty();
    if (onX) {
        setenv("DISPLAY", server.display().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    } else {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    quibbet::TApplication application(argc, argv);
    quibbet::TForm1 form({QStringLiteral("quibbet")});
    form.show();
    PlainText plain;
    plain.setFont(form.Label1->font());
    plain.resize(form.Label1->size());
    plain.show();
    for (int i = 0; i < 20; ++i) application.processEvents();

    constexpr int kSteps = 100;
    constexpr int kRounds = 41;
    const QString frames[2] = {frame(u'#', 0), frame(u'o', 3)};
    QString animation;
    for (int i = 0; i < kSteps; ++i) animation += frames[i % 2] + "\n<0>\n";
    form.Memo1->setPlainText(animation);

    // A playback step and a plain repaint in turns, each batch's ratio taken
    // to its neighbour so that a slower stretch of the machine falls on both,
    // after a round that warms the caches of both and is not counted.
    std::vector<double> steps, repaints, ratios;
    QElapsedTimer clock;
    const auto playback = [&] {
        clock.start();
        form.Play1Click();
        return double(clock.nsecsElapsed()) / 1000.0 / kSteps;
    };
    const auto repaintPlain = [&] {
        clock.start();
        for (int i = 0; i < kSteps; ++i) {
            plain.text = frames[i % 2];
            plain.update();
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
        return double(clock.nsecsElapsed()) / 1000.0 / kSteps;
    };
    playback();
    repaintPlain();
    for (int round = 0; round < kRounds; ++round) {
        steps.push_back(playback());
        repaints.push_back(repaintPlain());
        ratios.push_back(steps.back() / repaints.back());
    }
    const double step = median(steps), repaint = median(repaints);
    std::printf("playback step %.1f us, plain repaint %.1f us (medians of %zu batches of %d, %s)\n",
                step, repaint, steps.size(), kSteps, onX ? "Xvfb" : "offscreen");
    std::printf(
        "BENCH frame ratio %.2f (a playback step of an 80x24 frame, %.0f us, over a plain repaint "
        "of the same text, %.0f us, %s)\n",
        median(ratios), step, repaint, onX ? "Xvfb" : "offscreen");
    return 0;
}

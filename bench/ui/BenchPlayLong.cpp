// F5 to the first paint of a frame of one 20 MB line, over F5 to the first
// paint of an 80 x 24 frame, each a playback of that one frame, in alternating
// runs on Xvfb (offscreen when Xvfb is missing). The play area shows a few
// rows of the long line and clips the rest.
#include <QElapsedTimer>
#include <QFile>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "BenchSupport.h"
#include "Platform.h"
#include "Unit1.h"
#include "XServer.h"

namespace {

using quibbet::bench::median;

// A figure of /proc/self/status ("VmRSS:", "VmHWM:"), in MB.
double memoryMegabytes(const char* figure) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(figure)) {
            return line.mid(qsizetype(qstrlen(figure))).trimmed().split(' ')[0].toDouble() / 1024;
        }
    }
    return -1;
}

// Starts the peak resident memory again from what is resident now.
void resetPeak() {
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly)) refs.write("5");
}

// Each run's frames differ, so that none is drawn from the frames the play
// area keeps laid out.
QString smallFrame(int run) {
    QStringList rows;
    for (int row = 0; row < 24; ++row) {
        QString line;
        for (int column = 0; column < 80; ++column) {
            line += (column + row + run) % 7 == 0 ? u' ' : u'#';
        }
        rows << line;
    }
    return rows.join(u'\n');
}

// Words of a few letters, one line of 20 MB.
QString longLine() {
    static const char* const kWords[] = {"quick ", "brown ", "fox ", "jumps ", "over ", "a ",
                                         "lazy ",  "dog; ",  "the ", "end? ",  "no. "};
    QString line;
    line.reserve(20'000'000 + 8);
    for (int i = 0; line.size() < 20'000'000; ++i) line += QLatin1String(kWords[i % 11]);
    line.truncate(20'000'000);
    return line;
}

double playOnce(quibbet::TForm1& form) {
    QElapsedTimer clock;
    clock.start();
    form.Play1Click();
    return double(clock.nsecsElapsed()) / 1e6;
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
    for (int i = 0; i < 20; ++i) application.processEvents();

    const QString line = longLine();
    std::vector<double> longPlays, smallPlays;
    double grown = 0;
    for (int run = 0; run < 11; ++run) {
        form.Memo1->setPlainText(smallFrame(run) + QStringLiteral("<0>"));
        smallPlays.push_back(playOnce(form));
        form.Memo1->setPlainText(QString::number(run) + line + QStringLiteral("<0>"));
        resetPeak();
        const double before = memoryMegabytes("VmRSS:");
        longPlays.push_back(playOnce(form));
        if (run == 0) grown = memoryMegabytes("VmHWM:") - before;
    }
    const double longPlay = median(longPlays), smallPlay = median(smallPlays);
    std::printf(
        "F5 to first paint: 20 MB line %.1f ms, 80x24 frame %.2f ms, memory at its peak "
        "%.0f MB over before the first (medians of %zu runs, %s)\n",
        longPlay, smallPlay, grown, longPlays.size(), onX ? "Xvfb" : "offscreen");
    std::printf(
        "BENCH play long frame ratio %.2f (F5 to first paint of a 20 MB one-line frame, %.1f ms, "
        "over F5 on an 80x24 frame, %.2f ms, %s)\n",
        longPlay / smallPlay, longPlay, smallPlay, onX ? "Xvfb" : "offscreen");
    return 0;
}

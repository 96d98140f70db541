// Imports generated 10 MB asciicast v2 recordings, a dashboard redrawn in
// colour and a plain shell session, and compares the time of each with reading
// the file and decoding each line's JSON alone; prints the peak memory, which
// should follow the animation, not the recording.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <cstdio>

#include "AnimationFile.h"
#include "BenchSupport.h"
#include "Import.h"

namespace {

using quibbet::bench::cpuSeconds;
using quibbet::bench::Random;
using quibbet::bench::statusKiB;
using namespace quibbet;
using namespace quibbet::importing;

constexpr qint64 kCastSize = 10 * 1000 * 1000;
constexpr int kRounds = 15;

QByteArray event(double time, const QByteArray& data) {
    return QJsonDocument(QJsonArray{time, "o", QString::fromUtf8(data)})
               .toJson(QJsonDocument::Compact) +
           '\n';
}

// A session as recordings hold them: a command typed a key at a time, then a
// dashboard that redraws its screen in colour every second tick, a line or
// two scrolling by in between.
QByteArray makeCast(qint64 atLeastBytes) {
    Random random;
    QByteArray cast = "{\"version\": 2, \"width\": 80, \"height\": 24, \"idle_time_limit\": 2}\n";
    double time = 0;
    for (int tick = 0; cast.size() < atLeastBytes; ++tick) {
        time += 0.01 + random.below(200) / 1000.0;
        if (tick % 50 < 8) {
            cast += event(time, QByteArray(1, char('a' + random.below(26))));
            continue;
        }
        if (tick % 3 != 0) {
            cast += event(time, "\r\nline " + QByteArray::number(tick) + ": " +
                                    QByteArray(int(random.below(60)), '=') + " <ok> & done");
            continue;
        }
        QByteArray screen = "\x1b[H\x1b[2J";
        for (int row = 0; row < 23; ++row) {
            screen += "\x1b[1;3" + QByteArray::number(random.below(8)) + "m" +
                      QByteArray::number(1000 + random.below(9000)) + "\x1b[0m ";
            for (int column = 0; column < 12; ++column) {
                screen += QByteArray::number(random.below(100000)).rightJustified(6, ' ');
            }
            screen += "\r\n";
        }
        cast += event(time, screen);
    }
    return cast;
}

// A shell session as most recordings are: commands typed a key at a time,
// each printing some tens to hundreds of plain lines in a few writes, one
// line in eight with a word in colour, and now and then the screen cleared.
QByteArray makeShellCast(qint64 atLeastBytes) {
    Random random;
    QByteArray cast = "{\"version\": 2, \"width\": 80, \"height\": 24, \"idle_time_limit\": 2}\n";
    double time = 0;
    for (int command = 0; cast.size() < atLeastBytes; ++command) {
        time += 0.5;
        cast += event(time, "\r\nuser@host:~/src$ ");
        const int keys = 3 + int(random.below(10));
        for (int key = 0; key < keys; ++key) {
            time += 0.05 + random.below(150) / 1000.0;
            cast += event(time, QByteArray(1, char('a' + random.below(26))));
        }
        if (command % 30 == 29) {
            time += 0.1;
            cast += event(time, "\r\n\x1b[H\x1b[2J");
            continue;
        }
        for (int lines = 10 + int(random.below(190)); lines > 0;) {
            QByteArray output;
            for (int chunk = 1 + int(random.below(40)); chunk > 0 && lines > 0; --chunk, --lines) {
                output += "\r\n-rw-r--r-- 1 user user " +
                          QByteArray::number(random.below(100000)).rightJustified(6, ' ') +
                          " Dec 15 13:" + QByteArray::number(10 + random.below(50)) + " file" +
                          QByteArray::number(random.below(1000)) + ".cpp " +
                          QByteArray(int(random.below(30)), '.');
                if (random.below(8) == 0) output += " \x1b[32mok\x1b[0m";
            }
            time += 0.001 + random.below(20) / 1000.0;
            cast += event(time, output);
        }
    }
    return cast;
}

struct Measure {
    qint64 castBytes = 0;
    qsizetype decoded = 0;
    ImportResult result;
    quibbet::bench::Interleaved times;
};

// Imports the cast `makeCast` writes and, in turns, reads and decodes it
// alone, in the thread's processor time: the import's write ends in a sync to
// the disk, whose time is the disk's and the other programs' on it, not ours.
Measure measure(const QTemporaryDir& dir, QByteArray (*makeCast)(qint64)) {
    const QString castPath = dir.filePath(QStringLiteral("session.cast"));
    const QString textPath = dir.filePath(QStringLiteral("session.txt"));
    Measure m;
    {
        QFile file(castPath);
        if (!file.open(QIODevice::WriteOnly)) return m;
        file.write(makeCast(kCastSize));
    }
    m.castBytes = QFile(castPath).size();

    const auto import = [&] {
        const double start = cpuSeconds();
        const auto reader = openRecording(RecordingFormat::Cast, castPath);
        m.result = importRecording(*reader, {});
        writeAnimationFile(textPath, m.result.text);
        return cpuSeconds() - start;
    };
    const auto decode = [&] {
        const double start = cpuSeconds();
        QFile file(castPath);
        file.open(QIODevice::ReadOnly);
        m.decoded = 0;
        while (!file.atEnd()) {
            m.decoded += QJsonDocument::fromJson(file.readLine()).array().size();
        }
        return cpuSeconds() - start;
    };
    m.times = quibbet::bench::interleaved(kRounds, import, decode);
    return m;
}

void print(const Measure& m) {
    std::printf("%.1f MB cast (%lld values decoded): %d frames, %.1f MiB of animation text\n",
                double(m.castBytes) / 1e6, static_cast<long long>(m.decoded), m.result.frames,
                double(m.result.text.size()) / (1024 * 1024));
    std::printf(
        "import %.0f ms, reading and decoding alone %.0f ms (processor time, medians of %d "
        "rounds in turns)",
        m.times.subject * 1e3, m.times.baseline * 1e3, kRounds);
}

double ratio(const Measure& m) { return m.times.ratio; }

}  // namespace

int main() {
    QTemporaryDir dir;
    const Measure colour = measure(dir, makeCast);
    print(colour);
    std::printf("; peak memory %.1f MiB\n", double(statusKiB("VmHWM:")) / 1024);
    std::printf(
        "BENCH import ratio %.2f (importing a 10 MB cast over reading and JSON-decoding "
        "it alone)\n",
        ratio(colour));

    const Measure shell = measure(dir, makeShellCast);
    print(shell);
    std::printf("\n");
    std::printf(
        "BENCH import shell ratio %.2f (the same for a 10 MB shell session: plain lines "
        "scrolling, some colour)\n",
        ratio(shell));
    return 0;
}

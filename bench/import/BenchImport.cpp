// Imports a generated 10 MB asciicast v2 recording and compares the time with
// reading the file and decoding each line's JSON alone; prints the peak
// memory, which should follow the animation, not the recording.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <vector>

#include "AnimationFile.h"
#include "BenchSupport.h"
#include "Import.h"

namespace {

using quibbet::bench::median;
using quibbet::bench::Random;
using quibbet::bench::statusKiB;
using namespace quibbet;
using namespace quibbet::cli;

constexpr qint64 kCastSize = 10 * 1000 * 1000;
constexpr int kRounds = 3;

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

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

}  // namespace

int main() {
    QTemporaryDir dir;
    const QString castPath = dir.filePath(QStringLiteral("session.cast"));
    const QString textPath = dir.filePath(QStringLiteral("session.txt"));
    {
        QFile file(castPath);
        if (!file.open(QIODevice::WriteOnly)) return 0;
        file.write(makeCast(kCastSize));
    }
    const qint64 castBytes = QFile(castPath).size();

    std::vector<double> importTimes, decodeTimes;
    ImportResult result;
    qsizetype decoded = 0;
    for (int round = 0; round < kRounds; ++round) {
        Clock::time_point start = Clock::now();
        QFile file(castPath);
        file.open(QIODevice::ReadOnly);
        decoded = 0;
        while (!file.atEnd()) {
            decoded += QJsonDocument::fromJson(file.readLine()).array().size();
        }
        decodeTimes.push_back(seconds(start));

        start = Clock::now();
        const auto reader = openRecording(RecordingFormat::Cast, castPath);
        result = importRecording(*reader, {});
        writeAnimationFile(textPath, result.text);
        importTimes.push_back(seconds(start));
    }
    const double importTime = median(importTimes);
    const double decodeTime = median(decodeTimes);

    std::printf("%.1f MB cast (%lld values decoded): %d frames, %.1f MiB of animation text\n",
                double(castBytes) / 1e6, static_cast<long long>(decoded), result.frames,
                double(result.text.size()) / (1024 * 1024));
    std::printf(
        "import %.0f ms, reading and decoding alone %.0f ms (median of %d); "
        "peak memory %.1f MiB\n",
        importTime * 1e3, decodeTime * 1e3, kRounds, double(statusKiB("VmHWM:")) / 1024);
    std::printf(
        "BENCH import ratio %.2f (importing a 10 MB cast over reading and JSON-decoding "
        "it alone)\n",
        decodeTime > 0 ? importTime / decodeTime : 0.0);
    return 0;
}

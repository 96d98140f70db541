// Exports a generated story of 3,500 frames of 67 x 13 characters to a GIF,
// an SVG, the videos and a WebP and compares the times with drawing the same
// frames into images alone (the GIF's and the videos' in processor time),
// and the SVG's size with the animation text's; compares the GIF's size with
// what gifsicle -O3 makes of it, for the story, for 3,000 frames changed at
// random places and for a film of 3,591 frames shaped as shared text
// animations are; compares the time per frame of WebPs of 5,000 and 20,000
// tiny frames, and the time per byte of SVGs of one line of 64 KiB and 1 MiB;
// and, in a child process, measures the peak memory of exporting a 64 MiB
// animation.
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <vector>

#include "BenchSupport.h"
#include "Check.h"
#include "DesignFonts.h"
#include "Export.h"
#include "FrameDrawing.h"
#include "FrameSize.h"
#include "Stories.h"
#include "TextCodec.h"

namespace {

using quibbet::bench::kColumns;
using quibbet::bench::kRows;
using quibbet::bench::makeFilm;
using quibbet::bench::makeStory;
using quibbet::bench::median;
using quibbet::bench::Random;
using quibbet::bench::statusKiB;
using namespace quibbet;
using namespace quibbet::exporting;

constexpr int kStoryFrames = 3500;
constexpr int kScatteredFrames = 3000;
constexpr int kFilmFrames = 3591;
constexpr int kRounds = 5;
constexpr int kScaleRounds = 7;
constexpr int kFewTinyFrames = 5000;
constexpr int kManyTinyFrames = 20000;
// The long line is 16 times the short one, so a time per byte that stays level gives a ratio near
// 1, and a cost growing with the square of the length one near 16.
constexpr qsizetype kShortLineBytes = 64 * 1024;
constexpr qsizetype kLongLineBytes = 1024 * 1024;
constexpr qsizetype kLargeSize = qsizetype(64) * 1024 * 1024;

// A scene of character art in which each frame moves a small ship across it
// and changes a few characters at random places all over it.
QByteArray makeAnimation(qsizetype atLeastBytes, int atLeastFrames) {
    static const char art[] = " .:-=+*#%@()[]{}/\\|_o0O^~'\"`,;!?abcdefxyzXYZ ";
    // Each row of the ship is five characters wide, the width that replace() takes out of a line
    // below; a row of another width would change the line's length.
    static const char* const ship[] = {" /^\\ ", "|o o|", " \\_/ "};
    Random random;
    std::vector<QByteArray> scene(kRows, QByteArray(kColumns, ' '));
    for (QByteArray& line : scene) {
        // About one cell in four gets a character drawn from the art, which itself holds spaces;
        // sizeof art - 1 keeps the closing NUL out of the draw.
        for (char& c : line) c = random.below(4) == 0 ? art[random.below(sizeof art - 1)] : ' ';
    }
    QByteArray text;
    // Runs until both bounds are met, so a caller passes 0 for the one it does not need: (0, 3000)
    // stops by frames, (kLargeSize - 4096, 0) by bytes.
    for (int frame = 0; text.size() < atLeastBytes || frame < atLeastFrames; ++frame) {
        for (int i = 0; i < 12; ++i) {
            scene[random.below(kRows)][int(random.below(kColumns))] =
                art[random.below(sizeof art - 1)];
        }
        // The ship goes onto a copy, so it leaves no trail, while the random changes above stay in
        // the scene and add up from frame to frame.
        std::vector<QByteArray> shown = scene;
        // With 67 columns and 13 rows, x runs from 0 to 61 and y from 0 to 9, so the ship of 5 x 3
        // stays inside the scene. Frame 61 has x 61 and y 0, frame 62 has x 0 and y 1.
        const int x = frame % (kColumns - 5), y = (frame / (kColumns - 5)) % (kRows - 3);
        for (int row = 0; row < 3; ++row) shown[y + row].replace(x, 5, ship[row]);
        for (const QByteArray& line : shown) text += line + "\r\n";
        text += "<" + QByteArray::number(20 + random.below(180)) + ">\r\n";
    }
    return text;
}

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

// Reads the application's palette, so a QGuiApplication must exist first; the child process and
// main both construct theirs before calling this. The other formats start from these options too
// and change the format and the output.
ExportOptions gifOptions(const QString& input, const QString& output) {
    ExportOptions options;
    options.input = input;
    options.output = output;
    options.format = ExportFormat::Gif;
    options.font = designFont(FontKind::Fixed);
    options.background = QGuiApplication::palette().color(QPalette::Window);
    options.text = QGuiApplication::palette().color(QPalette::WindowText);
    return options;
}

// In a fresh process: the peak resident memory while a large file is exported,
// and that of the same process before it.
void largeExportMemory(int argc, char** argv, const QString& input, const QString& output,
                       long& beforeKiB, long& peakKiB, double& secondsTaken) {
    // When the pipe cannot be made, the caller's variables keep the values they came with.
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return;
    // fork() carries over the calling thread alone, so a lock held by another thread at that
    // moment would stay locked in the child; hence the call ahead of main's own application.
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        QGuiApplication app(argc, argv);
        // VmHWM is a high-water mark that does not fall when memory is freed, so the starting
        // value has to be read before the export raises it.
        const long before = statusKiB("VmHWM:");
        const Clock::time_point start = Clock::now();
        exportAnimation(gifOptions(input, output));
        const double taken = seconds(start);
        // Read after the clock has been stopped, so that going through /proc does not count as
        // export time.
        const long results[] = {before, statusKiB("VmHWM:")};
        [[maybe_unused]] auto sent = write(pipeEnds[1], results, sizeof results);
        sent = write(pipeEnds[1], &taken, sizeof taken);
        // Ends the child on the spot. Returning would run the rest of main a second time, and the
        // child's copy of the QTemporaryDir would remove the files that the parent still needs.
        _exit(0);
    }
    // The parent's copy of the write end has to go: while it is open, read() would wait for ever
    // if the child died before writing, instead of seeing the end of the pipe.
    close(pipeEnds[1]);
    long results[2] = {-1, -1};
    // Blocks until the child has finished its export. The two memory figures are passed on only
    // when both messages arrive whole; otherwise they stay at the caller's -1.
    if (read(pipeEnds[0], results, sizeof results) == sizeof results &&
        read(pipeEnds[0], &secondsTaken, sizeof secondsTaken) == sizeof secondsTaken) {
        beforeKiB = results[0];
        peakKiB = results[1];
    }
    close(pipeEnds[0]);
    int status = 0;
    // Reaps the child, so that it is gone before the parent starts its own measurements.
    waitpid(child, &status, 0);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Files go to a folder in memory where there is one: an export syncs its
    // file to the disk when it saves it, and the disk's time, shared with
    // every other program, is not the export's.
    QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
                          ? QStringLiteral("/dev/shm/quibbet-bench-export-XXXXXX")
                          : QDir::temp().filePath(QStringLiteral("quibbet-bench-export-XXXXXX")));
    const QString input = dir.filePath(QStringLiteral("animation.txt"));
    const QString large = dir.filePath(QStringLiteral("large.txt"));
    const QString scattered = dir.filePath(QStringLiteral("scattered.txt"));
    const QString film = dir.filePath(QStringLiteral("film.txt"));
    const QString gif = dir.filePath(QStringLiteral("animation.gif"));
    {
        QFile file(input);
        QFile scatteredFile(scattered);
        QFile largeFile(large);
        QFile filmFile(film);
        if (!file.open(QIODevice::WriteOnly) || !scatteredFile.open(QIODevice::WriteOnly) ||
            !largeFile.open(QIODevice::WriteOnly) || !filmFile.open(QIODevice::WriteOnly)) {
            return 0;
        }
        file.write(makeStory(kStoryFrames));
        scatteredFile.write(makeAnimation(0, kScatteredFrames));
        filmFile.write(makeFilm(kFilmFrames));
        largeFile.write(makeAnimation(kLargeSize - 4096, 0).left(kLargeSize));
    }

    // Before this process starts its own application and threads.
    long before = -1, peak = -1;
    double largeSeconds = 0;
    largeExportMemory(argc, argv, large, dir.filePath(QStringLiteral("large.gif")), before, peak,
                      largeSeconds);

    QGuiApplication app(argc, argv);
    const ExportOptions options = gifOptions(input, gif);

    // The frames as the play area gets them, and the size that holds them.
    QFile file(input);
    file.open(QIODevice::ReadOnly);
    const QByteArray text = file.readAll();
    QStringList frames;
    checkAnimation(text, [&](const CheckedFrame& f) { frames << decodeAnimationText(f.text); });
    QSize size;
    FrameMeasure measure(options.font);
    for (const QString& f : frames) size = size.expandedTo(measure.size(f));
    const FrameStyle style{options.font, options.background, options.text};

    // Each format's time over the drawing's in the same round, in rounds
    // after one that warms the caches and is not counted; the medians of
    // those ratios. Encoding a video takes far longer than drawing. The GIF
    // and video encoders spread their work over threads of their own, which
    // a neighbour on one of the processors slows more or less as it happens
    // to fall on them: their figures are the processor time of the whole
    // process, the export's over the drawing's, so that they weigh the work.
    struct Format {
        ExportFormat format;
        const char* name;
        const char* file;
        bool processorTime = false;
        std::vector<double> times = {}, ratios = {};
        qint64 bytes = 0;
    };
    Format formats[] = {{ExportFormat::Gif, "GIF", "animation.gif", true},
                        {ExportFormat::Svg, "SVG", "animation.svg"},
                        {ExportFormat::Webm, "WebM", "animation.webm", true},
                        {ExportFormat::Mp4, "MP4", "animation.mp4", true},
                        {ExportFormat::Webp, "WebP", "animation.webp"}};
    std::vector<double> drawTimes, drawCpuTimes;
    int status = -1;
    for (int round = 0; round <= kRounds; ++round) {
        Clock::time_point start = Clock::now();
        double cpuStart = bench::processCpuSeconds();
        QImage image(size, QImage::Format_RGB32);
        for (const QString& f : frames) {
            QPainter painter(&image);
            drawFrame(painter, QRect(QPoint(0, 0), size), f, style);
        }
        const double draw = seconds(start);
        const double drawCpu = bench::processCpuSeconds() - cpuStart;
        if (round > 0) {
            drawTimes.push_back(draw);
            drawCpuTimes.push_back(drawCpu);
        }
        for (Format& format : formats) {
            ExportOptions formatOptions = options;
            formatOptions.format = format.format;
            formatOptions.output = dir.filePath(QLatin1String(format.file));
            start = Clock::now();
            cpuStart = bench::processCpuSeconds();
            const int result = int(exportAnimation(formatOptions).report.result);
            const double taken =
                format.processorTime ? bench::processCpuSeconds() - cpuStart : seconds(start);
            if (format.format == ExportFormat::Gif) status = result;
            if (round == 0) continue;
            format.times.push_back(taken);
            format.ratios.push_back(taken / (format.processorTime ? drawCpu : draw));
            format.bytes = QFileInfo(formatOptions.output).size();
        }
    }
    const double drawTime = median(drawTimes);
    const double drawCpuTime = median(drawCpuTimes);
    const Format& gifFormat = formats[0];
    const Format& svgFormat = formats[1];
    const double exportTime = median(gifFormat.times);
    const double svgTime = median(svgFormat.times);
    const qint64 svgBytes = svgFormat.bytes;

    // Many tiny frames: the time per frame must not grow with their number.
    const auto writeNumbers = [&](const QString& path, int count) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) return false;
        for (int i = 0; i < count; ++i) file.write(QByteArray::number(i) + "<1>");
        return true;
    };
    // One long line of words: the time per byte must not grow with its length.
    const auto writeLine = [&](const QString& path, qsizetype bytes) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) return false;
        QByteArray words;
        Random random;
        while (words.size() < bytes) words += "word" + QByteArray::number(random.below(1000)) + ' ';
        file.write(words + "\r\n<100>");
        return true;
    };
    const QString fewNumbers = dir.filePath(QStringLiteral("few.txt"));
    const QString manyNumbers = dir.filePath(QStringLiteral("many.txt"));
    const QString shortLineText = dir.filePath(QStringLiteral("short-line.txt"));
    const QString longLineText = dir.filePath(QStringLiteral("long-line.txt"));
    writeNumbers(fewNumbers, kFewTinyFrames);
    writeNumbers(manyNumbers, kManyTinyFrames);
    writeLine(shortLineText, kShortLineBytes);
    writeLine(longLineText, kLongLineBytes);
    const auto timeExport = [&](const QString& path, ExportFormat format, const char* output) {
        ExportOptions exportOptions = gifOptions(path, dir.filePath(QLatin1String(output)));
        exportOptions.format = format;
        const Clock::time_point start = Clock::now();
        exportAnimation(exportOptions);
        return seconds(start);
    };
    const bench::Interleaved webpFrames = bench::interleaved(
        kScaleRounds,
        [&] { return timeExport(manyNumbers, ExportFormat::Webp, "n.webp") / kManyTinyFrames; },
        [&] { return timeExport(fewNumbers, ExportFormat::Webp, "n.webp") / kFewTinyFrames; });
    const bench::Interleaved lineBytes = bench::interleaved(
        kScaleRounds,
        [&] {
            return timeExport(longLineText, ExportFormat::Svg, "line.svg") / double(kLongLineBytes);
        },
        [&] {
            return timeExport(shortLineText, ExportFormat::Svg, "line.svg") /
                   double(kShortLineBytes);
        });

    const auto optimise = [&](const QString& ours) {
        const QString optimised = dir.filePath(QStringLiteral("optimised.gif"));
        QProcess gifsicle;
        gifsicle.start(QStringLiteral("gifsicle"), {"-O3", ours, "-o", optimised});
        gifsicle.waitForFinished(-1);
        return QFileInfo(optimised).size();
    };
    const qint64 ours = QFileInfo(gif).size();
    const qint64 theirs = optimise(gif);
    const QString scatteredGif = dir.filePath(QStringLiteral("scattered.gif"));
    exportAnimation(gifOptions(scattered, scatteredGif));
    const qint64 oursScattered = QFileInfo(scatteredGif).size();
    const qint64 theirsScattered = optimise(scatteredGif);
    const QString filmGif = dir.filePath(QStringLiteral("film.gif"));
    exportAnimation(gifOptions(film, filmGif));
    const qint64 oursFilm = QFileInfo(filmGif).size();
    const qint64 theirsFilm = optimise(filmGif);

    std::printf("%lld frames of %d x %d characters, %d x %d pixels; export result %d\n",
                static_cast<long long>(frames.size()), kColumns, kRows, size.width(), size.height(),
                status);
    std::printf(
        "GIF export %.0f ms of processor time, drawing alone %.0f ms of it and %.0f ms on the "
        "clock (medians of %d rounds)\n",
        exportTime * 1e3, drawCpuTime * 1e3, drawTime * 1e3, kRounds);
    std::printf("GIF %lld bytes, after gifsicle -O3 %lld bytes\n", static_cast<long long>(ours),
                static_cast<long long>(theirs));
    std::printf(
        "%d frames changed at random places: GIF %lld bytes, after gifsicle -O3 %lld bytes\n",
        kScatteredFrames, static_cast<long long>(oursScattered),
        static_cast<long long>(theirsScattered));
    std::printf("film of %d frames: GIF %lld bytes, after gifsicle -O3 %lld bytes\n", kFilmFrames,
                static_cast<long long>(oursFilm), static_cast<long long>(theirsFilm));
    std::printf("SVG export %.0f ms, %lld bytes for %lld bytes of animation text\n", svgTime * 1e3,
                static_cast<long long>(svgBytes), static_cast<long long>(text.size()));
    std::printf("64 MiB animation: exported in %.1f s, peak memory %.1f MiB (%.1f MiB before)\n",
                largeSeconds, double(peak) / 1024, double(before) / 1024);
    std::printf(
        "BENCH export ratio %.2f (GIF export over drawing the same frames alone, in processor "
        "time of all threads)\n",
        median(gifFormat.ratios));
    std::printf("BENCH export svg ratio %.2f (SVG export over drawing the same frames alone)\n",
                median(svgFormat.ratios));
    std::printf("BENCH svg size ratio %.2f (SVG bytes over the animation text's bytes)\n",
                text.isEmpty() ? 0.0 : double(svgBytes) / double(text.size()));
    std::printf("BENCH gif size ratio %.2f (our GIF over gifsicle -O3 of it)\n",
                theirs > 0 ? double(ours) / double(theirs) : 0.0);
    std::printf(
        "BENCH gif size scattered ratio %.2f (our GIF over gifsicle -O3 of it, frames changed at "
        "random places)\n",
        theirsScattered > 0 ? double(oursScattered) / double(theirsScattered) : 0.0);
    std::printf(
        "BENCH gif size film ratio %.2f (our GIF over gifsicle -O3 of it, a film shaped as shared "
        "text animations are)\n",
        theirsFilm > 0 ? double(oursFilm) / double(theirsFilm) : 0.0);
    const auto videos = std::next(std::begin(formats), 2);
    for (auto video = videos; video != std::end(formats); ++video) {
        const double taken = median(video->times);
        if (video->processorTime) {
            std::printf(
                "%s export %.0f ms of processor time, drawing alone %.0f ms of it, %lld bytes\n",
                video->name, taken * 1e3, drawCpuTime * 1e3, static_cast<long long>(video->bytes));
            continue;
        }
        std::printf("%s export %.0f ms (%.0f frames per second), %lld bytes\n", video->name,
                    taken * 1e3, double(frames.size()) / taken,
                    static_cast<long long>(video->bytes));
    }
    std::printf(
        "WebP of %d tiny frames %.3f ms per frame, of %d %.3f ms; SVG of one line of %lld bytes "
        "%.1f ns per byte, of %lld %.1f ns (medians of %d rounds in turns)\n",
        kFewTinyFrames, webpFrames.baseline * 1e3, kManyTinyFrames, webpFrames.subject * 1e3,
        static_cast<long long>(kShortLineBytes), lineBytes.baseline * 1e9,
        static_cast<long long>(kLongLineBytes), lineBytes.subject * 1e9, kScaleRounds);
    for (auto video = videos; video != std::end(formats); ++video) {
        std::printf("BENCH export %s ratio %.2f (%s export over drawing the same frames alone%s)\n",
                    QByteArray(video->name).toLower().constData(), median(video->ratios),
                    video->name, video->processorTime ? ", in processor time of all threads" : "");
    }
    std::printf(
        "BENCH export webp many frames ratio %.2f (time per frame of a WebP of %d frames over "
        "one of %d)\n",
        webpFrames.ratio, kManyTinyFrames, kFewTinyFrames);
    std::printf(
        "BENCH export long line ratio %.2f (time per byte of an SVG of one line of %lld bytes "
        "over one of %lld)\n",
        lineBytes.ratio, static_cast<long long>(kLongLineBytes),
        static_cast<long long>(kShortLineBytes));
    return 0;
}

// Loads a 10 MB animation into the editor (read, normalise, decode, set the
// text) and compares the time with setting the same, already decoded text
// alone. A child process measures the peak memory of a load, as a multiple of
// the file size.
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "AnimationFile.h"
#include "BenchSupport.h"
#include "DocumentCommands.h"
#include "TextCodec.h"

namespace {

using quibbet::bench::median;
using quibbet::bench::Random;
using quibbet::bench::statusKiB;

constexpr qsizetype kFileSize = 10 * 1000 * 1000;
constexpr int kRounds = 5;

// Frames of ten lines of character art with CR LF breaks, each closed by a
// marker; now and then a character outside ASCII.
QByteArray makeAnimation(qsizetype size) {
    static const char art[] = " .:-=+*#%@()[]{}/\\|_o0O^~'\"`,;!?abcdefxyzXYZ ";
    static const char* const wide[] = {"\xc3\xa9", "\xe2\x96\x88", "\xe2\x94\x80", "\xc2\xb0"};
    Random random;
    QByteArray text;
    text.reserve(size + 1024);
    while (text.size() < size) {
        for (int line = 0; line < 10; ++line) {
            const std::uint32_t width = 50 + random.below(21);
            for (std::uint32_t i = 0; i < width; ++i) {
                if (random.below(40) == 0) {
                    text += wide[random.below(4)];
                } else {
                    text += art[random.below(sizeof art - 1)];
                }
            }
            text += "\r\n";
        }
        text += "<" + QByteArray::number(10 + random.below(990)) + ">\r\n";
    }
    text.truncate(size);
    return text;
}

class EditorView : public quibbet::DocumentView {
public:
    QPlainTextEdit editor;

    QString textInEditor() override { return editor.document()->toRawText(); }
    void replaceEditorText(const QString& text) override { editor.setPlainText(text); }
    void clearEditor() override { editor.clear(); }
    quibbet::Answer ask(const QString&) override { return quibbet::Answer::No; }
    std::optional<QString> chooseSaveFile() override { return std::nullopt; }
    std::optional<QString> chooseOpenFile() override { return std::nullopt; }
};

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

// In a fresh process: the rise of the peak resident memory over that of the
// empty editor, while the file is loaded and shown. The loader is ours, or for
// comparison the plain Qt way, which loses bytes and keeps lone line breaks.
enum class Loader { Ours, PlainQt };

double peakMemoryMultiple(int argc, char** argv, const QString& path, qint64 fileSize,
                          Loader loader) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        QApplication app(argc, argv);
        EditorView view;
        view.editor.resize(800, 600);
        view.editor.show();
        QApplication::processEvents();
        const long before = statusKiB("VmHWM:");
        if (loader == Loader::Ours) {
            quibbet::readIntoEditor(view, path);
        } else {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                view.editor.setPlainText(QString::fromUtf8(file.readAll()));
        }
        QApplication::processEvents();
        const long peak = statusKiB("VmHWM:");
        const double multiple = double(peak - before) * 1024 / double(fileSize);
        [[maybe_unused]] const auto sent = write(pipeEnds[1], &multiple, sizeof multiple);
        _exit(0);
    }
    close(pipeEnds[1]);
    double multiple = -1;
    if (read(pipeEnds[0], &multiple, sizeof multiple) != sizeof multiple) multiple = -1;
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return multiple;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("animation.txt"));
    const QByteArray bytes = makeAnimation(kFileSize);
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            std::printf("cannot write %s\nBENCH load ratio 0.00 (no file)\n", qPrintable(path));
            return 0;
        }
    }

    // Before this process starts its own application and threads.
    const double memory = peakMemoryMultiple(argc, argv, path, bytes.size(), Loader::Ours);
    const double plainMemory = peakMemoryMultiple(argc, argv, path, bytes.size(), Loader::PlainQt);

    QApplication app(argc, argv);
    EditorView view;
    view.editor.resize(800, 600);
    view.editor.show();
    QApplication::processEvents();
    const QString text = quibbet::decodeAnimationText(bytes);

    double load = 1e9;
    double baseline = 1e9;
    for (int round = 0; round < kRounds; ++round) {
        view.editor.clear();
        Clock::time_point start = Clock::now();
        view.editor.setPlainText(text);
        baseline = std::min(baseline, seconds(start));

        view.editor.clear();
        start = Clock::now();
        quibbet::readIntoEditor(view, path);
        load = std::min(load, seconds(start));
    }
    const bool same = quibbet::encodeAnimationText(view.textInEditor()) == bytes;

    std::printf("file %lld bytes, %s after loading\n", static_cast<long long>(bytes.size()),
                same ? "same text" : "DIFFERENT text");
    std::printf("load %.1f ms, setPlainText alone %.1f ms (best of %d)\n", load * 1e3,
                baseline * 1e3, kRounds);
    std::printf(
        "peak memory while loaded: %.2f times the file size above the empty editor"
        " (readAll, fromUtf8 and setPlainText: %.2f)\n",
        memory, plainMemory);
    std::printf("BENCH load ratio %.2f (load into the editor over setPlainText of the same text)\n",
                baseline > 0 ? load / baseline : 0.0);
    return 0;
}

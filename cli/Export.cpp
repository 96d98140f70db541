/*
 * Exports an animation in two passes over the same bytes. runExport reads the file, has
 * summarise() run checkAnimation once to count, time and measure the frames, then runs it again
 * and hands each frame to the writer that makeFrameWriter chose. A writer gets begin() with the
 * summary, then the frames, then finish(). The bytes go to a QSaveFile that is committed after
 * finish(), so a failed export leaves an earlier output file as it was.
 */
#include "Export.h"

#include <unistd.h>
#include <wchar.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <clocale>
#include <cwchar>

#include "AnimationFile.h"
#include "CastWriter.h"
#include "Commands.h"
#include "FrameSize.h"
#include "GifWriter.h"
#include "HtmlWriter.h"
#include "TerminalPlayer.h"
#include "TextCodec.h"
#include "WebpWriter.h"

namespace quibbet::cli {
namespace {

ExportFrame toExportFrame(const CheckedFrame& frame) {
    return {frame.index, frame.marker, frame.delay, decodeAnimationText(frame.text), frame.text};
}

bool needsPixels(ExportFormat format) {
    return format == ExportFormat::Gif || format == ExportFormat::Webp;
}

// The first pass: how many frames, how long, how large.
AnimationSummary summarise(const ExportOptions& options, QByteArrayView text) {
    AnimationSummary summary;
    summary.title = QFileInfo(options.input).fileName();
    // Measuring text in pixels is skipped when the user gave a size, which then replaces the
    // measured one below.
    const bool pixels = needsPixels(options.format) && options.size.isEmpty();
    const bool cells = !needsPixels(options.format);
    FrameMeasure measure(options.font);
    const CheckReport report = checkAnimation(text, [&](const CheckedFrame& frame) {
        // longestDelay starts at 0, so a negative delay never changes it.
        summary.longestDelay = std::max(summary.longestDelay, frame.delay);
        if (pixels) {
            summary.largest =
                summary.largest.expandedTo(measure.size(decodeAnimationText(frame.text)));
        }
        if (cells) {
            const std::vector<std::string> lines = terminalLines(frame.text);
            for (const std::string& line : lines) {
                summary.columns = std::max(summary.columns, terminalColumns(line));
            }
            summary.rows = std::max(summary.rows, int(lines.size()));
        }
    });
    summary.frames = report.frames;
    summary.totalMs = report.totalMs;
    if (!options.size.isEmpty()) summary.largest = options.size;
    // Without a frame the sizes would stay empty; writers can count on at least 1x1 pixels and one
    // cell.
    summary.largest = summary.largest.expandedTo({1, 1});
    summary.columns = std::max(summary.columns, 1);
    summary.rows = std::max(summary.rows, 1);
    return summary;
}

// "frame 1200 of 3000, 2.4 s" on one line of a terminal, a few times a second.
class Progress {
public:
    Progress(bool enabled, int total, QIODevice& err)
        : enabled_(enabled), total_(total), err_(err) {
        clock_.start();
    }
    ~Progress() {
        if (shown_) err_.write("\r\x1b[K");
    }

    void frameDone(int index) {
        // An export done within half a second prints nothing; after that, updates are at least 100
        // ms apart.
        if (!enabled_ || clock_.elapsed() < 500 || clock_.elapsed() - lastShown_ < 100) return;
        lastShown_ = clock_.elapsed();
        shown_ = true;
        // The carriage return goes back to the start of the line, and ESC [K clears what a longer
        // earlier text left at its end.
        err_.write(QStringLiteral("\rquibbet-cli: frame %1 of %2, %3 s\x1b[K")
                       .arg(index)
                       .arg(total_)
                       .arg(double(clock_.elapsed()) / 1000, 0, 'f', 1)
                       .toUtf8());
    }

private:
    bool enabled_;
    int total_;
    QIODevice& err_;
    QElapsedTimer clock_;
    qint64 lastShown_ = 0;
    bool shown_ = false;
};

// "FILE:LINE:COLUMN: warning: MESSAGE" lines, as check writes them.
void writeDiagnostics(const QString& file, std::vector<Diagnostic> diagnostics, QIODevice& err) {
    if (diagnostics.empty()) return;
    CheckReport report;
    report.diagnostics = std::move(diagnostics);
    const QByteArray lines = formatPlain(file, report);
    // formatPlain puts a summary line first, here made from an otherwise empty report; the cut
    // after the first line break drops it.
    err.write(lines.mid(lines.indexOf('\n') + 1));
}

}  // namespace

std::vector<std::string> terminalLines(QByteArrayView frame) {
    std::vector<std::string> lines;
    // "a\r\nb" gives "a" from 0 to 1, then start is 3 and the rest is "b". An empty frame gives
    // one empty line, a closing CR LF adds an empty last one, and a lone LF does not split.
    for (qsizetype start = 0;;) {
        const qsizetype end = frame.indexOf("\r\n", start);
        const QByteArrayView line = frame.sliced(start, (end < 0 ? frame.size() : end) - start);
        lines.push_back(renderFrameLine(std::string_view(line.data(), std::size_t(line.size()))));
        if (end < 0) return lines;
        start = end + 2;
    }
}

int terminalColumns(std::string_view rendered) {
    // Widths are those of Unicode, whatever the user's locale.
    static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
    // uselocale changes the calling thread only, and the previous locale is put back before
    // returning. If newlocale failed, wcwidth works in the locale already in force.
    const locale_t previous = utf8 ? uselocale(utf8) : locale_t(nullptr);
    int columns = 0;
    const QString text = QString::fromUtf8(rendered.data(), qsizetype(rendered.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (c == 0x1b) {
            // An SGR escape: up to its final letter.
            while (i < text.size() && !text[i].isLetter()) ++i;
            // i rests on the final letter, and the loop's own step moves past it: ESC [31mab
            // counts only a and b, 2 columns.
            continue;
        }
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        // wcwidth gives -1 for a character that cannot be printed, which must not take a column
        // away from the rest.
        columns += std::max(wcwidth(wchar_t(c)), 0);
    }
    if (utf8) uselocale(previous);
    return columns;
}

std::unique_ptr<FrameWriter> makeFrameWriter(const ExportOptions& options, QIODevice& out) {
    switch (options.format) {
        case ExportFormat::Gif:
            return std::make_unique<GifWriter>(options, out);
        case ExportFormat::Webp:
            return std::make_unique<WebpWriter>(options, out);
        case ExportFormat::Cast:
            return std::make_unique<CastWriter>(out);
        case ExportFormat::Html:
            return std::make_unique<HtmlWriter>(options, out);
    }
    return nullptr;
}

int runExport(const ExportOptions& options, QIODevice& err) {
    QByteArray text;
    try {
        text = readAnimationFile(options.input);
    } catch (const FileError& e) {
        err.write("quibbet-cli: " + QByteArray::fromStdString(e.message()) + '\n');
        return kCannotRun;
    }

    // Nothing replaces the output until every byte of it was written.
    QSaveFile out(options.output);
    if (!out.open(QIODevice::WriteOnly)) {
        err.write(QStringLiteral("quibbet-cli: Cannot create file %1: %2\n")
                      .arg(options.output, out.errorString())
                      .toUtf8());
        return kCannotRun;
    }

    CheckReport report;
    std::vector<Diagnostic> warnings;
    try {
        const AnimationSummary summary = summarise(options, text);
        const std::unique_ptr<FrameWriter> writer = makeFrameWriter(options, out);
        writer->begin(summary);
        // Lives inside the try block, so its destructor clears the progress line before an error
        // or a warning is written to the same stream.
        Progress progress(options.progress, summary.frames, err);
        report = checkAnimation(text, [&](const CheckedFrame& frame) {
            writer->addFrame(toExportFrame(frame));
            progress.frameDone(frame.index);
        });
        writer->finish(warnings);
    } catch (const ExportError& e) {
        // Gives up the temporary file; whatever stood at the output path before stays.
        out.cancelWriting();
        err.write("quibbet-cli: " + QByteArray::fromStdString(e.message()) + '\n');
        return kCannotRun;
    }
    if (!out.commit()) {
        err.write(QStringLiteral("quibbet-cli: Cannot write file %1: %2\n")
                      .arg(options.output, out.errorString())
                      .toUtf8());
        return kCannotRun;
    }

    // Just the diagnostic that ended the playback is taken from the report; the writer's own
    // warnings come before it.
    if (report.result != CheckReport::Result::End) warnings.push_back(report.diagnostics.back());
    writeDiagnostics(options.input, warnings, err);
    return report.result == CheckReport::Result::End ? kPlaysToEnd : kStopsEarly;
}

}  // namespace quibbet::cli

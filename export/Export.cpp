#include "Export.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <optional>

#include "AnimationFile.h"
#include "CastWriter.h"
#include "FrameSize.h"
#include "GifWriter.h"
#include "HtmlWriter.h"
#include "ImageFrames.h"
#include "LineMeasure.h"
#include "PngWriter.h"
#include "SvgWriter.h"
#include "TerminalRows.h"
#include "TextCodec.h"
#include "VideoWriter.h"
#include "WebpWriter.h"

namespace quibbet::exporting {
namespace {

ExportFrame toExportFrame(const CheckedFrame& frame) {
    return {frame.index, frame.marker, frame.delay, decodeAnimationText(frame.text), frame.text};
}

bool needsPixels(ExportFormat format) {
    return format == ExportFormat::Gif || format == ExportFormat::Webp ||
           format == ExportFormat::Webm || format == ExportFormat::Mp4 ||
           format == ExportFormat::Svg || format == ExportFormat::Png;
}

// Formats whose pictures quibbet-cli draws itself, with the fonts installed
// here; the others leave the drawing to the viewer.
bool drawsCharacters(ExportFormat format) {
    return format == ExportFormat::Gif || format == ExportFormat::Webp ||
           format == ExportFormat::Webm || format == ExportFormat::Mp4 ||
           format == ExportFormat::Png;
}

// The first pass: how many frames, how long, how large.
AnimationSummary summarise(const ExportOptions& options, QByteArrayView text) {
    AnimationSummary summary;
    summary.title = QFileInfo(options.input).fileName();
    const bool pixels = needsPixels(options.format) && options.size.isEmpty();
    const bool cells = !needsPixels(options.format);
    FrameMeasure measure(options.font);
    const CheckReport report = checkAnimation(text, [&](const CheckedFrame& frame) {
        summary.longestDelay = std::max(summary.longestDelay, frame.delay);
        if (pixels) {
            const QString shown = decodeAnimationText(frame.text);
            QSize size = measure.size(shown);
            // The SVG's viewer draws its lines in its own monospace font,
            // where wide characters take two cells.
            if (options.format == ExportFormat::Svg) {
                size.setWidth(measure.size(withTwoCellsAsXx(shown)).width());
            }
            summary.largest = summary.largest.expandedTo(size);
        }
        if (cells) {
            const std::vector<std::string> lines =
                terminalLines(std::string_view(frame.text.data(), std::size_t(frame.text.size())));
            for (const std::string& line : lines) {
                summary.columns = std::max(summary.columns, terminalColumns(line));
            }
            summary.rows = std::max(summary.rows, int(lines.size()));
        }
    });
    summary.frames = report.frames;
    summary.totalMs = report.totalMs;
    if (!options.size.isEmpty()) summary.largest = options.size;
    summary.largest = summary.largest.expandedTo({1, 1});
    summary.columns = std::max(summary.columns, 1);
    summary.rows = std::max(summary.rows, 1);
    return summary;
}

}  // namespace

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
        case ExportFormat::Webm:
        case ExportFormat::Mp4:
            return std::make_unique<VideoWriter>(options, out);
        case ExportFormat::Svg:
            return std::make_unique<SvgWriter>(options, out);
        case ExportFormat::Png:
            return std::make_unique<PngWriter>(options, out);
    }
    return nullptr;
}

ExportResult exportAnimation(const ExportOptions& options, const ExportProgress& progress) {
    const QByteArray text = readAnimationFile(options.input);

    // A regular file is replaced through a temporary file, so that a failed
    // export leaves the old one as it was. A device or a pipe (/dev/stdout, a
    // FIFO) is written as it is: put in its place, the temporary file would
    // take the device's name and the device would be gone.
    const QFileInfo target(options.output);
    QSaveFile saved(options.output);
    QFile direct(options.output);
    const bool inPlace = target.exists() && !target.isFile() && !target.isDir();
    QFileDevice& out = inPlace ? static_cast<QFileDevice&>(direct) : saved;
    if (!out.open(QIODevice::WriteOnly)) {
        throw ExportError(QStringLiteral("Cannot create file %1: %2")
                              .arg(options.output, out.errorString())
                              .toStdString());
    }

    ExportResult result;
    try {
        const AnimationSummary summary = summarise(options, text);
        const std::unique_ptr<FrameWriter> writer = makeFrameWriter(options, out);
        writer->begin(summary);
        std::optional<MissingCharacters> missing;
        if (drawsCharacters(options.format)) missing.emplace(options.font, text);
        result.report = checkAnimation(text, [&](const CheckedFrame& frame) {
            const ExportFrame exported = toExportFrame(frame);
            if (missing) missing->add(exported);
            writer->addFrame(exported);
            if (progress) progress(frame.index, summary.frames);
        });
        if (options.format == ExportFormat::Html && result.report.frames == 0 &&
            result.report.result != CheckReport::Result::End) {
            if (!inPlace) saved.cancelWriting();
            result.written = false;
            result.warnings.push_back(result.report.diagnostics.back());
            return result;
        }
        writer->finish(result.warnings);
        if (const auto* page = dynamic_cast<const HtmlWriter*>(writer.get())) {
            result.policy = page->policy();
        }
        if (missing) missing->report(result.warnings);
    } catch (const ExportError&) {
        if (!inPlace) saved.cancelWriting();
        throw;
    }
    if (inPlace ? !direct.flush() || direct.error() != QFileDevice::NoError : !saved.commit()) {
        throw ExportError(QStringLiteral("Cannot write file %1: %2")
                              .arg(options.output, out.errorString())
                              .toStdString());
    }
    if (result.report.result != CheckReport::Result::End) {
        result.warnings.push_back(result.report.diagnostics.back());
    }
    return result;
}

}  // namespace quibbet::exporting

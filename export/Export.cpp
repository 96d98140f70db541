#include "Export.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <optional>

#include "AnimationFile.h"
#include "CastWriter.h"
#include "FrameSize.h"
#include "FrameTiming.h"
#include "GifWriter.h"
#include "HtmlWriter.h"
#include "ImageFrames.h"
#include "LineMeasure.h"
#include "OutputMessages.h"
#include "PngWriter.h"
#include "SafeOutput.h"
#include "SvgWriter.h"
#include "TerminalRows.h"
#include "TextCodec.h"
#include "VideoWriter.h"
#include "WebpWriter.h"
#include "WholeWrites.h"

namespace quibbet::exporting {
namespace {

ExportFrame toExportFrame(const CheckedFrame& frame, std::int64_t delay) {
    return {frame.index, frame.marker, delay, decodeAnimationText(frame.text), frame.text};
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

// Formats whose last picture stays on screen at the end, as the play area
// keeps the last frame: an animation played once, and a video, which ends on
// its last picture whatever its player does next.
bool keepsLastFrame(const ExportOptions& options) {
    switch (options.format) {
        case ExportFormat::Gif:
        case ExportFormat::Webp:
        case ExportFormat::Svg:
            return options.loops != 0;
        case ExportFormat::Webm:
        case ExportFormat::Mp4:
            return true;
        case ExportFormat::Cast:
        case ExportFormat::Html:
        case ExportFormat::Png:
            return false;
    }
    return false;
}

// How many times the file holds the frames: a format that cannot loop by
// itself holds one round for each time the animation plays.
int roundsOf(const ExportOptions& options) {
    const bool repeats = options.format == ExportFormat::Webm ||
                         options.format == ExportFormat::Mp4 ||
                         options.format == ExportFormat::Cast;
    return repeats ? std::max(options.loops, 1) : 1;
}

bool partAsked(const ExportOptions& options) {
    return options.firstFrame > 0 || options.fromMs > 0 || options.toMs >= 0;
}

// What the first pass finds out beyond the summary: the frames that the
// export's own choices pick.
struct Plan {
    CheckReport report;
    int partFrames = 0;       // in one round
    int lastIndex = 0;        // the part's last frame, which the end pause lengthens
    int stillIndex = 0;       // the one frame of an SVG still
    std::int64_t partMs = 0;  // the part's length in one round, without the end pause
};

// The first pass: how many frames, how long, how large.
AnimationSummary summarise(const ExportOptions& options, QByteArrayView text, Plan& plan) {
    AnimationSummary summary;
    summary.title = QFileInfo(options.input).fileName();
    const bool pixels = needsPixels(options.format) && options.size.isEmpty();
    const bool cells = !needsPixels(options.format);
    FrameMeasure measure(options.font);
    FrameTiming timing(options);
    std::int64_t partMs = 0, lastDelay = 0;
    int lastShown = 0;  // the last frame up for some time from atMs back
    plan.report = checkAnimation(text, [&](const CheckedFrame& frame) {
        std::int64_t delay = 0;
        if (!timing.take(frame, delay)) return;
        ++plan.partFrames;
        plan.lastIndex = frame.index;
        lastDelay = delay;
        if (delay > 0) {
            if (partMs <= options.atMs) lastShown = frame.index;
            partMs += delay;
        }
        summary.longestDelay = std::max(summary.longestDelay, delay);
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
    plan.partMs = partMs;
    plan.stillIndex = options.frame > 0 ? options.frame
                      : lastShown > 0   ? lastShown
                                        : plan.lastIndex;
    const int rounds = roundsOf(options);
    if (options.endPauseMs > 0 && plan.partFrames > 0) {
        summary.longestDelay = std::max(summary.longestDelay,
                                        std::max<std::int64_t>(lastDelay, 0) + options.endPauseMs);
        partMs += options.endPauseMs;
    }
    summary.frames = options.still ? std::min(plan.partFrames, 1) : plan.partFrames * rounds;
    summary.totalMs = partMs * rounds;
    if (!options.size.isEmpty()) summary.largest = options.size;
    summary.largest = summary.largest.expandedTo({1, 1});
    summary.columns = std::max(summary.columns, 1);
    summary.rows = std::max(summary.rows, 1);
    return summary;
}

// A part that holds nothing, of an animation that plays to its end, is the
// user's mistake: it says what the animation has.
void refuseEmptyPart(const ExportOptions& options, const Plan& plan) {
    if (plan.report.result != CheckReport::Result::End || plan.report.frames == 0) return;
    if (options.still && options.frame > plan.report.frames) {
        throw ExportError(QStringLiteral("--frame %1: the animation has %2 frames")
                              .arg(options.frame)
                              .arg(plan.report.frames)
                              .toStdString());
    }
    if (!partAsked(options)) return;
    if (options.firstFrame > 0 && plan.partFrames == 0) {
        throw ExportError(QStringLiteral("--frames %1-%2: the animation has %3 frames")
                              .arg(options.firstFrame)
                              .arg(options.lastFrame)
                              .arg(plan.report.frames)
                              .toStdString());
    }
    if (options.firstFrame == 0 && plan.partMs == 0 && plan.report.totalMs > 0) {
        throw ExportError(
            QStringLiteral("--from %1: the animation is %2 ms long, so the part is empty")
                .arg(options.fromMs)
                .arg(plan.report.totalMs)
                .toStdString());
    }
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
    Plan plan;
    const AnimationSummary summary = summarise(options, text, plan);
    refuseEmptyPart(options, plan);

    ExportResult result;
    // With no frame, there is no picture to write: OUT stays as it was.
    if (summary.frames == 0) {
        result.report = plan.report;
        result.written = false;
        if (result.report.result != CheckReport::Result::End) {
            result.warnings.push_back(result.report.diagnostics.back());
        }
        return result;
    }

    // The output is written by the rules of every file the program writes
    // (SafeOutput): a failed export leaves an existing OUT as it was, and a
    // device or a pipe ("-" for standard output) is written as it is.
    const bool toStandardOutput = options.output == QLatin1String("-");
    if (!toStandardOutput && QFileInfo(options.output).isDir()) {
        throw ExportError(QStringLiteral("Cannot create file %1: it is a directory")
                              .arg(shownFileName(options.output))
                              .toStdString());
    }
    std::optional<SafeOutput> safe;
    try {
        safe.emplace(openOutput(options.output));
    } catch (const OutputError& e) {
        throw ExportError(outputErrorText(e).toStdString());
    }
    QFile direct;
    if (!direct.open(safe->descriptor(), QIODevice::WriteOnly | QIODevice::Unbuffered,
                     QFileDevice::DontCloseHandle)) {
        throw ExportError(QStringLiteral("Cannot create file %1: %2")
                              .arg(shownFileName(options.output), direct.errorString())
                              .toStdString());
    }
    QFileDevice& file = direct;
    WholeWrites out(file);
    // A GIF's palette is written last, at its front: into a pipe, it is
    // put together in memory first.
    QBuffer held;
    const bool holds = options.format == ExportFormat::Gif && file.isSequential();
    if (holds) held.open(QIODevice::WriteOnly);
    const auto cancel = [&] {
        direct.close();
        safe->abandon();
    };

    try {
        const std::unique_ptr<FrameWriter> writer =
            makeFrameWriter(options, holds ? static_cast<QIODevice&>(held) : out);
        writer->begin(summary);
        std::optional<MissingCharacters> missing;
        if (drawsCharacters(options.format)) missing.emplace(options.font, text);
        const bool keepLast = keepsLastFrame(options);
        const int rounds = roundsOf(options);
        FrameTiming timing(options);
        int given = 0;
        for (int round = 1; round <= rounds; ++round) {
            timing.restart();
            result.report = checkAnimation(text, [&](const CheckedFrame& frame) {
                std::int64_t delay = 0;
                if (!timing.take(frame, delay)) return;
                if (options.still) {
                    // A still is the one frame, as the play area shows it.
                    if (frame.index != plan.stillIndex) return;
                    delay = 1;
                } else if (frame.index == plan.lastIndex) {
                    if (options.endPauseMs > 0) {
                        delay = std::max<std::int64_t>(delay, 0) + options.endPauseMs;
                    }
                    // The frame left on screen at the end, when it is shown
                    // for no time (a delay of 0 or less, or the last before a
                    // halt), becomes the last picture, for the shortest time
                    // a picture can last.
                    if (keepLast && round == rounds && delay <= 0) delay = 1;
                }
                const ExportFrame exported = toExportFrame(frame, delay);
                if (missing && round == 1) missing->add(exported);
                writer->addFrame(exported);
                if (progress) progress(++given, summary.frames);
            });
        }
        writer->finish(result.warnings);
        if (const auto* page = dynamic_cast<const HtmlWriter*>(writer.get())) {
            result.policy = page->policy();
        }
        if (missing) missing->report(result.warnings);
    } catch (const ExportError&) {
        cancel();
        throw;
    }
    if ((holds && out.write(held.data()) != held.data().size()) || !out.flushHeld()) {
        cancel();
        throw ExportError(QStringLiteral("Cannot write file %1: %2")
                              .arg(shownFileName(options.output), out.errorString())
                              .toStdString());
    }
    direct.close();
    try {
        safe->commit();
    } catch (const OutputError& e) {
        throw ExportError(outputErrorText(e).toStdString());
    }
    if (result.report.result != CheckReport::Result::End) {
        result.warnings.push_back(result.report.diagnostics.back());
    }
    return result;
}

}  // namespace quibbet::exporting

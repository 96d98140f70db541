#include "Import.h"

#include "AnimationFile.h"
#include "FrameBuilder.h"
#include "Readers.h"
#include "TerminalScreen.h"
#include "TextCodec.h"

namespace quibbet::importing {
namespace {

// Markers are kept to be listed, so that a recording of markers costs no
// more memory than a list needs: a label's first KiB, far more than a line
// of the list shows, and the first 10000.
constexpr qsizetype kLongestLabel = 1024;
constexpr std::size_t kMostMarkers = 10000;

}  // namespace

ImportResult importRecording(RecordingReader& reader, const ImportOptions& options,
                             const ImportProgress& progress) {
    const RecordingHeader& header = reader.header();
    TerminalScreen screen(options.columns.value_or(header.columns),
                          options.rows.value_or(header.rows));
    const double idleLimit = options.idleLimitSeconds.value_or(header.idleLimitSeconds.value_or(0));
    const std::int64_t idleLimitUs = idleLimit > 0 ? std::int64_t(idleLimit * 1e6 + 0.5) : -1;
    const auto paused = [&](std::int64_t us) {
        return idleLimitUs >= 0 ? std::min(us, idleLimitUs) : us;
    };

    // A recording longer than 31 years is a damaged one (a clock that
    // jumped), and the sum of its times could come round to a small number.
    // The header's duration adds no more than that: it is at most as long.
    constexpr auto kLongestUs = std::int64_t(kLongestTimeSeconds * 1e6);
    const auto checkLength = [&](std::int64_t us, qint64 event) {
        if (us <= kLongestUs) return;
        throw ImportError(QStringLiteral("%1: error: the recording lasts more than %2 s by its "
                                         "event %3; --idle-limit shortens its pauses")
                              .arg(shownFileName(reader.name()))
                              .arg(kLongestTimeSeconds, 0, 'f', 0)
                              .arg(event));
    };

    ImportResult result;
    FrameBuilder frames(options.minDelayMs, kEditorCapacity);
    frames.change(0, screen.rows());
    std::int64_t recordedUs = 0;  // as recorded, for the header's duration
    std::int64_t timeUs = 0;      // with the pauses shortened
    qint64 markersLeftOut = 0;
    RecordingEvent event;
    for (qint64 count = 1; reader.next(event); ++count) {
        recordedUs = addTimes(recordedUs, event.intervalUs);
        timeUs = addTimes(timeUs, paused(event.intervalUs));
        checkLength(timeUs, count);
        switch (event.kind) {
            case RecordingEvent::Kind::Output:
                screen.write(event.data);
                break;
            case RecordingEvent::Kind::Resize:
                screen.resize(event.columns, event.rows);
                break;
            case RecordingEvent::Kind::Marker:
                if (result.markers.size() == kMostMarkers) {
                    ++markersLeftOut;
                } else {
                    result.markers.push_back(
                        {(timeUs + 500) / 1000, event.data.left(kLongestLabel)});
                }
                break;
            case RecordingEvent::Kind::Exit:
            case RecordingEvent::Kind::Other:
                break;
        }
        if (screen.refresh()) frames.change(timeUs, screen.rows());
        if (progress && count % 1024 == 0) progress(reader.bytesRead(), reader.size());
    }
    if (header.durationUs && *header.durationUs > recordedUs) {
        timeUs = addTimes(timeUs, paused(*header.durationUs - recordedUs));
    }
    frames.finish(timeUs);

    result.warnings = reader.warnings();
    if (markersLeftOut > 0) {
        result.warnings.append(QStringLiteral("%1: warning: %2 markers more than the first %3 are "
                                              "not listed")
                                   .arg(shownFileName(reader.name()))
                                   .arg(markersLeftOut)
                                   .arg(kMostMarkers));
    }
    result.text = frames.text();
    result.frames = frames.frames();
    result.totalMs = frames.totalMs();
    result.replacedBrackets = frames.replacedBrackets();
    result.droppedAttributes = screen.sawAttributes();
    return result;
}

}  // namespace quibbet::importing

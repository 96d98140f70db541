#include "Import.h"

#include "AnimationFile.h"
#include "FrameBuilder.h"
#include "TerminalScreen.h"

namespace quibbet::importing {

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

    ImportResult result;
    FrameBuilder frames(options.minDelayMs, kEditorCapacity);
    frames.change(0, screen.rows());
    std::int64_t recordedUs = 0;  // as recorded, for the header's duration
    std::int64_t timeUs = 0;      // with the pauses shortened
    RecordingEvent event;
    for (int count = 1; reader.next(event); ++count) {
        recordedUs += event.intervalUs;
        timeUs += paused(event.intervalUs);
        switch (event.kind) {
            case RecordingEvent::Kind::Output:
                screen.write(event.data);
                break;
            case RecordingEvent::Kind::Resize:
                screen.resize(event.columns, event.rows);
                break;
            case RecordingEvent::Kind::Marker:
                result.markers.push_back({(timeUs + 500) / 1000, event.data});
                break;
            case RecordingEvent::Kind::Exit:
            case RecordingEvent::Kind::Other:
                break;
        }
        if (screen.refresh()) frames.change(timeUs, screen.rows());
        if (progress && count % 1024 == 0) progress(reader.bytesRead(), reader.size());
    }
    if (header.durationUs && *header.durationUs > recordedUs) {
        timeUs += paused(*header.durationUs - recordedUs);
    }
    frames.finish(timeUs);

    result.text = frames.text();
    result.frames = frames.frames();
    result.totalMs = frames.totalMs();
    result.replacedBrackets = frames.replacedBrackets();
    result.droppedAttributes = screen.sawAttributes();
    return result;
}

}  // namespace quibbet::importing

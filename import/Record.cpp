#include "Record.h"

#include "AnimationFile.h"
#include "FrameBuilder.h"
#include "PtySession.h"
#include "TerminalScreen.h"

namespace quibbet::importing {
namespace {

// While more output is waiting at each read, the screen is looked at no more
// often than this: a program that floods its terminal makes at most a few
// hundred frames a second, and the time goes to the terminal, not to frames.
constexpr std::int64_t kFloodGapUs = 5000;

}  // namespace

RecordResult recordSession(PtySession& session, const ImportOptions& options) {
    const RecordingHeader& header = session.header();
    TerminalScreen screen(options.columns.value_or(header.columns),
                          options.rows.value_or(header.rows));
    const double idleLimit = options.idleLimitSeconds.value_or(0);
    const std::int64_t idleLimitUs = idleLimit > 0 ? std::int64_t(idleLimit * 1e6 + 0.5) : -1;

    RecordResult result;
    FrameBuilder frames(options.minDelayMs, kEditorCapacity);
    // What the text held before the last frame was added: the frames that fit.
    qsizetype fitSize = 0;
    int fitFrames = 0;
    std::int64_t fitMs = 0;
    const auto tryFrames = [&](const auto& add) {
        fitSize = frames.text().size();
        fitFrames = frames.frames();
        fitMs = frames.totalMs();
        try {
            add();
        } catch (const ImportError&) {
            result.full = true;
        }
    };
    tryFrames([&] { frames.change(0, screen.rows()); });

    std::int64_t timeUs = 0;
    std::int64_t refreshedUs = 0;
    bool stale = false;  // output since the screen was last looked at
    RecordingEvent event;
    while (!result.full && session.next(event)) {
        timeUs += idleLimitUs >= 0 ? std::min(event.intervalUs, idleLimitUs) : event.intervalUs;
        if (event.kind == RecordingEvent::Kind::Output) {
            screen.write(event.data);
        } else if (event.kind == RecordingEvent::Kind::Resize) {
            if (!options.columns) screen.resize(event.columns, event.rows);
        }
        stale = true;
        if (event.kind == RecordingEvent::Kind::Output && session.morePending() &&
            timeUs - refreshedUs < kFloodGapUs) {
            continue;
        }
        stale = false;
        refreshedUs = timeUs;
        if (screen.refresh()) {
            result.changed = true;
            tryFrames([&] { frames.change(timeUs, screen.rows()); });
        }
    }
    if (result.full) {
        session.stop();
        while (session.next(event)) {
        }
    } else {
        if (stale && screen.refresh()) {
            result.changed = true;
            tryFrames([&] { frames.change(timeUs, screen.rows()); });
        }
        if (!result.full) tryFrames([&] { frames.finish(timeUs); });
    }

    ImportResult& animation = result.animation;
    if (result.full) {
        animation.text = frames.text().left(fitSize);
        animation.frames = fitFrames;
        animation.totalMs = fitMs;
    } else {
        animation.text = frames.text();
        animation.frames = frames.frames();
        animation.totalMs = frames.totalMs();
    }
    animation.replacedBrackets = frames.replacedBrackets();
    animation.droppedAttributes = screen.sawAttributes();
    return result;
}

}  // namespace quibbet::importing

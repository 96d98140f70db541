#include "Player.h"

#include <algorithm>
#include <optional>

#include "Scanner.h"

namespace quibbet {

void play(PlaybackView& view, bool& playing) {
    Scanner remaining(view.editorText());
    playing = true;
    view.writePlaybackState(kPlayingState);
    // When the frame being shown was due on screen; unset before the first.
    std::optional<PlaybackTime> due;
    while (remaining.hasMarker() && playing) {
        const Step step = remaining.next();
        if (step.kind == Step::Kind::Halt) return;
        view.showFrame(step.frame);
        view.processPendingEvents();
        // The frame is on screen once the events, its paint among them, are handled.
        const PlaybackTime shown = view.now();
        // After a stall (a dialog, a nested Play, a busy machine) the frames
        // that follow are not rushed to make up for it: the timeline restarts.
        if (!due || shown - *due > kCatchUpBound) due = shown;
        // A negative delay is shown and not waited on.
        *due += std::chrono::milliseconds(std::max<std::int32_t>(step.delay, 0));
        view.waitUntil(*due);
    }
    playing = false;
    view.writePlaybackState(kStoppedState);
}

void stop(bool& playing) { playing = false; }

}  // namespace quibbet

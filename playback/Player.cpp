#include "Player.h"

#include <algorithm>

#include "Scanner.h"

namespace quibbet {

void play(PlaybackView& view, bool& playing) {
    Scanner remaining(view.editorText());
    playing = true;
    view.writePlaybackState(kPlayingState);
    while (remaining.hasMarker() && playing) {
        const Step step = remaining.next();
        if (step.kind == Step::Kind::Halt) return;
        view.showFrame(step.frame);
        view.processPendingEvents();
        // A negative delay is shown and not waited on.
        view.wait(std::max<std::int32_t>(step.delay, 0));
    }
    playing = false;
    view.writePlaybackState(kStoppedState);
}

void stop(bool& playing) { playing = false; }

}  // namespace quibbet

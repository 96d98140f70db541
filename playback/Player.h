#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "Clock.h"

namespace quibbet {

inline constexpr std::string_view kPlayingState = "Playing...";
inline constexpr std::string_view kStoppedState = "Stopped!";

// How late a frame may reach the screen and still have the lateness made up
// by shortening the waits after it. A later frame starts the timeline afresh.
inline constexpr std::chrono::milliseconds kCatchUpBound{50};

// What the player needs from the window it plays in.
class PlaybackView {
public:
    // The editor's whole text as bytes, with CR LF line breaks.
    virtual std::string editorText() = 0;
    // Replaces the play area's text with the frame.
    virtual void showFrame(std::string_view frame) = 0;
    // Replaces the playback state shown in the status bar.
    virtual void writePlaybackState(std::string_view state) = 0;
    // Handles every queued window event, then returns. Other commands, Play
    // and Stop included, may run from here.
    virtual void processPendingEvents() = 0;
    // The time on a monotonic clock.
    virtual PlaybackTime now() = 0;
    // Blocks until now() reaches the deadline; a deadline passed returns at once.
    virtual void waitUntil(PlaybackTime deadline) = 0;

protected:
    ~PlaybackView() = default;
};

// Plays the editor's text frame by frame until it runs out of markers or
// `playing` is cleared. A halt returns at once, leaving `playing` set and the
// state text as it was; a ConversionError passes out the same way, before the
// frame in front of the bad marker is shown.
//
// Each frame stays on screen for its delay from the moment it got there: the
// first frame starts a timeline on which every frame is due when the delays
// before it have passed, and the wait after a frame ends when the next one is
// due, so the time spent scanning, drawing and handling events is taken off
// the wait. A frame more than kCatchUpBound late starts the timeline afresh.
void play(PlaybackView& view, bool& playing);

// Asks a running playback to end at its next loop test.
void stop(bool& playing);

}  // namespace quibbet

#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quibbet {

inline constexpr std::string_view kPlayingState = "Playing...";
inline constexpr std::string_view kStoppedState = "Stopped!";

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
    // Blocks for the given number of milliseconds (never negative); 0 returns at once.
    virtual void wait(std::int32_t milliseconds) = 0;

protected:
    ~PlaybackView() = default;
};

// Plays the editor's text frame by frame until it runs out of markers or
// `playing` is cleared. A halt returns at once, leaving `playing` set and the
// state text as it was; a ConversionError passes out the same way, before the
// frame in front of the bad marker is shown.
void play(PlaybackView& view, bool& playing);

// Asks a running playback to end at its next loop test.
void stop(bool& playing);

}  // namespace quibbet

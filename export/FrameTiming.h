#pragma once

#include <cstdint>

#include "Check.h"
#include "ExportOptions.h"

namespace quibbet::exporting {

// Which frames of the playback an export shows, and for how long: the part
// asked for (a stretch of time or a run of frames) at the speed asked for.
//
// A frame that is up when the part starts is shown from there for the time it
// has left, and one still up when the part ends is cut there; a frame shown
// for no time is in the part when it comes at its start or inside it. Delays
// are scaled with their rounding carried over: each frame ends at the whole
// millisecond nearest to where the exact scaled timeline ends it, so that the
// delays never add up to more than half a millisecond away from the exact
// scaled time, however many there are, and over any number of rounds.
class FrameTiming {
public:
    explicit FrameTiming(const ExportOptions& options);

    // Starts a round of the frames from the first, the rounding carried on.
    void restart();

    // Whether the next frame the playback shows is in the part; if it is,
    // `delay` is how long it is up in the export (a delay of 0 or less stays
    // as it is: the frame is up for no time).
    bool take(const CheckedFrame& frame, std::int64_t& delay);

    // Milliseconds at the export's speed for `ms` of the animation, rounded.
    std::int64_t scaled(std::int64_t ms) const;

private:
    std::int64_t fromMs_;
    std::int64_t toMs_;  // below 0: the end
    int firstFrame_;
    int lastFrame_;
    std::int64_t numerator_;    // the speed's thousandths, reduced
    std::int64_t denominator_;  // and the thousand
    std::int64_t at_ = 0;       // on the animation's timeline, in this round
    std::int64_t exactMs_ = 0;  // of the part at the animation's own speed, all rounds
    std::int64_t givenMs_ = 0;  // scaled, given out so far
};

}  // namespace quibbet::exporting

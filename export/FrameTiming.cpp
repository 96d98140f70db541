/*
 * Cuts and rescales the playback by a running position, so take must see each frame in order, even
 * those outside the part, and restart must precede each further round.
 */
#include "FrameTiming.h"

#include <algorithm>
#include <limits>
#include <numeric>

namespace quibbet::exporting {

FrameTiming::FrameTiming(const ExportOptions& options)
    : fromMs_(options.fromMs),
      toMs_(options.toMs),
      firstFrame_(options.firstFrame),
      lastFrame_(options.lastFrame) {
    // At least 1, since scaled divides by it.
    const std::int64_t permille = std::max(options.speedPermille, 1);
    const std::int64_t common = std::gcd(permille, std::int64_t(1000));
    numerator_ = permille / common;
    denominator_ = 1000 / common;
}

// The running totals stay, so a later round makes up the rounding of the one before.
void FrameTiming::restart() { at_ = 0; }

std::int64_t FrameTiming::scaled(std::int64_t ms) const {
    // ms * denominator / numerator, to the nearest whole, without the product
    // that could overflow.
    const std::int64_t whole = ms / numerator_, rest = ms % numerator_;
    // At 1500 thousandths, 3/2, 100 ms gives 33 * 2 + 7 / 6 = 67.
    return whole * denominator_ + (2 * rest * denominator_ + numerator_) / (2 * numerator_);
}

bool FrameTiming::take(const CheckedFrame& frame, std::int64_t& delay) {
    const std::int64_t length = std::max<std::int32_t>(frame.delay, 0);
    const std::int64_t start = at_, end = at_ + length;
    at_ = end;
    std::int64_t shown = length;
    if (firstFrame_ > 0) {
        if (frame.index < firstFrame_ || frame.index > lastFrame_) return false;
    } else {
        const std::int64_t until = toMs_ < 0 ? std::numeric_limits<std::int64_t>::max() : toMs_;
        // A frame ending exactly at fromMs_ is out, one of no length there is in.
        const bool in =
            length == 0 ? start >= fromMs_ && start < until : end > fromMs_ && start < until;
        if (!in) return false;
        shown = std::min(end, until) - std::max(start, fromMs_);
    }
    if (length == 0) {
        delay = frame.delay;
        return true;
    }
    exactMs_ += shown;
    // Rounding the total, not the frame, gives three 100 ms frames at 3/2 67, 66 and 67.
    const std::int64_t due = scaled(exactMs_);
    delay = due - givenMs_;
    givenMs_ = due;
    return true;
}

}  // namespace quibbet::exporting

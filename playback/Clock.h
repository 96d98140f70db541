#pragma once

#include <chrono>

namespace quibbet {

// The playback's timeline runs on the monotonic clock: setting the wall clock
// does not move it.
using PlaybackClock = std::chrono::steady_clock;
using PlaybackTime = PlaybackClock::time_point;

// Blocks the calling thread until the monotonic clock reaches `deadline`; a
// deadline already passed returns at once. Sleeping to the deadline itself,
// rather than for the time left, keeps the time spent computing what is left
// out of the wait.
void sleepUntil(PlaybackTime deadline);

// Lets the kernel wake the calling thread from its sleeps as close to their
// deadlines as it can. By default it may add up to 50 microseconds to each
// sleep to wake several threads together.
void tightenTimerSlack();

}  // namespace quibbet

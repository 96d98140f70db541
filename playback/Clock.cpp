#include "Clock.h"

#include <thread>

#if defined(__linux__)
#include <errno.h>
#include <sys/prctl.h>
#include <time.h>
#endif

namespace quibbet {

void sleepUntil(PlaybackTime deadline) {
#if defined(__linux__)
    // steady_clock is CLOCK_MONOTONIC here, so its time points are that clock's.
    static_assert(PlaybackClock::is_steady);
    const auto since =
        std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch());
    if (since.count() <= 0) return;
    timespec at{};
    at.tv_sec = static_cast<time_t>(since.count() / 1'000'000'000);
    at.tv_nsec = static_cast<long>(since.count() % 1'000'000'000);
    // A signal handled during the sleep interrupts it; sleep on to the same deadline.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
#else
    std::this_thread::sleep_until(deadline);
#endif
}

void tightenTimerSlack() {
#if defined(__linux__)
    // One nanosecond is the smallest slack the kernel takes (0 means "the default").
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
}

}  // namespace quibbet

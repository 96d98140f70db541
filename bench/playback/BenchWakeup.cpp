// How late this machine wakes a thread that sleeps until a deadline: a
// relative sleep for the time left (std::this_thread::sleep_for) against an
// absolute one on the monotonic clock (clock_nanosleep with TIMER_ABSTIME), each
// with the thread's timer slack at its default and lowered to 1 ns. The
// variants take turns, so that the machine's load falls on all of them alike.
#include <sched.h>
#include <sys/prctl.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "Clock.h"

namespace {

using quibbet::PlaybackClock;
using quibbet::PlaybackTime;
using quibbet::bench::median;

constexpr auto kPeriod = std::chrono::microseconds(2000);
constexpr int kSamples = 400;

double microseconds(PlaybackClock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

double percentile95(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() * 95 / 100];
}

void sleepRelative(PlaybackTime deadline) {
    std::this_thread::sleep_for(deadline - PlaybackClock::now());
}

struct Variant {
    const char* name;
    void (*sleep)(PlaybackTime);
    unsigned long slack;  // 0: the thread's default
    std::vector<double> lateness;
};

}  // namespace

int main() {
    // A thread of the lowest priority spins on each processor the benchmark
    // may use, so that none sleeps while the sleeper waits: a virtual
    // processor that halted is woken when its host gets to it, which took
    // from 37 to 62 us from one run to the next on an otherwise idle one,
    // and that came into every variant alike, moving their ratio with it.
    std::atomic<bool> done{false};
    std::vector<std::thread> spinners;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        for (int i = 0; i < CPU_COUNT(&allowed); ++i) {
            spinners.emplace_back([&done] {
                sched_param lowest{};
                sched_setscheduler(0, SCHED_IDLE, &lowest);
                while (!done.load(std::memory_order_relaxed)) {
                }
            });
        }
    }
    const unsigned long defaultSlack = static_cast<unsigned long>(prctl(PR_GET_TIMERSLACK));
    std::vector<Variant> variants = {
        {"sleep_for, default slack", sleepRelative, defaultSlack, {}},
        {"clock_nanosleep TIMER_ABSTIME, default slack", quibbet::sleepUntil, defaultSlack, {}},
        {"sleep_for, slack 1 ns", sleepRelative, 1, {}},
        {"clock_nanosleep TIMER_ABSTIME, slack 1 ns", quibbet::sleepUntil, 1, {}},
    };
    for (int i = 0; i < kSamples; ++i) {
        for (Variant& v : variants) {
            prctl(PR_SET_TIMERSLACK, v.slack, 0UL, 0UL, 0UL);
            const PlaybackTime deadline = PlaybackClock::now() + kPeriod;
            v.sleep(deadline);
            v.lateness.push_back(microseconds(PlaybackClock::now() - deadline));
        }
    }
    prctl(PR_SET_TIMERSLACK, defaultSlack, 0UL, 0UL, 0UL);
    done = true;
    for (std::thread& spinner : spinners) spinner.join();
    std::printf("wake-up lateness after a %lld us sleep, %d samples each (default slack %lu ns):\n",
                static_cast<long long>(kPeriod.count()), kSamples, defaultSlack);
    for (const Variant& v : variants) {
        double sum = 0;
        for (double x : v.lateness) sum += x;
        std::printf("  %-46s mean %7.1f us, median %7.1f us, 95th percentile %7.1f us\n", v.name,
                    sum / double(v.lateness.size()), median(v.lateness), percentile95(v.lateness));
    }
    const double before = median(variants[0].lateness), after = median(variants[3].lateness);
    std::printf(
        "BENCH wakeup ratio %.2f (median lateness of clock_nanosleep to an absolute deadline with "
        "1 ns slack over sleep_for's with the default slack)\n",
        before > 0 ? after / before : 0.0);
    return 0;
}

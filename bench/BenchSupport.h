#pragma once

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace quibbet::bench {

// A small fixed-seed generator, so that every run measures the same text.
class Random {
public:
    std::uint32_t below(std::uint32_t n) {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return static_cast<std::uint32_t>(state_ % n);
    }

private:
    std::uint64_t state_ = 0x9e3779b97f4a7c15u;
};

inline double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Time this thread spent on the processor: a pass that is descheduled
// half-way, or that waits for the disk, would otherwise count the other
// programs' time, or the disk's, too.
inline double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Time every thread of this process spent on the processor: the work of
// a task that spreads over threads of its own, such as a video encoder, which
// a neighbour on one of the processors would otherwise slow by how it happens
// to fall on those threads.
inline double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// What interleaved() found: the median time of each side, and the median of
// the ratios of the subject's time over the baseline's within a round.
struct Interleaved {
    double subject = 0;
    double baseline = 0;
    double ratio = 0;
};

// Times `subject` and `baseline` (each returns its own time in seconds) in
// `rounds` rounds after one of each that warms the allocator, the caches and
// the file cache and is not counted. The order alternates from round to round
// and each ratio is taken between neighbours, so that a slower stretch of
// the machine falls on both sides of it alike, and the median drops the
// rounds that a neighbour disturbed.
inline Interleaved interleaved(int rounds, const std::function<double()>& subject,
                               const std::function<double()>& baseline) {
    subject();
    baseline();
    std::vector<double> subjects, baselines, ratios;
    for (int round = 0; round < rounds; ++round) {
        double s = 0, b = 0;
        if (round % 2 == 0) {
            s = subject();
            b = baseline();
        } else {
            b = baseline();
            s = subject();
        }
        subjects.push_back(s);
        baselines.push_back(b);
        if (b > 0) ratios.push_back(s / b);
    }
    return {median(subjects), median(baselines), median(ratios)};
}

// A field of /proc/self/status in KiB, such as "VmHWM:" (the peak resident
// memory); -1 when it cannot be read.
inline long statusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    const std::string name(field);
    for (std::string line; std::getline(status, line);) {
        if (line.compare(0, name.size(), name) == 0)
            return std::strtol(line.c_str() + name.size(), nullptr, 10);
    }
    return -1;
}

}  // namespace quibbet::bench

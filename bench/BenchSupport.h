#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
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

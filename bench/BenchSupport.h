#pragma once

#include <algorithm>
#include <cstdint>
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

}  // namespace quibbet::bench

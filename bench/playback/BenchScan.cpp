// Scans a generated animation with the scanner and compares its throughput
// with a plain memchr pass for "<" over the same bytes, then compares the
// scan time of a four times larger animation with that of the first.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "Scanner.h"

namespace {

using quibbet::bench::cpuSeconds;
using quibbet::bench::median;
using quibbet::bench::Random;

constexpr std::size_t kMiB = 1024 * 1024;
// A pass over 64 MiB takes a few milliseconds, in which one interrupt or a
// neighbour's burst of memory traffic shows: many passes.
constexpr int kThroughputRounds = 51;
constexpr int kLinearityRounds = 21;

// Frames of about ten lines of sixty characters, each closed by a marker with
// a delay of two to four digits and a line break.
std::string makeAnimation(std::size_t size) {
    static const char art[] = " .:-=+*#%@()[]{}/\\|_o0O^~'\"`,;!?abcdefxyzXYZ ";
    Random random;
    std::string text;
    text.reserve(size + 1024);
    while (text.size() < size) {
        for (int line = 0; line < 10; ++line) {
            const std::uint32_t width = 50 + random.below(21);
            for (std::uint32_t i = 0; i < width; ++i) text += art[random.below(sizeof art - 1)];
            text += "\r\n";
        }
        const std::uint32_t digits = 2 + random.below(3);
        std::uint32_t delay = 1 + random.below(9);
        for (std::uint32_t i = 1; i < digits; ++i) delay = delay * 10 + random.below(10);
        text += "<" + std::to_string(delay) + ">\r\n";
    }
    return text;
}

std::uint64_t sink = 0;

// The player's loop without the window: test, then take a step.
double timeScan(const std::string& text) {
    quibbet::Scanner scanner(text);  // the copy Play makes is not timed
    const double start = cpuSeconds();
    std::uint64_t sum = 0;
    while (scanner.hasMarker()) {
        const quibbet::Step step = scanner.next();
        if (step.kind != quibbet::Step::Kind::Frame) break;
        sum += step.frame.size() + static_cast<std::uint32_t>(step.delay);
    }
    const double elapsed = cpuSeconds() - start;
    sink += sum;
    return elapsed;
}

double timeMemchr(const std::string& text) {
    const double start = cpuSeconds();
    const char* p = text.data();
    const char* const end = p + text.size();
    std::uint64_t count = 0;
    while ((p = static_cast<const char*>(std::memchr(p, '<', static_cast<std::size_t>(end - p))))) {
        ++count;
        ++p;
    }
    const double elapsed = cpuSeconds() - start;
    sink += count;
    return elapsed;
}

}  // namespace

int main() {
    const std::string small = makeAnimation(64 * kMiB);
    std::string large;
    large.reserve(small.size() * 4);
    for (int i = 0; i < 4; ++i) large += small;

    // Alternating passes, each ratio taken between neighbours so that both
    // sides of it saw the same load, and the median of those ratios.
    std::vector<double> scan, scanMemchr, throughputRatio;
    timeScan(small);
    timeMemchr(small);
    for (int i = 0; i < kThroughputRounds; ++i) {
        scan.push_back(timeScan(small));
        scanMemchr.push_back(timeMemchr(small));
        throughputRatio.push_back(scanMemchr.back() / scan.back());
    }
    std::vector<double> scanSmall, scanLarge, linearity;
    timeScan(large);
    for (int i = 0; i < kLinearityRounds; ++i) {
        scanSmall.push_back(timeScan(small));
        scanLarge.push_back(timeScan(large));
        linearity.push_back(scanLarge.back() / scanSmall.back());
    }

    const double mb = static_cast<double>(small.size()) / 1e6;
    std::printf(
        "scanner %.0f MB/s, memchr %.0f MB/s over %.1f MB (median of %d, thread CPU time)\n",
        mb / median(scan), mb / median(scanMemchr), mb, kThroughputRounds);
    std::printf("scan of %.1f MB %.1f ms, of %.1f MB %.1f ms (median of %d)\n", mb,
                median(scanSmall) * 1e3, mb * 4, median(scanLarge) * 1e3, kLinearityRounds);
    std::printf("(checksum %llu)\n", static_cast<unsigned long long>(sink));
    std::printf("BENCH scan-linearity ratio %.2f (256 MiB scan time over 64 MiB scan time)\n",
                median(linearity));
    std::printf("BENCH scan ratio %.2f (scanner throughput over memchr throughput)\n",
                median(throughputRatio));
    return 0;
}

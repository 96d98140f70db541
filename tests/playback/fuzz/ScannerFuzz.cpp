// Feeds arbitrary bytes to the scanner and the slow reference and stops at the
// first disagreement. Built and run by tests/fuzz.sh.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ScannerComparison.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    // The order of the loop test and the steps comes from the bytes as well.
    std::uint32_t pattern = 2166136261u;
    for (const char c : text) pattern = (pattern ^ static_cast<unsigned char>(c)) * 16777619u;

    const std::string difference = quibbet::firstDifference(text, pattern);
    if (!difference.empty()) {
        std::fprintf(stderr, "text \"%s\"\n%s\n", quibbet::escaped(text).c_str(),
                     difference.c_str());
        std::abort();
    }
    return 0;
}

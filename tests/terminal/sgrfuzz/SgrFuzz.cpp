// Any bytes as a frame: its runs hold every byte but those of the SGR
// sequences, found here by a plainer search; no run is empty and no two in a
// row share a pen; SGR 0 gives the default pen; and the runs written again
// as the shortest SGR between their pens read back as the same runs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Pen.h"

using quibbet::appendSgrChange;
using quibbet::Pen;
using quibbet::styledRuns;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

std::string withoutSgr(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text.compare(i, 2, "\x1b[") == 0) {
            const std::size_t end = text.find_first_not_of("0123456789;:", i + 2);
            if (end != std::string_view::npos && text[end] == 'm') {
                i = end + 1;
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view frame(reinterpret_cast<const char*>(data), size);
    const auto runs = styledRuns(frame);

    std::string text;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        check(!runs[i].text.empty());
        if (i > 0) check(runs[i].pen != runs[i - 1].pen);
        text += runs[i].text;
    }
    check(text == withoutSgr(frame));

    const auto ended = styledRuns(std::string(frame) + "\x1b[0mZ");
    check(!ended.empty() && ended.back().pen.isDefault() && ended.back().text.back() == 'Z');

    // Without escapes of their own, the runs' text cannot join an SGR.
    std::string again;
    Pen pen;
    for (const auto& run : runs) {
        appendSgrChange(pen, run.pen, again);
        pen = run.pen;
        for (char c : run.text) again += c == '\x1b' ? '?' : c;
    }
    const auto read = styledRuns(again);
    check(read.size() == runs.size());
    for (std::size_t i = 0; i < read.size() && i < runs.size(); ++i) {
        check(read[i].pen == runs[i].pen);
    }
    return 0;
}

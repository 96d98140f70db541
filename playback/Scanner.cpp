/*
 * Cuts an animation text into steps: each call of next() finds the next "<", reads the delay up to
 * the following ">" and hands out the text in front as a frame. Progress is one offset, which
 * moves only once a whole marker has been accepted, so a halt or a bad delay leaves the scan where
 * it was. The search for "<" is remembered under that offset and shared by hasMarker() and next().
 */
#include "Scanner.h"

#include <algorithm>
#include <cstring>

namespace quibbet {
namespace {

constexpr std::size_t npos = std::string_view::npos;

std::size_t findByte(std::string_view s, std::size_t from, char c) {
    // After a marker that ends the text, `from` equals the size; the test also keeps the unsigned
    // subtraction below from wrapping.
    if (from >= s.size()) return npos;
    const void* hit = std::memchr(s.data() + from, c, s.size() - from);
    return hit ? static_cast<const char*>(hit) - s.data() : npos;
}

// A character of code 32 or below: trimmed off a delay text, and not worth a
// word when it is all that follows the last marker.
bool isBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

ConversionError::ConversionError(std::string_view delayText, std::size_t marker)
    : Error("'" + std::string(delayText) + "' is not a valid integer value"), marker_(marker) {}

std::string_view trimDelayText(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isBlank(text[begin])) ++begin;
    while (end > begin && isBlank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

bool parseDelay(std::string_view text, std::int32_t& value) {
    // Doubles as a flag: 0 means decimal, otherwise it is the index of the first hex digit.
    std::size_t hexStart = 0;
    if (!text.empty() && (text[0] == '$' || text[0] == 'x' || text[0] == 'X')) {
        hexStart = 1;
    } else if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        hexStart = 2;
    }

    if (hexStart != 0) {
        // A prefix with no digits after it, such as "$" or "0x", spells no number.
        if (hexStart == text.size()) return false;
        std::uint64_t bits = 0;
        for (std::size_t i = hexStart; i < text.size(); ++i) {
            const int d = hexDigit(text[i]);
            if (d < 0) return false;
            bits = bits * 16 + static_cast<std::uint64_t>(d);
            // Tested after each digit, so `bits` stays below 2^36 and cannot overflow however long
            // the text is.
            if (bits > 0xFFFFFFFFu) return false;
        }
        // The bit pattern is kept: "$FFFFFFFF" gives -1.
        value = static_cast<std::int32_t>(static_cast<std::uint32_t>(bits));
        return true;
    }

    std::size_t i = 0;
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        i = 1;
    }
    if (i == text.size()) return false;
    // The negative side reaches one further: "-2147483648" passes, "2147483648" does not.
    const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
    std::int64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        magnitude = magnitude * 10 + (text[i] - '0');
        if (magnitude > limit) return false;
    }
    value = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
    return true;
}

void Scanner::locate() const {
    // `locatedAt_` starts as npos, which no offset equals, so the first call searches. A search
    // that found nothing is remembered too.
    if (locatedAt_ == pos_) return;
    lt_ = findByte(text_, pos_, '<');
    locatedAt_ = pos_;
}

bool Scanner::hasMarker() const {
    locate();
    return lt_ != npos;
}

Step Scanner::next() {
    locate();
    Step step;
    if (lt_ == npos) {
        const std::string_view rest = remaining();
        const auto shown = std::find_if_not(rest.begin(), rest.end(), isBlank);
        if (shown != rest.end())
            step.unshown = pos_ + static_cast<std::size_t>(shown - rest.begin());
        return step;
    }
    step.marker = lt_;

    // The first ">" of the remaining text: past the "<" it closes the marker,
    // before it (or missing) it halts the scan. Either way the search stops
    // within the bytes this step consumes, or the step is the last.
    const std::string_view text(text_);
    // "a>b<5>" halts with stop 1, the early ">"; "a<5" halts with stop 1, its "<".
    const std::size_t gt = findByte(text, pos_, '>');
    if (gt == npos || gt < lt_) {
        step.kind = Step::Kind::Halt;
        step.stop = gt == npos ? lt_ : gt;
        return step;
    }

    const std::string_view delayText = trimDelayText(text.substr(lt_ + 1, gt - lt_ - 1));
    std::int32_t delay = 0;
    // An empty delay, as in "a<>", counts as 0.
    if (!delayText.empty() && !parseDelay(delayText, delay)) throw ConversionError(delayText, lt_);

    // Only whole CR LF pairs at the front go; a lone LF stays.
    std::string_view frame = text.substr(pos_, lt_ - pos_);
    while (frame.size() >= 2 && frame[0] == '\r' && frame[1] == '\n') frame.remove_prefix(2);

    // Moving the offset also makes the remembered "<" stale.
    pos_ = gt + 1;
    step.kind = Step::Kind::Frame;
    step.frame = frame;
    step.delay = delay;
    return step;
}

}  // namespace quibbet

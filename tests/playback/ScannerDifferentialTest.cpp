/*
 * Runs up to 40000 generated texts through firstDifference() and expects no disagreement.
 * TextMaker draws texts, lengths and call patterns from a single generator with a fixed seed, so
 * one build repeats the same run, while an added or removed draw changes everything that follows
 * it. Each text is then scanned once more by the scanner alone to count the results reached, and
 * minimum counts fail the test if the generator drifts towards dull texts.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "Scanner.h"
#include "ScannerComparison.h"

namespace quibbet {
namespace {

// Random texts made of the few bytes the scanner cares about, with numbers at
// the edges of the integer rules and runs of filler long enough to cross the
// 16- and 32-byte blocks of a vectorised search.
class TextMaker {
public:
    explicit TextMaker(std::uint32_t seed) : rng_(seed) {}

    // The length is drawn first, then one of three styles with equal odds. It is a lower limit on
    // the size of the text, because the makers append whole pieces until they reach it.
    std::string make() {
        const std::size_t length = pickLength();
        switch (below(3)) {
            case 0:
                return soup(length, kAlphabet);
            case 1:
                return soup(length, kSparse);
            default:
                return animation(length);
        }
    }

    // The generator yields 32-bit values, possibly in a wider type, so the cast loses nothing.
    std::uint32_t pattern() { return static_cast<std::uint32_t>(rng_()); }

private:
    static constexpr std::string_view kAlphabet = "<>\r\n 0123456789$xX+-aA";
    // Mostly filler: markers are rare, so frames and delay texts grow long.
    static constexpr std::string_view kSparse =
        "aaaaaaaaaaaaaaaaaaaaaaaaAAAAAAAA     \r\n0123456789<>";

    // Uniform over 0 to n - 1, both included. n must be at least 1, because n - 1 wraps round for
    // zero.
    std::size_t below(std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_);
    }

    // 60 in 100 lengths are 0 to 32, 35 are 33 to 192 and the last 5 are 193 to 992, so short
    // texts dominate but long searches still occur.
    std::size_t pickLength() {
        const std::size_t r = below(100);
        if (r < 60) return below(33);
        if (r < 95) return 33 + below(160);
        return 193 + below(800);
    }

    // Of 100 draws, 4 give an odd byte, 6 a CR LF pair, 3 a delay word and 87 a single character
    // of the alphabet. A pair added at 9 bytes of a wanted 10 makes the text 11 long.
    std::string soup(std::size_t length, std::string_view alphabet) {
        std::string text;
        while (text.size() < length) {
            const std::size_t r = below(100);
            if (r < 4)
                text += oddByte();
            else if (r < 10)
                text += "\r\n";
            else if (r < 13)
                text += delayWord();
            else
                text += alphabet[below(alphabet.size())];
        }
        return text;
    }

    // Frames with well-formed or nearly well-formed markers, so that a text
    // runs through many steps before it ends, halts or fails.
    std::string animation(std::size_t length) {
        std::string text;
        while (text.size() < length) {
            // Zero to three pairs in front of the frame, for the rule that drops leading CR LF
            // pairs.
            for (std::size_t n = below(4); n > 0; --n) text += "\r\n";
            // One frame in three has up to 39 pieces, the others up to 5; zero gives an empty
            // frame.
            const std::size_t frameLength = below(3) == 0 ? below(40) : below(6);
            for (std::size_t i = 0; i < frameLength; ++i) {
                if (below(10) == 0)
                    text += "\r\n";
                else
                    text += "a A-x0"[below(6)];
            }
            text += '<';
            const std::size_t r = below(100);
            // 60 in 100 markers hold a plain number below 5000, 28 a delay word, 6 just padding
            // and 6 a soup that may itself contain '<' or '>'.
            if (r < 60) {
                text += padding() + std::to_string(below(5000)) + padding();
            } else if (r < 88) {
                text += padding() + delayWord() + padding();
            } else if (r < 94) {
                text += padding();
            } else {
                text += soup(below(8), kAlphabet);
            }
            // One marker in 100 stays open. A later '>' then closes it with the next frame's text
            // inside the delay, and without one the scan halts.
            if (below(100) != 0) text += '>';
        }
        return text;
    }

    std::string padding() {
        std::string pad;
        // The count is drawn once, when the loop starts: two calls in three add nothing, the rest
        // 0 to 3 bytes that are trimmed at the ends of a delay text.
        for (std::size_t n = below(3) == 0 ? below(4) : 0; n > 0; --n)
            pad += " \t\r\n\x01\x1f"[below(6)];
        return pad;
    }

    char oddByte() {
        static const std::array<char, 9> bytes = {'\t', '\0',   '\x01', '\x1f', ' ',
                                                  '!',  '\x7f', '\x80', '\xff'};
        return bytes[below(bytes.size())];
    }

    // One call in three builds a number from random digits, the others pick from the table. The
    // array size must match the number of words, as missing entries would be null pointers, which
    // cannot be turned into strings.
    std::string delayWord() {
        static const std::array<const char*, 28> words = {"0",           "7",
                                                          "100",         "2500",
                                                          "-5",          "+10",
                                                          "007",         "-0",
                                                          "2147483647",  "2147483648",
                                                          "-2147483648", "-2147483649",
                                                          "4294967295",  "00000000002147483647",
                                                          "$FA",         "0xfa",
                                                          "XfA",         "x",
                                                          "$",           "0x",
                                                          "$7FFFFFFF",   "$80000000",
                                                          "0XFFFFFFFF",  "$100000000",
                                                          "$0000000001", "-$5",
                                                          "1 0",         "10ms"};
        if (below(3) == 0) {
            std::string digits;
            // With 1 to 12 digits, both decimal and hexadecimal numbers can pass 32 bits. Each
            // digit chooses afresh between the ten decimal digits and all 17 characters.
            for (std::size_t n = 1 + below(12); n > 0; --n)
                digits += "0123456789abcdefF"[below(below(2) == 0 ? 10 : 17)];
            const std::array<const char*, 7> prefixes = {"", "", "-", "+", "$", "0x", "X"};
            return prefixes[below(prefixes.size())] + digits;
        }
        return words[below(words.size())];
    }

    std::mt19937 rng_;
};

TEST(ScannerDifferential, AgreesWithTheReferenceOnRandomTexts) {
    TextMaker maker(20261215);
    int frames = 0, ends = 0, halts = 0, errors = 0;
    int failures = 0;
    for (int i = 0; i < 40000 && failures < 5; ++i) {
        const std::string text = maker.make();
        const std::string difference = firstDifference(text, maker.pattern());
        if (!difference.empty()) {
            ADD_FAILURE() << "text \"" << escaped(text) << "\"\n" << difference;
            ++failures;
        }
        // They agree, so the fast scanner can count what the text reached.
        Scanner count(text);
        // A text adds any number of frames but just one end, halt or error, which leaves the loop.
        for (;;) {
            Step step;
            try {
                step = count.next();
            } catch (const ConversionError&) {
                ++errors;
                break;
            }
            if (step.kind == Step::Kind::End) ++ends;
            if (step.kind == Step::Kind::Halt) ++halts;
            if (step.kind != Step::Kind::Frame) break;
            ++frames;
        }
    }
    // The texts must reach every kind of result, or the comparison proves little.
    EXPECT_GT(frames, 20000);
    // The three final kinds share at most 40000 texts, so each must exceed one in twenty. When
    // five failures stop the outer loop early, these checks can fail as a consequence.
    EXPECT_GT(ends, 2000);
    EXPECT_GT(halts, 2000);
    EXPECT_GT(errors, 2000);
}

}  // namespace
}  // namespace quibbet

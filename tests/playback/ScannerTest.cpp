/*
 * Pins the scanner's behaviour with tables of short texts and their expected results. trace()
 * calls next() until something other than a frame comes and packs the run into one string, so a
 * single comparison checks frames, delays and offsets together. DelayTable puts its texts between
 * "A<" and ">" to test the number rules, and also checks that a failed scan keeps its place. The
 * last two tests look at the scanner's position between steps and at markers on many alignments.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Scanner.h"

namespace quibbet {
namespace {

// Scans a whole text and writes every step with the offsets it gives:
// F[frame]delay@marker, END or END@unshown, HALT@stop/marker, and
// ERR[message]@marker. CR and LF are written as \r and \n.
std::string trace(const std::string& text) {
    // Just CR and LF are replaced; other bytes pass through raw, so expected strings hold them raw
    // as well.
    auto escape = [](std::string_view s) {
        std::string out;
        for (char c : s) {
            if (c == '\r')
                out += "\\r";
            else if (c == '\n')
                out += "\\n";
            else
                out += c;
        }
        return out;
    };
    Scanner scanner(text);
    std::string out;
    for (;;) {
        Step step;
        try {
            step = scanner.next();
        } catch (const ConversionError& e) {
            // marker() counts from the start of the whole text: in "A<1>B<x>" the failing '<' is
            // at 5, although the scan of that frame began at 4.
            return out + "ERR[" + e.what() + "]@" + std::to_string(e.marker());
        }
        const std::string marker = std::to_string(step.marker);
        switch (step.kind) {
            case Step::Kind::End:
                // npos means that nothing but blanks was left. Otherwise the offset is that of the
                // first byte that is not blank: "A<1>  \r\n tail" gives 9, past the two spaces,
                // the pair and another space.
                if (step.unshown == std::string_view::npos) return out + "END";
                return out + "END@" + std::to_string(step.unshown);
            case Step::Kind::Halt:
                // stop is the byte that prevents the frame and marker the '<'. In "A<1>x>y<2>"
                // these are the '>' at 5 and the '<' at 7; for an unclosed marker both are the
                // '<'.
                return out + "HALT@" + std::to_string(step.stop) + "/" + marker;
            case Step::Kind::Frame:
                out += "F[" + escape(step.frame) + "]" + std::to_string(step.delay) + "@" + marker +
                       " ";
                break;
        }
    }
}

struct ScanCase {
    // Becomes part of the test's name, so it must be unique in its table and hold just letters,
    // digits or underscores.
    const char* name;
    std::string text;
    std::string expected;
    // GoogleTest finds this by argument-dependent lookup and prints the name in place of the raw
    // members.
    friend void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }
};

class ScanTable : public testing::TestWithParam<ScanCase> {};

TEST_P(ScanTable, GivesSteps) { EXPECT_EQ(trace(GetParam().text), GetParam().expected); }

// Offsets are bytes from the start of the text, dropped pairs included: in "A<100>\r\nB<100>\r\n"
// the second '<' is at 9. Pairs are dropped from the very front of a frame, so a space, a lone LF
// or an extra CR before one keeps it, and a pair just before the marker stays in the frame.
INSTANTIATE_TEST_SUITE_P(
    Format, ScanTable,
    testing::Values(
        ScanCase{"Empty", "", "END"}, ScanCase{"NoMarker", "just text\r\n>", "END@0"},
        ScanCase{"GreaterThanWithoutLessThanIsEnd", "a>b", "END@0"},
        ScanCase{"OneFrame", "Hello<500>", "F[Hello]500@5 END"},
        ScanCase{"LeadingCrLfDropped", "A<100>\r\nB<100>\r\n", "F[A]100@1 F[B]100@9 END"},
        ScanCase{"BreakBeforeMarkerKept", "A\r\n<100>", "F[A\\r\\n]100@3 END"},
        ScanCase{"SeveralLeadingPairsDropped", "\r\n\r\nA<1>", "F[A]1@5 END"},
        ScanCase{"SpaceStopsRemoval", " \r\nA<1>", "F[ \\r\\nA]1@4 END"},
        ScanCase{"LoneLfNotRemoved", "\n\r\nA<1>", "F[\\n\\r\\nA]1@4 END"},
        ScanCase{"LfCrNotAPair", "\r\r\nA<1>", "F[\\r\\r\\nA]1@4 END"},
        ScanCase{"OnlyBreakGivesEmptyFrame", "\r\n<1>", "F[]1@2 END"},
        ScanCase{"TwoEmptyFrames", "<50><50>", "F[]50@0 F[]50@4 END"},
        ScanCase{"GreaterThanFirstHalts", "A>B<100>", "HALT@1/3"},
        ScanCase{"UnclosedHalts", "A<100", "HALT@1/1"},
        ScanCase{"HaltAfterFrame", "A<100>B<", "F[A]100@1 HALT@7/7"},
        ScanCase{"GreaterThanAfterFrameHalts", "A<1>x>y<2>", "F[A]1@1 HALT@5/7"},
        ScanCase{"TailNeverShown", "A<100>tail", "F[A]100@1 END@6"},
        ScanCase{"TailAfterBlanksNeverShown", "A<1>  \r\n tail", "F[A]1@1 END@9"},
        ScanCase{"BlankTailIsNothingUnshown", "A<1> \t\r\n\x01", "F[A]1@1 END"},
        ScanCase{"InnerLessThanIsDelayText", "A<1<2>", "ERR['1<2' is not a valid integer value]@1"},
        ScanCase{"ErrorAfterGoodFrame", "A<1>B<x>",
                 "F[A]1@1 ERR['x' is not a valid integer value]@5"},
        ScanCase{"UnitsRejected", "A<10 ms>", "ERR['10 ms' is not a valid integer value]@1"},
        ScanCase{"NonAsciiBytesKept", "\xc3\xa9\xff<1>", "F[\xc3\xa9\xff]1@3 END"}),
    [](const auto& info) { return info.param.name; });

struct DelayCase {
    const char* name;
    // A std::string rather than a C string, so that a row can contain a NUL.
    std::string text;  // between "<" and ">"
    // When false, next() must throw and value is not looked at.
    bool valid;
    std::int32_t value;
    friend void PrintTo(const DelayCase& c, std::ostream* os) { *os << c.name; }
};

class DelayTable : public testing::TestWithParam<DelayCase> {};

TEST_P(DelayTable, ParsesOrFails) {
    const DelayCase& c = GetParam();
    // The text must not contain '>', which would close the marker early.
    Scanner scanner("A<" + c.text + ">");
    if (c.valid) {
        const Step step = scanner.next();
        // Fatal, because the delay of a step that is not a frame says nothing about the number
        // rules.
        ASSERT_EQ(step.kind, Step::Kind::Frame);
        EXPECT_EQ(step.delay, c.value);
        return;
    }
    // Copied before the call, to be compared with what remains after the exception.
    const std::string before(scanner.remaining());
    try {
        scanner.next();
        FAIL() << "no conversion error";
    } catch (const ConversionError& e) {
        // The message quotes the text after trimming. It is compared with its length, so the NUL
        // in "1\0002" takes part.
        EXPECT_EQ(e.message(),
                  "'" + std::string(trimDelayText(c.text)) + "' is not a valid integer value");
    }
    EXPECT_EQ(scanner.remaining(), before) << "a failed scan must leave the text alone";
}

// Decimal values must fit a signed 32-bit integer, while hexadecimal ones may use all 32 bits and
// are read as two's complement: 2147483648 fails, $80000000 is the minimum, $FFFFFFFF is -1 and
// $100000000 fails. Blank text counts as 0. Some literals are split because a hex escape swallows
// every hex digit after it, as "\xa0250" would.
INSTANTIATE_TEST_SUITE_P(
    Integers, DelayTable,
    testing::Values(
        DelayCase{"Empty", "", true, 0}, DelayCase{"Blank", "   ", true, 0},
        DelayCase{"ControlCharsOnly", "\t\r\n\x01\x1f", true, 0},
        DelayCase{"Trimmed", " 250 ", true, 250},
        DelayCase{"TrimmedControls", "\x01\t250\x1f\r\n", true, 250},
        DelayCase{"ByteAbove127NotTrimmed",
                  "\xa0"
                  "250",
                  false, 0},
        DelayCase{"DelNotTrimmed", "250\x7f", false, 0},
        DelayCase{"InnerNulKeptInMessage",
                  std::string("1\0"
                              "2",
                              3),
                  false, 0},
        DelayCase{"Plus", "+10", true, 10}, DelayCase{"LeadingZeros", "010", true, 10},
        DelayCase{"Zero", "0", true, 0}, DelayCase{"MinusZero", "-0", true, 0},
        DelayCase{"Max", "2147483647", true, 2147483647},
        DelayCase{"Min", "-2147483648", true, -2147483647 - 1},
        DelayCase{"AboveMax", "2147483648", false, 0},
        DelayCase{"BelowMin", "-2147483649", false, 0},
        DelayCase{"ManyLeadingZerosInRange", "0000000000000000000042", true, 42},
        DelayCase{"HugeDecimal", "99999999999999999999999", false, 0},
        DelayCase{"SignOnly", "-", false, 0}, DelayCase{"DoubleSign", "--1", false, 0},
        DelayCase{"InnerSpace", "1 0", false, 0}, DelayCase{"Fraction", "1.5", false, 0},
        DelayCase{"Exponent", "1e3", false, 0}, DelayCase{"DollarHex", "$FA", true, 250},
        DelayCase{"LowerX", "xfa", true, 250}, DelayCase{"UpperX", "XFa", true, 250},
        DelayCase{"ZeroX", "0xfa", true, 250}, DelayCase{"ZeroUpperX", "0XFA", true, 250},
        DelayCase{"HexMaxPositive", "$7FFFFFFF", true, 2147483647},
        DelayCase{"HexTwosComplement", "$80000000", true, -2147483647 - 1},
        DelayCase{"HexAllOnes", "$FFFFFFFF", true, -1},
        DelayCase{"HexLeadingZeros", "$000000000FF", true, 255},
        DelayCase{"HexTooBig", "$100000000", false, 0}, DelayCase{"HexPrefixOnly", "$", false, 0},
        DelayCase{"ZeroXOnly", "0x", false, 0}, DelayCase{"SignedHex", "-$5", false, 0},
        DelayCase{"PlusHex", "+0x5", false, 0}, DelayCase{"BadHexDigit", "$FG", false, 0},
        DelayCase{"DoublePrefix", "0x$5", false, 0},
        DelayCase{"HexDigitsWithoutPrefix", "FA", false, 0}),
    [](const auto& info) { return info.param.name; });

TEST(Scanner, FrameViewsStayValidAndRemainingAdvances) {
    Scanner scanner("one<1>\r\ntwo<2>rest");
    const Step first = scanner.next();
    const Step second = scanner.next();
    // Checked after the second next(), so the first frame's view must outlive a later step.
    EXPECT_EQ(first.frame, "one");
    EXPECT_EQ(second.frame, "two");
    EXPECT_EQ(scanner.remaining(), "rest");
    // The second '>' is at 13, counting the dropped CR LF pair, so scanning goes on at 14.
    EXPECT_EQ(scanner.offset(), 14u);
    EXPECT_FALSE(scanner.hasMarker());
}

TEST(Scanner, LongTextsCrossTheVectorisedSearch) {
    // Markers at every offset around the 16-byte blocks of the search.
    for (std::size_t pad = 0; pad < 40; ++pad) {
        const std::string frame(pad, 'x');
        // The first '<' is at pad, the stray '>' at 2 * pad + 3 and the last '<' at 3 * pad + 4.
        // For pad 16 these are 16, 35 and 52, so the searches start and end at different places
        // within a block.
        EXPECT_EQ(trace(frame + "<7>" + frame + ">" + frame + "<1>"),
                  "F[" + frame + "]7@" + std::to_string(pad) + " HALT@" +
                      std::to_string(2 * pad + 3) + "/" + std::to_string(3 * pad + 4))
            << pad;
        // Without any '<' a '>' does not halt, wherever it falls.
        EXPECT_EQ(trace(frame + ">" + frame), "END@0") << pad;
    }
}

}  // namespace
}  // namespace quibbet

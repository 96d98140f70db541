#include "Scanner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quibbet {
namespace {

// Scans a whole text and writes every step as one line: F[frame]delay, END,
// HALT or ERR[message]. CR and LF are written as \r and \n.
std::string trace(const std::string& text) {
    auto escape = [](std::string_view s) {
        std::string out;
        for (char c : s) {
            if (c == '\r') out += "\\r";
            else if (c == '\n') out += "\\n";
            else out += c;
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
            return out + "ERR[" + e.what() + "]";
        }
        if (step.kind == Step::Kind::End) return out + "END";
        if (step.kind == Step::Kind::Halt) return out + "HALT";
        out += "F[" + escape(step.frame) + "]" + std::to_string(step.delay) + " ";
    }
}

struct ScanCase {
    const char* name;
    std::string text;
    std::string expected;
    friend void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }
};

class ScanTable : public testing::TestWithParam<ScanCase> {};

TEST_P(ScanTable, GivesSteps) { EXPECT_EQ(trace(GetParam().text), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Format, ScanTable,
    testing::Values(
        ScanCase{"Empty", "", "END"},
        ScanCase{"NoMarker", "just text\r\n>", "END"},
        ScanCase{"GreaterThanWithoutLessThanIsEnd", "a>b", "END"},
        ScanCase{"OneFrame", "Hello<500>", "F[Hello]500 END"},
        ScanCase{"LeadingCrLfDropped", "A<100>\r\nB<100>\r\n", "F[A]100 F[B]100 END"},
        ScanCase{"BreakBeforeMarkerKept", "A\r\n<100>", "F[A\\r\\n]100 END"},
        ScanCase{"SeveralLeadingPairsDropped", "\r\n\r\nA<1>", "F[A]1 END"},
        ScanCase{"SpaceStopsRemoval", " \r\nA<1>", "F[ \\r\\nA]1 END"},
        ScanCase{"LoneLfNotRemoved", "\n\r\nA<1>", "F[\\n\\r\\nA]1 END"},
        ScanCase{"LfCrNotAPair", "\r\r\nA<1>", "F[\\r\\r\\nA]1 END"},
        ScanCase{"OnlyBreakGivesEmptyFrame", "\r\n<1>", "F[]1 END"},
        ScanCase{"TwoEmptyFrames", "<50><50>", "F[]50 F[]50 END"},
        ScanCase{"GreaterThanFirstHalts", "A>B<100>", "HALT"},
        ScanCase{"UnclosedHalts", "A<100", "HALT"},
        ScanCase{"HaltAfterFrame", "A<100>B<", "F[A]100 HALT"},
        ScanCase{"TailNeverShown", "A<100>tail", "F[A]100 END"},
        ScanCase{"InnerLessThanIsDelayText", "A<1<2>", "ERR['1<2' is not a valid integer value]"},
        ScanCase{"ErrorAfterGoodFrame", "A<1>B<x>", "F[A]1 ERR['x' is not a valid integer value]"},
        ScanCase{"UnitsRejected", "A<10 ms>", "ERR['10 ms' is not a valid integer value]"},
        ScanCase{"NonAsciiBytesKept", "\xc3\xa9\xff<1>", "F[\xc3\xa9\xff]1 END"}),
    [](const auto& info) { return info.param.name; });

struct DelayCase {
    const char* name;
    std::string text;  // between "<" and ">"
    bool valid;
    std::int32_t value;
    friend void PrintTo(const DelayCase& c, std::ostream* os) { *os << c.name; }
};

class DelayTable : public testing::TestWithParam<DelayCase> {};

TEST_P(DelayTable, ParsesOrFails) {
    const DelayCase& c = GetParam();
    Scanner scanner("A<" + c.text + ">");
    if (c.valid) {
        const Step step = scanner.next();
        ASSERT_EQ(step.kind, Step::Kind::Frame);
        EXPECT_EQ(step.delay, c.value);
        return;
    }
    const std::string before(scanner.remaining());
    try {
        scanner.next();
        FAIL() << "no conversion error";
    } catch (const ConversionError& e) {
        EXPECT_EQ(e.message(),
                  "'" + std::string(trimDelayText(c.text)) + "' is not a valid integer value");
    }
    EXPECT_EQ(scanner.remaining(), before) << "a failed scan must leave the text alone";
}

INSTANTIATE_TEST_SUITE_P(
    Integers, DelayTable,
    testing::Values(
        DelayCase{"Empty", "", true, 0},
        DelayCase{"Blank", "   ", true, 0},
        DelayCase{"ControlCharsOnly", "\t\r\n\x01\x1f", true, 0},
        DelayCase{"Trimmed", " 250 ", true, 250},
        DelayCase{"TrimmedControls", "\x01\t250\x1f\r\n", true, 250},
        DelayCase{"ByteAbove127NotTrimmed", "\xa0" "250", false, 0},
        DelayCase{"DelNotTrimmed", "250\x7f", false, 0},
        DelayCase{"InnerNulKeptInMessage", std::string("1\0" "2", 3), false, 0},
        DelayCase{"Plus", "+10", true, 10},
        DelayCase{"LeadingZeros", "010", true, 10},
        DelayCase{"Zero", "0", true, 0},
        DelayCase{"MinusZero", "-0", true, 0},
        DelayCase{"Max", "2147483647", true, 2147483647},
        DelayCase{"Min", "-2147483648", true, -2147483647 - 1},
        DelayCase{"AboveMax", "2147483648", false, 0},
        DelayCase{"BelowMin", "-2147483649", false, 0},
        DelayCase{"ManyLeadingZerosInRange", "0000000000000000000042", true, 42},
        DelayCase{"HugeDecimal", "99999999999999999999999", false, 0},
        DelayCase{"SignOnly", "-", false, 0},
        DelayCase{"DoubleSign", "--1", false, 0},
        DelayCase{"InnerSpace", "1 0", false, 0},
        DelayCase{"Fraction", "1.5", false, 0},
        DelayCase{"Exponent", "1e3", false, 0},
        DelayCase{"DollarHex", "$FA", true, 250},
        DelayCase{"LowerX", "xfa", true, 250},
        DelayCase{"UpperX", "XFa", true, 250},
        DelayCase{"ZeroX", "0xfa", true, 250},
        DelayCase{"ZeroUpperX", "0XFA", true, 250},
        DelayCase{"HexMaxPositive", "$7FFFFFFF", true, 2147483647},
        DelayCase{"HexTwosComplement", "$80000000", true, -2147483647 - 1},
        DelayCase{"HexAllOnes", "$FFFFFFFF", true, -1},
        DelayCase{"HexLeadingZeros", "$000000000FF", true, 255},
        DelayCase{"HexTooBig", "$100000000", false, 0},
        DelayCase{"HexPrefixOnly", "$", false, 0},
        DelayCase{"ZeroXOnly", "0x", false, 0},
        DelayCase{"SignedHex", "-$5", false, 0},
        DelayCase{"PlusHex", "+0x5", false, 0},
        DelayCase{"BadHexDigit", "$FG", false, 0},
        DelayCase{"DoublePrefix", "0x$5", false, 0},
        DelayCase{"HexDigitsWithoutPrefix", "FA", false, 0}),
    [](const auto& info) { return info.param.name; });

// Scans a whole text and writes where each step says it is: M<marker> for a
// frame, H<marker>@<stop> for a halt, E or E@<unshown> for the end and
// X<marker> for a bad delay.
std::string positions(const std::string& text) {
    Scanner scanner(text);
    std::string out;
    for (;;) {
        Step step;
        try {
            step = scanner.next();
        } catch (const ConversionError& e) {
            return out + "X" + std::to_string(e.marker());
        }
        switch (step.kind) {
            case Step::Kind::Frame:
                out += "M" + std::to_string(step.marker) + " ";
                continue;
            case Step::Kind::Halt:
                return out + "H" + std::to_string(step.marker) + "@" + std::to_string(step.stop);
            case Step::Kind::End:
                if (step.unshown == std::string_view::npos) return out + "E";
                return out + "E@" + std::to_string(step.unshown);
        }
    }
}

class PositionTable : public testing::TestWithParam<ScanCase> {};

TEST_P(PositionTable, StepsSayWhereTheyAre) {
    EXPECT_EQ(positions(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Format, PositionTable,
    testing::Values(ScanCase{"Empty", "", "E"},
                    ScanCase{"Frames", "A<1>\r\nBC<2>", "M1 M8 E"},
                    ScanCase{"BlankTailIsNotUnshown", "A<1> \t\r\n\x01", "M1 E"},
                    ScanCase{"UnshownTailAfterBlanks", "A<1>  \r\n tail", "M1 E@9"},
                    ScanCase{"UnshownTextWithoutMarker", "\r\nA>B", "E@2"},
                    ScanCase{"HaltAtGreaterThanBeforeMarker", "A<1>x>y<2>", "M1 H7@5"},
                    ScanCase{"HaltAtUnclosedMarker", "A<1>B<", "M1 H5@5"},
                    ScanCase{"BadDelayAtItsMarker", "A<1>B< x >", "M1 X5"}),
    [](const auto& info) { return info.param.name; });

TEST(Scanner, FrameViewsStayValidAndRemainingAdvances) {
    Scanner scanner("one<1>\r\ntwo<2>rest");
    const Step first = scanner.next();
    const Step second = scanner.next();
    EXPECT_EQ(first.frame, "one");
    EXPECT_EQ(second.frame, "two");
    EXPECT_EQ(scanner.remaining(), "rest");
    EXPECT_EQ(scanner.offset(), 14u);
    EXPECT_FALSE(scanner.hasMarker());
}

TEST(Scanner, LongTextsCrossTheVectorisedSearch) {
    // Markers at every offset around the 16-byte blocks of the search.
    for (std::size_t pad = 0; pad < 40; ++pad) {
        const std::string frame(pad, 'x');
        EXPECT_EQ(trace(frame + "<7>" + frame + ">" + frame + "<1>"),
                  "F[" + frame + "]7 HALT")
            << pad;
        EXPECT_EQ(trace(frame + ">" + frame), "END") << pad;
    }
}

}  // namespace
}  // namespace quibbet

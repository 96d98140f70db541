// A frame's line as a terminal shows it, for the terminal player and the cast.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "TerminalRows.h"

namespace quibbet {
namespace {

struct RenderCase {
    const char* name;
    std::string line;
    std::string shown;
};

// GoogleTest finds this overload by the argument's type and prints the name, not the struct's
// bytes.
void PrintTo(const RenderCase& c, std::ostream* os) { *os << c.name; }

class RenderLine : public testing::TestWithParam<RenderCase> {};

TEST_P(RenderLine, AsThePlayAreaDrawsIt) {
    EXPECT_EQ(renderFrameLine(GetParam().line), GetParam().shown);
}

// Tabs pad to the next multiple of eight columns: six spaces after "ab", seven after "c". "&x&&&y"
// reads as an underlined x, a plain "&" and an underlined y. The names end up in the test names,
// so they must be unique and without spaces.
INSTANTIATE_TEST_SUITE_P(
    TerminalRows, RenderLine,
    testing::Values(
        RenderCase{"DoubleAmpersandIsOne", "a&&b", "a&b"},
        RenderCase{"AmpersandUnderlinesTheNext", "&x&&&y", "\x1b[4mx\x1b[24m&\x1b[4my\x1b[24m"},
        RenderCase{"TrailingAmpersandIsNotDrawn", "ab&", "ab"},
        RenderCase{"TabsBecomeSpaces", "ab\tc\t", "ab      c       "},
        RenderCase{"EscapesAreNotPassedOn", "\x1b[2Jx\x7f", "\xEF\xBF\xBD[2Jx\xEF\xBF\xBD"},
        RenderCase{"BytesThatAreNotUtf8", "\xFF\xE2\x96\x88", "\xEF\xBF\xBD\xE2\x96\x88"}),
    [](const testing::TestParamInfo<RenderCase>& info) { return info.param.name; });

}  // namespace
}  // namespace quibbet

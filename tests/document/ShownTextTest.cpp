// How messages show text from outside: every character a terminal would obey,
// and every byte that is not UTF-8, as an escape; file names through it.
#include <gtest/gtest.h>

#include <string>

#include "ShownText.h"
#include "TextCodec.h"

namespace quibbet {
namespace {

struct ShownCase {
    const char* name;
    std::string bytes;
    std::string shown;
};

class ShownText : public testing::TestWithParam<ShownCase> {};

TEST_P(ShownText, EscapesWhatATerminalWouldObey) {
    const ShownCase& c = GetParam();
    EXPECT_EQ(shownText(c.bytes), c.shown);
    // Shown again, it stays as it is: a message may show a name that was
    // shown already.
    EXPECT_EQ(shownText(c.shown), c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, ShownText,
    testing::Values(
        ShownCase{"Plain", "Hello, <400> & \\ 'x'", "Hello, <400> & \\ 'x'"},
        ShownCase{"Osc52", "9\x1b]52;c;SGVsbG8=\a", "9\\x1b]52;c;SGVsbG8=\\x07"},
        ShownCase{"C0AndDel", std::string("\0\t\n\r\x1f\x7f", 6), "\\x00\\x09\\x0a\\x0d\\x1f\\x7f"},
        // A C1 control as UTF-8 is a character, told apart from the byte 0x9b
        // alone, which is no UTF-8.
        ShownCase{"C1AsUtf8AndAlone", "\xc2\x80\xc2\x9b\xc2\x9f|\x9b",
                  "\\u0080\\u009b\\u009f|\\x9b"},
        ShownCase{"Latin1AfterC1", "\xc2\xa0\xc3\xa9", "\xc2\xa0\xc3\xa9"},
        ShownCase{"BidiControls",
                  "a\xe2\x80\xae"
                  "b\xe2\x81\xa6\xe2\x81\xa9\xe2\x80\x8e\xe2\x80\x8f\xd8\x9c",
                  "a\\u202eb\\u2066\\u2069\\u200e\\u200f\\u061c"},
        ShownCase{"LineSeparators", "\xe2\x80\xa8\xe2\x80\xa9", "\\u2028\\u2029"},
        ShownCase{"KeptCharacters", "\xe2\x80\x8b\xe2\x80\xa6\xe6\x97\xa5\xf0\x9f\x98\x80",
                  "\xe2\x80\x8b\xe2\x80\xa6\xe6\x97\xa5\xf0\x9f\x98\x80"},
        ShownCase{"NotUtf8", "\xfe\xff\xc0\xaf", "\\xfe\\xff\\xc0\\xaf"},
        // A sequence cut short, a surrogate and a code point past U+10FFFF are
        // no UTF-8: each byte is shown.
        ShownCase{"CutSequence", "\xe6\x97", "\\xe6\\x97"},
        ShownCase{"Surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        ShownCase{"PastUnicode", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        ShownCase{"Empty", "", ""}),
    [](const testing::TestParamInfo<ShownCase>& info) { return info.param.name; });

TEST(ShownFileName, ShowsTheNamesBytes) {
    const struct {
        QByteArray bytes;
        QString shown;
    } cases[] = {
        {"faces.txt", "faces.txt"},
        {"nope\x1b[2J", "nope\\x1b[2J"},
        {"\xfe.txt", "\\xfe.txt"},
        {"caf\xc3\xa9\xe2\x80\xae.txt", QStringLiteral("caf\u00e9\\u202e.txt")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shownFileName(decodeFileName(c.bytes)), c.shown) << c.bytes.toStdString();
    }
}

}  // namespace
}  // namespace quibbet

/*
 * Checks two pieces of text shown to the user: the message put in an error box, and a time of day
 * written in a region's long form. Both are table-driven: a row holds the input and the exact text
 * expected, a parameterised test turns its byte strings into QString and compares, and a lambda
 * names the test after the row. The tests share no state, so rows may run in any order.
 */
#include <QLocale>
#include <QTime>

#include "Platform.h"
#include "TimeFormat.h"
#include "UiTestSupport.h"

namespace quibbet {
namespace {

struct ErrorTextCase {
    // Becomes the end of the test's name, so it must be unique in the table and hold only letters,
    // digits or underscores, as GoogleTest requires.
    const char* name;
    const char* message;
    const char* shown;
};

class ErrorBoxText : public ::testing::TestWithParam<ErrorTextCase> {};

// The rule goes by character code, not by what counts as punctuation. A period is 0x2E: "a -" ends
// in 0x2D and stays as it is, while "a/" ends in 0x2F and becomes "a/.". A space (0x20) also
// suppresses the period, and an empty message, having no last character, gives just ".".
TEST_P(ErrorBoxText, AddsAPeriodUnlessTheLastCharacterIsAtOrBelowIt) {
    // Decoding as UTF-8 makes the two bytes \xc3\xa9 one last character, é.
    EXPECT_EQ(errorBoxText(QString::fromUtf8(GetParam().message)),
              QString::fromUtf8(GetParam().shown));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ErrorBoxText,
    ::testing::Values(
        ErrorTextCase{"Letter", "Cannot open file a.txt", "Cannot open file a.txt."},
        ErrorTextCase{"Quote", "'abc' is not a valid integer value",
                      "'abc' is not a valid integer value"
                      "."},
        ErrorTextCase{"Period", "Done.", "Done."}, ErrorTextCase{"Exclamation", "Stop!", "Stop!"},
        ErrorTextCase{"Hyphen", "a -", "a -"}, ErrorTextCase{"Slash", "a/", "a/."},
        ErrorTextCase{"Space", "a ", "a "}, ErrorTextCase{"Digit", "error 7", "error 7."},
        ErrorTextCase{"NonAscii", "caf\xc3\xa9", "caf\xc3\xa9."}, ErrorTextCase{"Empty", "", "."}),
    [](const auto& info) { return std::string(info.param.name); });

struct TimeCase {
    const char* name;
    const char* locale;
    // On the 24-hour clock, whatever the locale shows: hour 0 is expected as 12 AM in en_US.
    QTime time;
    const char* text;
};

class LongTime : public ::testing::TestWithParam<TimeCase> {};

// Two steps are tested together: a format is derived from the locale, then the time is written
// with it. For en_US, 21:05:03 gives hour 21 - 12 = 9 without a leading zero, but minutes keep
// theirs: "9:05:03 PM".
TEST_P(LongTime, HourTwoDigitMinutesAndSecondsSeparatorAndDesignator) {
    const TimeCase& c = GetParam();
    EXPECT_EQ(longTimeText(longTimeFormat(QLocale(QString::fromLatin1(c.locale))), c.time),
              QString::fromUtf8(c.text));
}

// The region's separator, 12- or 24-hour clock, leading zero and designator
// with its side; nothing else of the region's own long format (words between
// the fields, time zones), nor a word between hour and minutes.
INSTANTIATE_TEST_SUITE_P(
    Locales, LongTime,
    ::testing::Values(
        TimeCase{"C", "C", QTime(9, 5, 3), "09:05:03"},
        TimeCase{"CAfternoon", "C", QTime(21, 5, 3), "21:05:03"},
        TimeCase{"American", "en_US", QTime(9, 5, 3), "9:05:03 AM"},
        TimeCase{"AmericanAfternoon", "en_US", QTime(21, 5, 3), "9:05:03 PM"},
        TimeCase{"AmericanMidnight", "en_US", QTime(0, 0, 0), "12:00:00 AM"},
        TimeCase{"AmericanNoon", "en_US", QTime(12, 30, 59), "12:30:59 PM"},
        TimeCase{"British", "en_GB", QTime(9, 5, 3), "09:05:03"},
        TimeCase{"German", "de_DE", QTime(21, 5, 3), "21:05:03"},
        TimeCase{"FinnishSeparator", "fi_FI", QTime(9, 5, 3), "9.05.03"},
        TimeCase{"KoreanDesignatorFirst", "ko_KR", QTime(7, 47, 52),
                 "\xec\x98\xa4\xec\xa0\x84 7:47:52"},
        TimeCase{"KoreanAfternoon", "ko_KR", QTime(19, 47, 52), "\xec\x98\xa4\xed\x9b\x84 7:47:52"},
        TimeCase{"Japanese", "ja_JP", QTime(9, 5, 3), "9:05:03"},
        TimeCase{"Taiwanese", "zh_TW", QTime(9, 5, 3), "\xe4\xb8\x8a\xe5\x8d\x88 9:05:03"},
        TimeCase{"TaiwaneseAfternoon", "zh_TW", QTime(21, 5, 3),
                 "\xe4\xb8\x8b\xe5\x8d\x88 9:05:03"},
        TimeCase{"HongKongSpaceAfterDesignator", "zh_HK", QTime(21, 5, 3),
                 "\xe4\xb8\x8b\xe5\x8d\x88 9:05:03"},
        TimeCase{"EgyptianDigits", "ar_EG", QTime(21, 5, 3),
                 "\xd9\xa9:\xd9\xa0\xd9\xa5:\xd9\xa0\xd9\xa3 \xd9\x85"},
        TimeCase{"AustralianDesignatorAsWritten", "en_AU", QTime(21, 5, 3), "9:05:03 pm"},
        TimeCase{"BulgarianWithoutSuffix", "bg_BG", QTime(9, 5, 3), "9:05:03"},
        TimeCase{"CanadianFrenchWordIsNoSeparator", "fr_CA", QTime(9, 5, 3), "09:05:03"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quibbet

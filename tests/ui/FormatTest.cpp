#include <QLocale>
#include <QTime>

#include "Platform.h"
#include "TimeFormat.h"
#include "UiTestSupport.h"

namespace quibbet {
namespace {

struct ErrorTextCase {
    const char* name;
    const char* message;
    const char* shown;
};

class ErrorBoxText : public ::testing::TestWithParam<ErrorTextCase> {};

TEST_P(ErrorBoxText, AddsAPeriodUnlessTheLastCharacterIsAtOrBelowIt) {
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
    const char* format;
    const char* nineFiveThree;
    const char* afternoon;
};

class LongTime : public ::testing::TestWithParam<TimeCase> {};

TEST_P(LongTime, HourTwoDigitMinutesAndSecondsDesignatorNoZone) {
    const TimeCase& c = GetParam();
    const QLocale locale(QString::fromLatin1(c.locale));
    const QString format = longTimeFormat(locale);
    EXPECT_EQ(format, QString::fromUtf8(c.format));
    EXPECT_EQ(locale.toString(QTime(9, 5, 3), format), QString::fromUtf8(c.nineFiveThree));
    EXPECT_EQ(locale.toString(QTime(21, 5, 3), format), QString::fromUtf8(c.afternoon));
}

INSTANTIATE_TEST_SUITE_P(
    Locales, LongTime,
    ::testing::Values(TimeCase{"C", "C", "HH:mm:ss", "09:05:03", "21:05:03"},
                      TimeCase{"British", "en_GB", "HH:mm:ss", "09:05:03", "21:05:03"},
                      TimeCase{"German", "de_DE", "HH:mm:ss", "09:05:03", "21:05:03"},
                      TimeCase{"American", "en_US", "h:mm:ss AP", "9:05:03 AM", "9:05:03 PM"},
                      TimeCase{"Spanish", "es_ES", "H:mm:ss", "9:05:03", "21:05:03"},
                      TimeCase{"Taiwanese", "zh_TW", "AP h:mm:ss",
                               "\xe4\xb8\x8a\xe5\x8d\x88 9:05:03",
                               "\xe4\xb8\x8b\xe5\x8d\x88 9:05:03"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quibbet

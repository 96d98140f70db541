/*
 * Runs the animation checker on short texts held in memory and compares its two output forms with
 * exact expectations. The plain form is tested from a table: each case goes through
 * checkAnimation(), and the report's result and its formatPlain() text are both compared. The JSON
 * form is tested through jsonLines(), which parses what checkAsJson() writes, so those tests
 * compare objects and do not depend on key order or spacing.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>

#include "CheckOutput.h"

namespace quibbet::cli {
namespace {

struct CheckCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    // Raw bytes and not a QString, so that a case can hold invalid UTF-8.
    QByteArray text;
    CheckReport::Result result;
    // The whole expected output for the file name "f.txt": the summary line, then the diagnostics,
    // with every newline.
    const char* plain;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CheckCase; a failure then shows the case's name and not a dump of the struct's bytes.
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class CheckOutput : public testing::TestWithParam<CheckCase> {};

TEST_P(CheckOutput, SummaryAndDiagnostics) {
    const CheckCase& c = GetParam();
    const CheckReport report = checkAnimation(c.text);
    EXPECT_EQ(report.result, c.result);
    EXPECT_EQ(formatPlain("f.txt", report).toStdString(), c.plain);
}

using R = CheckReport::Result;

// Warnings do not change the result: NegativeDelaysCountAsZero still expects End, with a total of
// 0 + 0 + 7 = 7 ms, and $80000000 is read as a signed 32-bit number.
INSTANTIATE_TEST_SUITE_P(
    Checker, CheckOutput,
    testing::Values(
        CheckCase{"PlaysToEnd", "(o_o)\r\n<400>\r\n(-_-)\r\n<150>\r\n", R::End,
                  "f.txt: 2 frames, 550 ms\n"},
        CheckCase{"EmptyText", "", R::End, "f.txt: 0 frames, 0 ms\n"},
        CheckCase{"OneFrame", "A<$FA>", R::End, "f.txt: 1 frame, 250 ms\n"},
        CheckCase{"HaltsAtMarkerWithoutClose", "A<100>\r\nB<", R::Halt,
                  "f.txt: 1 frame, 100 ms\n"
                  "f.txt:2:2: warning: playback stops here: this '<' has no closing '>'\n"},
        CheckCase{"HaltsAtGreaterThanBeforeMarker", "A<1>\r\n x>y<2>", R::Halt,
                  "f.txt: 1 frame, 1 ms\n"
                  "f.txt:2:3: warning: playback stops here: this '>' comes before the next "
                  "marker's '<'\n"},
        CheckCase{"ConversionErrorAtItsMarker", "A<1>\r\nB<10 ms>C<1>", R::Error,
                  "f.txt: 1 frame, 1 ms\n"
                  "f.txt:2:2: error: '10 ms' is not a valid integer value\n"},
        CheckCase{"NegativeDelaysCountAsZero", "A<-5>\r\nB<$80000000>\r\nC<7>", R::End,
                  "f.txt: 3 frames, 7 ms\n"
                  "f.txt:1:2: warning: negative delay -5: the frame is shown and not waited "
                  "on, as 0 ms\n"
                  "f.txt:2:2: warning: negative delay -2147483648: the frame is shown and not "
                  "waited on, as 0 ms\n"},
        CheckCase{"TextAfterLastMarker", "A<1>\r\n\r\n  tail\r\n", R::End,
                  "f.txt: 1 frame, 1 ms\n"
                  "f.txt:3:3: warning: text after the last marker is never shown\n"},
        CheckCase{"BlankTextAfterLastMarkerIsFine", "A<1>\r\n \t\r\n", R::End,
                  "f.txt: 1 frame, 1 ms\n"},
        CheckCase{"TextWithoutMarker", "\r\nhello", R::End,
                  "f.txt: 0 frames, 0 ms\n"
                  "f.txt:2:1: warning: text without a marker is never shown\n"},
        // Columns count characters: two block characters of three bytes each,
        // then a byte that is not UTF-8 and counts as one.
        CheckCase{"ColumnsCountCharacters", "\xE2\x96\x88\xE2\x96\x88<1>\xFF<x>", R::Error,
                  "f.txt: 1 frame, 1 ms\n"
                  "f.txt:1:7: error: 'x' is not a valid integer value\n"}),
    [](const testing::TestParamInfo<CheckCase>& info) { return info.param.name; });

QList<QJsonObject> jsonLines(const QString& file, const QByteArray& text) {
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    checkAsJson(file, text, out);
    QList<QJsonObject> objects;
    for (const QByteArray& line : out.data().split('\n')) {
        // A newline after the last object leaves an empty piece behind the split.
        if (line.isEmpty()) continue;
        QJsonParseError error;
        // A line that fails to parse still adds an empty object, so the list's size stays the
        // number of non-empty lines.
        objects.append(QJsonDocument::fromJson(line, &error).object());
        EXPECT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
    }
    return objects;
}

TEST(CheckJson, OneObjectPerFrameThenTheResult) {
    const QList<QJsonObject> objects = jsonLines("a b.txt", "\r\n\xE2\x96\x88 &&\r\n<-1>x<2>y<");
    // Fatal on a mismatch, because the indexing below would otherwise run past the end of the
    // list.
    ASSERT_EQ(objects.size(), 3);

    // The text loses its leading line break, has "\r\n" turned into "\n" and keeps "&&" as it is.
    // The delay stays -1 here, although the total counts it as 0.
    const QJsonObject first{{"file", "a b.txt"}, {"index", 1},  {"line", 3},
                            {"column", 1},       {"delay", -1}, {"text", u8"\u2588 &&\n"}};
    EXPECT_EQ(objects[0], first);
    EXPECT_EQ(objects[1]["text"].toString(), "x");
    EXPECT_EQ(objects[1]["index"].toInt(), 2);

    // The total is 0 + 2 = 2 ms. In the third line, "<-1>x<2>y<", the unclosed '<' is the tenth
    // character.
    const QJsonObject closing{{"file", "a b.txt"},
                              {"result", "halt"},
                              {"frames", 2},
                              {"total_ms", 2},
                              {"line", 3},
                              {"column", 10},
                              {"message", "playback stops here: this '<' has no closing '>'"}};
    EXPECT_EQ(objects[2], closing);
}

TEST(CheckJson, ClosingObjectOfEndAndError) {
    const QList<QJsonObject> end = jsonLines("e.txt", "A<1>tail");
    ASSERT_EQ(end.size(), 2);
    // Equality covers the set of keys too: an "end" object has no line, column or message, even
    // with "tail" left after the last marker.
    EXPECT_EQ(end[1],
              (QJsonObject{{"file", "e.txt"}, {"result", "end"}, {"frames", 1}, {"total_ms", 1}}));

    // The message drops the outer spaces of the marker's content and keeps the inner one.
    const QList<QJsonObject> error = jsonLines("e.txt", "A< 1 0 >");
    ASSERT_EQ(error.size(), 1);
    EXPECT_EQ(error[0], (QJsonObject{{"file", "e.txt"},
                                     {"result", "error"},
                                     {"frames", 0},
                                     {"total_ms", 0},
                                     {"line", 1},
                                     {"column", 2},
                                     {"message", "'1 0' is not a valid integer value"}}));
}

}  // namespace
}  // namespace quibbet::cli

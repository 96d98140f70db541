// The importer on recordings written by hand: what the terminal makes of the
// output, the frames' delays, the three formats, and what a malformed
// recording is told.
#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <map>

#include "FrameBuilder.h"
#include "Import.h"
#include "ImportSupport.h"
#include "Readers.h"

namespace quibbet::importing {
namespace {

using Frames = std::vector<PlayedFrame>;

// The files of a recording, by name, written into a fresh folder that is the
// current one, so that messages name them as given.
using Files = std::map<QString, QByteArray>;

// While an object of this class lives, a fresh temporary folder holding the given files is the
// current one, so a name such as "r.cast" opens there and appears in messages without a path. The
// current folder belongs to the whole process: objects of this class must nest, not overlap, and
// code that runs meanwhile must not rely on relative paths of its own.
class InFolder {
public:
    // previous_ is read in the initialiser list, before the body changes folder; read any later it
    // would hold the temporary path and the destructor would restore the wrong one. An empty map
    // leaves the folder empty, which is how the MissingFile case gets a "rec" that cannot be
    // opened.
    explicit InFolder(const Files& files) : previous_(QDir::currentPath()) {
        // This has to come before the writes, since the names in the map are relative and would
        // otherwise land in the caller's folder.
        QDir::setCurrent(dir_.path());
        for (const auto& [name, bytes] : files) writeFile(name, bytes);
    }
    // The destructor's body runs before the members are destroyed, so the process has left the
    // folder by the time dir_ deletes it. Some systems refuse to delete a folder that is still the
    // current one.
    ~InFolder() { QDir::setCurrent(previous_); }

private:
    // Owns the folder on disk and removes it, with the files in it, when this object goes.
    QTemporaryDir dir_;
    QString previous_;
};

// Runs a whole import: writes the files, opens `input` in the given format and converts it.
// `input` and `timing` are names from the map, and an empty `timing` stands for no timing file,
// which a script recording answers with an error. An ImportError passes through to the caller, and
// unwinding still restores the current folder.
ImportResult importFiles(const Files& files, RecordingFormat format, const QString& input,
                         const QString& timing = {}, const ImportOptions& options = {}) {
    // Declared before the reader so that it is destroyed after it: the reader is gone before the
    // files it reads are deleted.
    InFolder folder(files);
    const auto reader = openRecording(format, input, timing);
    return importRecording(*reader, options);
}

QByteArray castV2(const QByteArray& events, const QByteArray& header = {}) {
    return "{\"version\": 2, \"width\": 20, \"height\": 4" + header + "}\n" + events;
}

// One cast and what its import must give. The cases fill the members by position, so one that sets
// a later member has to write out those before it: ColoursAreDropped gives `{}` and 0 just to
// reach `attributes`.
struct ImportCase {
    const char* name;
    QByteArray cast;
    Frames frames;
    ImportOptions options = {};
    // How many angle brackets the import had to exchange for other characters. "<a> & b" counts 2:
    // the doubled ampersand is not part of the sum.
    qint64 replaced = 0;
    // Whether the output carried attributes such as colour or bold that the frames cannot show.
    bool attributes = false;
};

// GoogleTest finds this by the argument's type and prints the case's name instead of the raw bytes
// of the struct. The other case types below have one for the same reason.
void PrintTo(const ImportCase& c, std::ostream* os) { *os << c.name; }

class CastImport : public testing::TestWithParam<ImportCase> {};

// The text is judged by playing it with playedFrames, not by comparing its source, so the importer
// may write a frame in another way as long as it plays the same. The counters in the result are
// then checked against the same list of frames.
TEST_P(CastImport, GivesTheScreensWithTheirDelays) {
    const ImportCase& c = GetParam();
    const ImportResult result =
        importFiles({{"r.cast", c.cast}}, RecordingFormat::Cast, "r.cast", {}, c.options);
    // Text that plays with a diagnostic comes back as no frames and so differs from the expected
    // list; the raw text is printed because the empty list alone would not show why.
    EXPECT_EQ(playedFrames(result.text), c.frames) << result.text.toStdString();
    EXPECT_EQ(result.frames, int(c.frames.size()));
    // The sum of the expected delays must be the total reported. For OverwriteWithCarriageReturn
    // that is 500 + 750 + 0 = 1250, the time of its last event.
    std::int64_t total = 0;
    for (const PlayedFrame& frame : c.frames) total += frame.delay;
    EXPECT_EQ(result.totalMs, total);
    EXPECT_EQ(result.replacedBrackets, c.replaced);
    EXPECT_EQ(result.droppedAttributes, c.attributes);
}

// Default options but for the least delay. With 50, outputs at 10, 20, 500, 520 and 1000 ms leave
// three frames: the blank screen and "a" last 10 ms apiece and give way to "b", which then counts
// from 0 to 500; "c" lasts 20 ms and gives way to "d", which counts from 500 to 1000.
ImportOptions withMinDelay(int ms) {
    ImportOptions options;
    options.minDelayMs = ms;
    return options;
}

// Default options but for the longest pause kept. It wins over the header's idle_time_limit, and 0
// means no limit rather than no pauses: a pause of 4.5 s under a header limit of 1 becomes 1000 ms
// without this option, 2000 with 2 and 4500 with 0.
ImportOptions withIdleLimit(double seconds) {
    ImportOptions options;
    options.idleLimitSeconds = seconds;
    return options;
}

// A frame's delay runs until the screen next changes, so the last one has 0 unless the recording
// goes on after it. Rows end in CR LF and blank rows at the bottom are left out. RoundingIsCarried
// shows why times are rounded from the start rather than pause by pause: 0.4, 0.8, 1.2 and 1.6 ms
// become 0, 1, 1 and 2, hence delays of 0, 1, 0 and 1, where four pauses of 0.4 ms rounded singly
// would add up to nothing.
INSTANTIATE_TEST_SUITE_P(
    Screens, CastImport,
    testing::Values(
        ImportCase{"OverwriteWithCarriageReturn",
                   castV2("[0, \"o\", \"one\"]\n[0.5, \"o\", \"\\rtwo\"]\n"
                          "[1.25, \"o\", \"\\rsix\\r\\n\"]\n"),
                   {{"one\r\n", 500}, {"two\r\n", 750}, {"six\r\n", 0}}},
        ImportCase{"ClearScreenAndHome",
                   castV2("[0, \"o\", \"a\\r\\nb\"]\n[1, \"o\", \"\\u001b[2J\\u001b[Hc\"]\n"),
                   {{"a\r\nb\r\n", 1000}, {"c\r\n", 0}}},
        // Each frame keeps the rows under an empty first one: it gets a space.
        ImportCase{"CursorMovedDown",
                   castV2("[0, \"o\", \"\\u001b[3;5Hx\"]\n"),
                   {{" \r\n\r\n    x\r\n", 0}}},
        ImportCase{"ScrollsAtTheBottom",
                   castV2("[0, \"o\", \"1\\r\\n2\\r\\n3\\r\\n4\"]\n[0.1, \"o\", \"\\r\\n5\"]\n"),
                   {{"1\r\n2\r\n3\r\n4\r\n", 100}, {"2\r\n3\r\n4\r\n5\r\n", 0}}},
        // Rows that move keep their text: scroll regions, reverse index,
        // inserted and deleted lines, characters inserted in a row.
        ImportCase{"RowsMovedInsideTheScreen",
                   castV2("[0, \"o\", \"a\\r\\nb\\r\\nc\\r\\nd\"]\n"
                          "[1, \"o\", \"\\u001b[2;3r\\u001b[3;1H\\n\"]\n"
                          "[1.5, \"o\", \"\\u001b[2;1H\\u001bM\"]\n"
                          "[2, \"o\", \"\\u001b[r\\u001b[1;1H\\u001b[L\"]\n"
                          "[2.5, \"o\", \"\\u001b[M\"]\n[3, \"o\", \"\\u001b[2@\"]\n"),
                   {{"a\r\nb\r\nc\r\nd\r\n", 1000},
                    {"a\r\nc\r\n\r\nd\r\n", 500},
                    {"a\r\n\r\nc\r\nd\r\n", 500},
                    {" \r\na\r\n\r\nc\r\n", 500},
                    {"a\r\n\r\nc\r\n", 500},
                    {"  a\r\n\r\nc\r\n", 0}}},
        ImportCase{"RowsWrittenThenScrolledInOneWrite",
                   castV2("[0, \"o\", \"1\\r\\n2\\r\\n3\\r\\n4\\r\\n5\\r\\n6\"]\n"
                          "[1, \"o\", \"\\u001b[2;1Hx\\u001b[4;1H\\r\\n7\"]\n"),
                   {{"3\r\n4\r\n5\r\n6\r\n", 1000}, {"x\r\n5\r\n6\r\n7\r\n", 0}}},
        ImportCase{"BlankRowsScrolledChangeNothing",
                   castV2("[0, \"o\", \"top\"]\n"
                          "[1, \"o\", \"\\u001b[2;4r\\u001b[4;1H\\n\\n\\u001b[r\"]\n"
                          "[2, \"o\", \"\\u001b[1;4Hx\"]\n"),
                   {{"top\r\n", 2000}, {"topx\r\n", 0}}},
        ImportCase{"WideCharactersWrapAsTheTerminalWraps",
                   castV2("[0, \"o\", \"\\u65e5\\u672c ok\"]\n"
                          "[1, \"o\", \"\\r\\n0123456789012345678\\u65e5\"]\n"),
                   {{"\u65e5\u672c ok\r\n", 1000},
                    {"\u65e5\u672c ok\r\n0123456789012345678\r\n\u65e5\r\n", 0}}},
        ImportCase{"ResizeIsFollowed",
                   "{\"version\": 3, \"term\": {\"cols\": 5, \"rows\": 2}}\n"
                   "[0, \"o\", \"abcdefg\"]\n[1, \"r\", \"10x2\"]\n"
                   "[1, \"o\", \"\\u001b[2J\\u001b[Habcdefg\"]\n",
                   {{"abcde\r\nfg\r\n", 2000}, {"abcdefg\r\n", 0}}},
        ImportCase{"AlternateScreenComesAndGoes",
                   castV2("[0, \"o\", \"main\"]\n[1, \"o\", \"\\u001b[?1049h\\u001b[Halt\"]\n"
                          "[2, \"o\", \"\\u001b[?1049l\"]\n"),
                   {{"main\r\n", 1000}, {"alt\r\n", 1000}, {"main\r\n", 0}}},
        ImportCase{"BracketsAndAmpersandsAsThePlayAreaNeedsThem",
                   castV2("[0, \"o\", \"<a> & b\"]\n"),
                   {{"\u2039a\u203A && b\r\n", 0}},
                   {},
                   2},
        ImportCase{"ColoursAreDropped",
                   castV2("[0, \"o\", \"\\u001b[1;31mred\\u001b[0m plain\"]\n"),
                   {{"red plain\r\n", 0}},
                   {},
                   0,
                   true},
        ImportCase{"OutputThatChangesNothingAddsToTheFrame",
                   castV2("[0, \"o\", \"a\"]\n[1, \"o\", \"\\u001b[H\"]\n"
                          "[3, \"o\", \"b\"]\n"),
                   {{"a\r\n", 3000}, {"b\r\n", 0}}},
        // The screen before the first output is a frame too, so that the
        // delays add up to the recording's time.
        ImportCase{"BlankUntilTheFirstOutput",
                   castV2("[0.5, \"o\", \"a\"]\n[1.5, \"o\", \"\\rb\"]\n"),
                   {{"", 500}, {"a\r\n", 1000}, {"b\r\n", 0}}},
        ImportCase{"RoundingIsCarried",
                   castV2("[0.0004, \"o\", \"a\"]\n[0.0008, \"o\", \"\\rb\"]\n"
                          "[0.0012, \"o\", \"\\ra\"]\n[0.0016, \"o\", \"\\rb\"]\n"),
                   {{"", 0}, {"a\r\n", 1}, {"b\r\n", 0}, {"a\r\n", 1}, {"b\r\n", 0}}},
        ImportCase{"LastFrameLastsUntilTheHeadersDuration",
                   castV2("[0, \"o\", \"a\"]\n[1, \"o\", \"\\rb\"]\n", ", \"duration\": 2.5"),
                   {{"a\r\n", 1000}, {"b\r\n", 1500}}},
        ImportCase{
            "V1RelativeDelaysAndDuration",
            "{\"version\": 1, \"width\": 10, \"height\": 2, \"duration\": 1.5,\n"
            " \"stdout\": [\n  [0.1, \"a\"],\n  [0.2, \"\\rb\"],\n  [0.3, \"\\rc\"]\n ]\n}\n",
            {{"", 100}, {"a\r\n", 200}, {"b\r\n", 300}, {"c\r\n", 900}}},
        // v3: intervals; input, markers and comments are no frames, but their
        // time counts; the exit ends the recording.
        ImportCase{"V3IntervalsAndOtherEvents",
                   "{\"version\": 3, \"term\": {\"cols\": 10, \"rows\": 2}}\n"
                   "# a comment\n[0.25, \"o\", \"a\"]\n[0.25, \"i\", \"x\"]\n"
                   "[0.25, \"m\", \"here\"]\n[0.25, \"o\", \"\\rb\"]\n[0.5, \"x\", \"0\"]\n",
                   {{"", 250}, {"a\r\n", 750}, {"b\r\n", 500}}},
        ImportCase{
            "IdleLimitOfTheHeader",
            castV2("[0.5, \"o\", \"a\"]\n[5, \"o\", \"\\rb\"]\n", ", \"idle_time_limit\": 1"),
            {{"", 500}, {"a\r\n", 1000}, {"b\r\n", 0}}},
        ImportCase{
            "IdleLimitOptionOverTheHeaders",
            castV2("[0.5, \"o\", \"a\"]\n[5, \"o\", \"\\rb\"]\n", ", \"idle_time_limit\": 1"),
            {{"", 500}, {"a\r\n", 2000}, {"b\r\n", 0}},
            withIdleLimit(2)},
        ImportCase{
            "IdleLimitZeroKeepsEveryPause",
            castV2("[0.5, \"o\", \"a\"]\n[5, \"o\", \"\\rb\"]\n", ", \"idle_time_limit\": 1"),
            {{"", 500}, {"a\r\n", 4500}, {"b\r\n", 0}},
            withIdleLimit(0)},
        // Some writers give the numbers as strings; players read them.
        ImportCase{"NumbersWrittenAsStrings",
                   "{\"version\": \"2\", \"width\": \"5\", \"height\": \"2\", "
                   "\"idle_time_limit\": \"1.5\", \"duration\": \"7.25\"}\n"
                   "[\"0.5\", \"o\", \"abcdefg\"]\n[\"5\", \"o\", \"\\rb\"]\n",
                   {{"", 500}, {"abcde\r\nfg\r\n", 1500}, {"abcde\r\nbg\r\n", 1500}}},
        ImportCase{"NumbersWrittenAsStringsInVersions1And3",
                   "{\"version\": 1, \"width\": \"4\", \"height\": \"1.0\", \"stdout\": "
                   "[[\"0.25\", \"ab\"], [0.5, \"\\rc\"]]}\n",
                   {{"", 250}, {"ab\r\n", 500}, {"cb\r\n", 0}}},
        ImportCase{"TermSizeWrittenAsStrings",
                   "{\"version\": 3, \"term\": {\"cols\": \"3\", \"rows\": \"1\"}}\n"
                   "[\"0.25\", \"o\", \"abcd\"]\n",
                   {{"", 250}, {"d\r\n", 0}}},
        ImportCase{"MinDelayJoinsQuickChangesKeepingTheLaterScreen",
                   castV2("[0.01, \"o\", \"a\"]\n[0.02, \"o\", \"\\rb\"]\n[0.5, \"o\", \"\\rc\"]\n"
                          "[0.52, \"o\", \"\\rd\"]\n[1, \"o\", \"\\re\"]\n"),
                   {{"b\r\n", 500}, {"d\r\n", 500}, {"e\r\n", 0}},
                   withMinDelay(50)},
        ImportCase{"MinDelayJoinsBackIntoTheSameScreen",
                   castV2("[0, \"o\", \"a\"]\n[0.1, \"o\", \"\\rb\"]\n[0.11, \"o\", \"\\ra\"]\n"
                          "[0.5, \"o\", \"\\rc\"]\n"),
                   {{"a\r\n", 500}, {"c\r\n", 0}},
                   withMinDelay(50)}),
    [](const testing::TestParamInfo<ImportCase>& info) { return info.param.name; });

// A plain TEST may share the name CastImport with the parameterised suite because the latter is
// registered under its prefix, as Screens/CastImport; GoogleTest does not allow two fixtures in
// one suite.
TEST(CastImport, MarkersAreNotedWithTheirTime) {
    const ImportResult result =
        importFiles({{"r.cast",
                      "{\"version\": 3, \"term\": {\"cols\": 10, \"rows\": 2}}\n"
                      "[1, \"o\", \"a\"]\n[0.5, \"m\", \"chapter 2\"]\n[0.5, \"o\", \"b\"]\n"}},
                    RecordingFormat::Cast, "r.cast");
    // ASSERT rather than EXPECT, since the next lines index the list and must not run when it is
    // empty.
    ASSERT_EQ(result.markers.size(), 1u);
    // Version 3 gives intervals, so the marker's time is the sum so far: 1 s to the output and 0.5
    // s more to the marker. The output after it does not move it.
    EXPECT_EQ(result.markers[0].timeMs, 1500);
    EXPECT_EQ(result.markers[0].label, "chapter 2");
}

// Markers are kept for their list, not the recording: a long label by its
// first KiB, far more than the list shows, and the first 10000 of them.
TEST(CastImport, KeepsBoundedMarkers) {
    // The first marker has a label of 3 MiB and an interval of 0, so it stands at index 0 and time
    // 0.
    QByteArray cast = "{\"version\": 3, \"term\": {\"cols\": 10, \"rows\": 2}}\n[0, \"m\", \"" +
                      QByteArray(3 * 1024 * 1024, 'x') + "\"]\n";
    // Adds markers 1 to 10002, which with the long one makes 10003, three over the limit. An
    // interval of 1 ms makes a marker's index, label and time in milliseconds the same number.
    for (int i = 1; i < 10003; ++i) cast += "[0.001, \"m\", \"" + QByteArray::number(i) + "\"]\n";
    const ImportResult result = importFiles({{"r.cast", cast}}, RecordingFormat::Cast, "r.cast");
    // The lines below read index 9999, so a shorter list has to stop the test here.
    ASSERT_EQ(result.markers.size(), 10000u);
    EXPECT_EQ(result.markers[0].label, QByteArray(1024, 'x'));
    EXPECT_EQ(result.markers[9999].label, "9999");
    EXPECT_EQ(result.markers[9999].timeMs, 9999);
    // The whole list is compared, so cutting the long label to its first KiB must give no warning
    // of its own, and the markers left out share a single one.
    EXPECT_EQ(result.warnings,
              QStringList{"r.cast: warning: 3 markers more than the first 10000 are not listed"});
}

// Output lines are read without a JSON document where they are plain;
// whatever the line, the event is the one the document gives.
TEST(CastImport, ReadsEachEventLineAsJsonDoes) {
    const QByteArray lines[] = {
        "[0.5, \"o\", \"plain\"]",
        "[1, \"o\", \"\\u001b[1;31mred\\u001B[0m\"]",
        "[0.123456789, \"o\", \"\\t\\\"q\\\" \\\\ \\/ \\b\\f\\n\\r\"]",
        " [ 2.25 ,\"o\" ,\t\"spaced\" ] \r",
        "[0, \"o\", \"\u00e9 \u2500 \u4e2d \U0001F600\"]",
        "[0, \"o\", \"\\u00e9\\u2500\\ud83d\\ude00\\u0000\\uFFFE\"]",
        "[1e-3, \"o\", \"exponent\"]",
        "[0.10000000000000000555, \"o\", \"\"]",
        "[007, \"o\", \"leading zeros\"]",
        "[0.5, \" o\", \"no output\"]",
        "[0.5, \"o\", \"x\", 1]",
        "[0.5, \"o\", \"unterminated]",
        "[0.5, \"o\", \"raw \x01 control\"]",
        "[0.5, \"o\", \"bad \xff\xfe bytes\"]",
        "[0.5, \"o\", \"overlong \xc0\xaf\"]",
        "[0.5, \"o\", \"x\"] trailing",
        "[-0.5, \"o\", \"negative\"]",
        "[0.5, \"o\", \"bad escape \\x\"]",
    };
    for (const QByteArray& line : lines) {
        // Names the line in a failure, which would otherwise show just the loop's body.
        SCOPED_TRACE(line.toStdString());
        // A version 3 header makes the first field an interval, so it can be compared with the
        // event directly. The line break at the end matters: without it a line such as the
        // unterminated one would count as a recording cut short, which gives a warning, not an
        // error.
        InFolder folder(
            {{"r.cast", "{\"version\": 3, \"term\": {\"cols\": 9, \"rows\": 2}}\n" + line + "\n"}});
        // The reader is used without importRecording, to see the event itself and not the screen
        // it leads to. It is opened outside EXPECT_THROW, so a complaint about the header cannot
        // pass for one about the line.
        const auto reader = openRecording(RecordingFormat::Cast, "r.cast");
        // A line that does not parse gives a null document, whose array is empty, so bad JSON
        // falls under the size check below together with arrays of the wrong length.
        const QJsonArray fields = QJsonDocument::fromJson(line).array();
        RecordingEvent event;
        // What an event needs beyond being valid JSON: exactly three fields, a time that is a
        // number and not negative, and two strings. `[0.5, "o", "x", 1]` and the time -0.5 parse
        // well and are still refused here.
        if (fields.size() != 3 || !fields[0].isDouble() || fields[0].toDouble() < 0 ||
            !fields[1].isString() || !fields[2].isString()) {
            EXPECT_THROW(reader->next(event), ImportError);
            // After an error there is no event to compare.
            continue;
        }
        ASSERT_TRUE(reader->next(event));
        // The expected interval goes through the same microseconds() conversion, so that times
        // with more digits than a microsecond needs, such as 0.123456789, are not compared as raw
        // doubles.
        EXPECT_EQ(event.intervalUs, microseconds(fields[0].toDouble()));
        // The code must match exactly, without trimming: the line with " o" is a valid event but
        // no output, and takes the other branch.
        if (fields[1].toString() == "o") {
            EXPECT_EQ(event.kind, RecordingEvent::Kind::Output);
            EXPECT_EQ(event.data, fields[2].toString().toUtf8());
        } else {
            EXPECT_EQ(event.kind, RecordingEvent::Kind::Other);
        }
    }
}

// A recording that may need several files. The one under test must be called "rec", as the test
// opens that name.
struct FormatCase {
    const char* name;
    Files files;
    RecordingFormat format;
    // The name of the timing file among `files`; left empty for ttyrec, whose records carry their
    // own times.
    QString timing;
    Frames frames;
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class OtherFormats : public testing::TestWithParam<FormatCase> {};

// Compares the played frames alone; the counters of the result are covered by the cast cases.
TEST_P(OtherFormats, GiveTheScreensWithTheirDelays) {
    const FormatCase& c = GetParam();
    const ImportResult result = importFiles(c.files, c.format, "rec", c.timing);
    EXPECT_EQ(playedFrames(result.text), c.frames) << result.text.toStdString();
}

// The first line of a typescript, with a screen of 5 by 2 so that short texts already wrap. The
// byte counts in the timing files start after its line break: in the classic case 7 covers
// "abcdefg" and 8 covers the two escape sequences of 4 and 3 bytes and the "x".
const QByteArray kScriptHeader =
    "Script started on 2024-05-01 10:00:00+00:00 [COMMAND=\"sh\" TERM=\"xterm\" "
    "TTY=\"/dev/pts/1\" COLUMNS=\"5\" LINES=\"2\"]\n";

// In Ttyrec the record at 0.5 s returns the cursor and brings two bytes of a three-byte character,
// so nothing visible changes until 0.75 s: "two" lasts 500 ms. The finished character is two
// columns wide and covers "tw", leaving "o". In ScriptAdvancedTiming the skipped input still takes
// its 0.1 s, so "ab" lasts 0.1 + 0.1 s; the resize adds 0.1 s to "cb"; output ends at 0.5 s and
// the duration of 1 s leaves 500 ms for the last frame.
INSTANTIATE_TEST_SUITE_P(
    Recordings, OtherFormats,
    testing::Values(
        // A character split between two records still arrives whole.
        FormatCase{"Ttyrec",
                   {{"rec", ttyrecRecord(0, "one") + ttyrecRecord(0.25, "\rtwo") +
                                ttyrecRecord(0.5, "\r\xe6\x97") + ttyrecRecord(0.75, "\xa5") +
                                ttyrecRecord(1, "\r\n")}},
                   RecordingFormat::Ttyrec,
                   {},
                   {{"one\r\n", 250}, {"two\r\n", 500}, {"\u65e5o\r\n", 250}}},
        FormatCase{"ScriptClassicTimingAtTheHeadersSize",
                   {{"rec", kScriptHeader + "abcdefg" + "\x1b[2J\x1b[Hx" +
                                "\nScript done on 2024-05-01 10:00:01+00:00\n"},
                    {"timing", "0.100000 7\n0.250000 8\n"}},
                   RecordingFormat::Script,
                   "timing",
                   {{"", 100}, {"abcde\r\nfg\r\n", 250}, {"x\r\n", 0}}},
        // Input logged into the same file is skipped; a resize is followed;
        // the session's length gives the last frame's.
        FormatCase{"ScriptAdvancedTiming",
                   {{"rec", kScriptHeader + "ab" + "typed" + "\rc" + "\x1b[Habcdefg"},
                    {"timing",
                     "H 0.000000 START_TIME 2024-05-01 10:00:00+00:00\n"
                     "H 0.000000 COLUMNS 5\nH 0.000000 LINES 2\n"
                     "H 0.000000 OUTPUT_LOG rec\nH 0.000000 INPUT_LOG rec\n"
                     "O 0.200000 2\nI 0.100000 5\nO 0.100000 2\n"
                     "S 0.100000 SIGWINCH ROWS=2 COLS=10\nO 0.000000 10\n"
                     "H 0.000000 DURATION 1.000000\nH 0.000000 EXIT_CODE 0\n"}},
                   RecordingFormat::Script,
                   "timing",
                   {{"", 200}, {"ab\r\n", 200}, {"cb\r\n", 100}, {"abcdefg\r\n", 500}}}),
    [](const testing::TestParamInfo<FormatCase>& info) { return info.param.name; });

// A recording that must be refused, and the message for it.
struct ErrorCase {
    const char* name;
    Files files;
    RecordingFormat format;
    QString timing;
    // The complete message, compared character by character, so a change of wording in the
    // importer needs a change here too.
    const char* message;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class MalformedRecording : public testing::TestWithParam<ErrorCase> {};

// The file is named as plain "rec" in the messages because importFiles makes its temporary folder
// the current one.
TEST_P(MalformedRecording, SaysWhereAndWhatWasExpected) {
    const ErrorCase& c = GetParam();
    try {
        importFiles(c.files, c.format, "rec", c.timing);
        // Reached when the import returns, so a recording that is wrongly accepted fails the test
        // instead of passing unseen. Exceptions of other types are not caught here and fail it as
        // well.
        ADD_FAILURE() << "no error";
    } catch (const ImportError& e) {
        EXPECT_EQ(e.message(), c.message);
    }
}

// Wraps bytes as the single file "rec". It does not look at them, so the ttyrec and script cases
// use it too.
const Files kCast(const QByteArray& bytes) { return {{"rec", bytes}}; }

INSTANTIATE_TEST_SUITE_P(
    Errors, MalformedRecording,
    testing::Values(
        ErrorCase{"MissingFile", {}, RecordingFormat::Cast, {}, "Cannot open file rec"},
        ErrorCase{"HeaderIsNoJson",
                  kCast("version 2\n"),
                  RecordingFormat::Cast,
                  {},
                  "rec:1: error: expected an asciicast header, a JSON object such as "
                  "{\"version\": 2, \"width\": 80, \"height\": 24}"},
        ErrorCase{"HeaderIsBrokenJson",
                  kCast("{\"version\": 2,\n \"width\": }\n"),
                  RecordingFormat::Cast,
                  {},
                  "rec:2: error: expected an asciicast header, a JSON object such as "
                  "{\"version\": 2, \"width\": 80, \"height\": 24}"},
        ErrorCase{"UnknownVersion",
                  kCast("{\"version\": 4, \"width\": 80, \"height\": 24}\n"),
                  RecordingFormat::Cast,
                  {},
                  "rec:1: error: expected \"version\": 1, 2 or 3 in the header"},
        ErrorCase{"NoSize",
                  kCast("{\"version\": 2, \"width\": 80}\n"),
                  RecordingFormat::Cast,
                  {},
                  "rec:1: error: expected the header's \"width\" and \"height\", whole numbers "
                  "from 1 to 1000"},
        ErrorCase{"V3WithoutTerm",
                  kCast("{\"version\": 3, \"width\": 80, \"height\": 24}\n"),
                  RecordingFormat::Cast,
                  {},
                  "rec:1: error: expected the header's \"term\" with \"cols\" and \"rows\", "
                  "whole numbers from 1 to 1000"},
        ErrorCase{"EventIsNoArray",
                  kCast(castV2("[0, \"o\", \"a\"]\n\n{\"time\": 1}\n")),
                  RecordingFormat::Cast,
                  {},
                  "rec:4: error: expected an event [time, code, data]"},
        // A last line without its line break that is no beginning of an
        // event is malformed, not cut.
        ErrorCase{"LastEventMalformedWithoutLineBreak",
                  kCast(castV2("[0, \"o\", \"a\"]\n[1, \"o\" \"b\"]")),
                  RecordingFormat::Cast,
                  {},
                  "rec:3: error: expected an event [time, code, data]"},
        ErrorCase{"V1IsCut",
                  kCast("{\"version\": 1, \"width\": 10, \"height\": 2,\n \"stdout\": [\n"
                        "  [0.1, \"a\"],\n  [0.2, \"b"),
                  RecordingFormat::Cast,
                  {},
                  "rec:4: error: the file ends inside the JSON object begun on line 1, after "
                  "78 bytes: the recording was cut short"},
        ErrorCase{"HeaderIsCut",
                  kCast("{\"version\": 2, \"width\": 20, \"hei"),
                  RecordingFormat::Cast,
                  {},
                  "rec:1: error: the file ends inside the JSON object begun on line 1, after "
                  "32 bytes: the recording was cut short"},
        ErrorCase{"SizeAsAStringWithASign",
                  kCast("{\"version\": 2, \"width\": \"+80\", \"height\": 24}\n"),
                  RecordingFormat::Cast,
                  {},
                  "rec:1: error: expected the header's \"width\" and \"height\", whole numbers "
                  "from 1 to 1000"},
        ErrorCase{"SizeAsAStringWithBlanks",
                  kCast("{\"version\": 2, \"width\": \" 80\", \"height\": 24}\n"),
                  RecordingFormat::Cast,
                  {},
                  "rec:1: error: expected the header's \"width\" and \"height\", whole numbers "
                  "from 1 to 1000"},
        ErrorCase{"TimeAsAStringWithAnExponent",
                  kCast(castV2("[\"1e0\", \"o\", \"a\"]\n")),
                  RecordingFormat::Cast,
                  {},
                  "rec:2: error: expected the event's time, seconds from 0 to 1000000000, first "
                  "in [time, code, data]"},
        ErrorCase{"NegativeTime",
                  kCast(castV2("[-1, \"o\", \"a\"]\n")),
                  RecordingFormat::Cast,
                  {},
                  "rec:2: error: expected the event's time, seconds from 0 to 1000000000, first "
                  "in [time, code, data]"},
        ErrorCase{"DataIsNoString",
                  kCast(castV2("[1, \"o\", 5]\n")),
                  RecordingFormat::Cast,
                  {},
                  "rec:2: error: expected the event's code and data as strings, such as "
                  "[1.5, \"o\", \"text\"]"},
        ErrorCase{"V2TimeGoesBack",
                  kCast(castV2("[2, \"o\", \"a\"]\n[1, \"o\", \"b\"]\n")),
                  RecordingFormat::Cast,
                  {},
                  "rec:3: error: expected a time of 2.000000 s or more: the events' times count "
                  "from the start and never go back"},
        ErrorCase{"BadResize",
                  kCast(castV2("[1, \"r\", \"80 by 24\"]\n")),
                  RecordingFormat::Cast,
                  {},
                  "rec:2: error: expected a resize to \"COLUMNSxROWS\" such as \"100x40\", each "
                  "from 1 to 1000"},
        ErrorCase{"ByteOrderMark",
                  kCast("\xEF\xBB\xBF" + castV2("[0, \"o\", \"a\"]\n")),
                  RecordingFormat::Cast,
                  {},
                  "rec:1: error: the file starts with a UTF-8 byte order mark, which asciicast's "
                  "JSON does not allow"},
        ErrorCase{"InvalidUtf8InAString",
                  kCast(castV2("[0, \"o\", \"a\"]\n[1, \"o\", \"b \xff c\"]\n")),
                  RecordingFormat::Cast,
                  {},
                  "rec:3: error: invalid UTF-8 at byte 13 of the line (0xFF): asciicast files are "
                  "UTF-8 JSON"},
        // An encoded surrogate is no UTF-8 either.
        ErrorCase{"InvalidUtf8InTheHeader",
                  kCast("{\"version\": 1, \"width\": 10, \"height\": 2,\n"
                        " \"title\": \"\xed\xa0\x80\", \"stdout\": []}\n"),
                  RecordingFormat::Cast,
                  {},
                  "rec:2: error: invalid UTF-8 at byte 12 of the line (0xED): asciicast files are "
                  "UTF-8 JSON"},
        // Sums of such times no longer fit in 64 bits.
        ErrorCase{"TimesAddUpPastAnyRecording",
                  kCast("{\"version\": 3, \"term\": {\"cols\": 10, \"rows\": 2}}\n" +
                        QByteArray("[1000000000, \"o\", \".\"]\n").repeated(9300)),
                  RecordingFormat::Cast,
                  {},
                  "rec: error: the recording lasts more than 1000000000 s by its event 2; "
                  "--idle-limit shortens its pauses"},
        ErrorCase{"TtyrecClockJumpsBackAndForth",
                  kCast([] {
                      // Built in a lambda called on the spot, since the list of cases takes
                      // expressions and this one needs a loop.
                      QByteArray records;
                      // Even records stand at the start of the clock and odd ones at its end,
                      // which gives 4000 jumps forward of 2594967295 s. The first one alone, at
                      // event 2, is past the limit of 1000000000 s; together they would pass 64
                      // bits of microseconds.
                      for (int i = 0; i < 8000; ++i) {
                          // ttyrecRecord adds 1700000000 to its argument, so taking that off first
                          // puts the record at 4294967295, the largest value its 32-bit field for
                          // the seconds can hold.
                          records += ttyrecRecord(i % 2 == 0 ? 0 : 4294967295.0 - 1700000000, "x");
                      }
                      return records;
                  }()),
                  RecordingFormat::Ttyrec,
                  {},
                  "rec: error: the recording lasts more than 1000000000 s by its event 2; "
                  "--idle-limit shortens its pauses"},
        ErrorCase{"V1EventIsNoPair",
                  kCast("{\"version\": 1, \"width\": 10, \"height\": 2, "
                        "\"stdout\": [[0.1, \"a\"], [\"b\"]]}\n"),
                  RecordingFormat::Cast,
                  {},
                  "rec: error: expected \"stdout\" event 2 as [delay, data], a number of "
                  "seconds and a string"},
        ErrorCase{"V1WithoutStdout",
                  kCast("{\"version\": 1, \"width\": 10, \"height\": 2}\n"),
                  RecordingFormat::Cast,
                  {},
                  "rec:1: error: expected the \"stdout\" events of asciicast v1"},
        ErrorCase{"TtyrecMicroseconds",
                  kCast(QByteArray("\0\0\0\0\x40\x42\x0f\0\0\0\0\0", 12)),
                  RecordingFormat::Ttyrec,
                  {},
                  "rec: record 1 at byte 0: error: expected microseconds below 1000000, not "
                  "1000000"},
        ErrorCase{"ScriptWithoutTiming",
                  kCast("abc"),
                  RecordingFormat::Script,
                  {},
                  "rec is a typescript of script(1): its timing file is needed too, --timing "
                  "FILE"},
        ErrorCase{"ScriptTimingLine",
                  {{"rec", "abc"}, {"timing", "0.1 1\nnonsense\n"}},
                  RecordingFormat::Script,
                  "timing",
                  "timing:2: error: expected a delay in seconds from 0 to 1000000000 in a timing "
                  "line \"DELAY BYTES\", or \"O\", \"I\", \"S\" or \"H\" and a delay"},
        ErrorCase{"ScriptTimingBytes",
                  {{"rec", "abc"}, {"timing", "O 0.1 many\n"}},
                  RecordingFormat::Script,
                  "timing",
                  "timing:1: error: expected a count of bytes after the delay"},
        ErrorCase{"ScriptResize",
                  {{"rec", "abc"}, {"timing", "S 0.1 SIGWINCH ROWS=0 COLS=80\n"}},
                  RecordingFormat::Script,
                  "timing",
                  "timing:1: error: expected SIGWINCH ROWS=R COLS=C, each from 1 to 1000"},
        // More than an event holds is refused before the typescript is read.
        ErrorCase{"ScriptTimingHugeByteCount",
                  {{"rec", "abc"}, {"timing", "0.1 999999999999\n"}},
                  RecordingFormat::Script,
                  "timing",
                  "timing:1: error: expected a count of at most 67108864 bytes (64 MiB) after "
                  "the delay, not 999999999999"},
        ErrorCase{"ScriptTypescriptShort",
                  {{"rec", "abc"}, {"timing", "0.1 2\n0.1 5\n"}},
                  RecordingFormat::Script,
                  "timing",
                  "timing:2: error: expected 5 bytes more of rec, which ends before them"}),
    [](const testing::TestParamInfo<ErrorCase>& info) { return info.param.name; });

// A cast whose last line stops before its end, with no line break after it; with one, the same
// line would be malformed and refused.
struct CutCase {
    const char* name;
    QByteArray cast;
    Frames frames;
    // The single warning expected, with the line that was cut and the number of its bytes that are
    // there.
    const char* warning;
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class CutCast : public testing::TestWithParam<CutCase> {};

// As a ttyrec cut in its last record, a cast cut in its last line gives the
// events before the cut and a warning, as players show it.
TEST_P(CutCast, GivesTheEventsBeforeTheCutAndSaysWhere) {
    const CutCase& c = GetParam();
    const ImportResult result = importFiles({{"rec", c.cast}}, RecordingFormat::Cast, "rec");
    EXPECT_EQ(playedFrames(result.text), c.frames) << result.text.toStdString();
    // Comparing the whole list also makes sure that the cut is reported once and that nothing else
    // is.
    EXPECT_EQ(result.warnings, QStringList{c.warning});
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, CutCast,
    testing::Values(
        CutCase{"InAString",
                castV2("[0, \"o\", \"a\"]\n[1, \"o\", \"b"),
                {{"a\r\n", 0}},
                "rec:3: warning: the file ends inside this line, after 11 bytes of it; the "
                "events before it are imported"},
        CutCase{"InAnEscape",
                castV2("[0, \"o\", \"a\"]\n[0.5, \"o\", \"b\"]\n[1, \"o\", \"\\u00"),
                {{"a\r\n", 500}, {"ab\r\n", 0}},
                "rec:4: warning: the file ends inside this line, after 14 bytes of it; the "
                "events before it are imported"},
        CutCase{"InACharacter",
                castV2("[0, \"o\", \"a\"]\n[1, \"o\", \"\xe6\x97"),
                {{"a\r\n", 0}},
                "rec:3: warning: the file ends inside this line, after 12 bytes of it; the "
                "events before it are imported"},
        CutCase{"InATime",
                castV2("[0, \"o\", \"a\"]\n[1.2"),
                {{"a\r\n", 0}},
                "rec:3: warning: the file ends inside this line, after 4 bytes of it; the "
                "events before it are imported"},
        CutCase{"AfterAComma",
                castV2("[0, \"o\", \"a\"]\n[1, \"o\","),
                {{"a\r\n", 0}},
                "rec:3: warning: the file ends inside this line, after 8 bytes of it; the "
                "events before it are imported"},
        CutCase{"InTheCode",
                castV2("[0, \"o\", \"a\"]\n[1, \"o"),
                {{"a\r\n", 0}},
                "rec:3: warning: the file ends inside this line, after 6 bytes of it; the "
                "events before it are imported"},
        CutCase{"Version3AfterAComment",
                "{\"version\": 3, \"term\": {\"cols\": 10, \"rows\": 2}}\n"
                "[0.5, \"o\", \"a\"]\n# note\n[0.5, \"o\", \"\\r",
                {{"", 500}, {"a\r\n", 0}},
                "rec:4: warning: the file ends inside this line, after 14 bytes of it; the "
                "events before it are imported"}),
    [](const testing::TestParamInfo<CutCase>& info) { return info.param.name; });

// The files give one clue at a time: an extension that says nothing with content that does, or the
// reverse.
TEST(FormatDetection, FromContentThenExtension) {
    // castV2("") is a header without events, which is enough to be recognised. The file rec.ttyrec
    // holds a mere word, so its extension has to decide, while notes.bin offers neither clue and
    // has to be refused.
    InFolder folder({{"a.cast", "{\"version\": 2}"},
                     {"a.bin", castV2("")},
                     {"bom.bin", "\xEF\xBB\xBF" + castV2("")},
                     {"typescript", kScriptHeader},
                     {"rec.ttyrec", "anything"},
                     {"rec.bin", ttyrecRecord(0, "a")},
                     {"notes.bin", "Dear diary"}});
    EXPECT_EQ(detectFormat("a.bin", false), RecordingFormat::Cast);
    // So that the reader can say what is wrong with it.
    EXPECT_EQ(detectFormat("bom.bin", false), RecordingFormat::Cast);
    // No extension here: the "Script started on" line alone tells.
    EXPECT_EQ(detectFormat("typescript", false), RecordingFormat::Script);
    EXPECT_EQ(detectFormat("rec.ttyrec", false), RecordingFormat::Ttyrec);
    // A ttyrec has no signature, so this has to be recognised from the 12-byte head of its record
    // and the data after it.
    EXPECT_EQ(detectFormat("rec.bin", false), RecordingFormat::Ttyrec);
    // With true as the second argument the answer is Script, even for a name and content that both
    // speak for a cast.
    EXPECT_EQ(detectFormat("a.cast", true), RecordingFormat::Script);
    try {
        // The return value is dropped on purpose: an exception is the expected outcome, and the
        // line after this one is reached when there was none.
        detectFormat("notes.bin", false);
        ADD_FAILURE() << "no error";
    } catch (const ImportError& e) {
        EXPECT_EQ(e.message(),
                  "cannot tell what kind of recording notes.bin is; --format cast, ttyrec or "
                  "script says it");
    }
}

// The limit has to act while frames are being added, so that a long recording is stopped early and
// not after its whole text has been built.
TEST(FrameBuilder, RefusesTextOverItsCapacityAsItGrows) {
    // The second argument is the capacity in bytes, the 40 that the message names.
    FrameBuilder frames(0, 40);
    // Two texts take turns so that successive calls really change the screen. Three frames of ten
    // characters make 30 bytes before line breaks and delays are added, and with those the third
    // frame no longer fits in 40. These first three calls stand outside the try, so they must
    // succeed.
    frames.change(0, {"0123456789"});
    frames.change(1000, {"abcdefghij"});
    frames.change(2000, {"0123456789"});
    try {
        // The third frame's delay is known when this fourth change arrives, so this is where it
        // can be completed and found too long. finish() is inside the try as well, so the test
        // does not depend on which of the two calls throws.
        frames.change(3000, {"abcdefghij"});
        frames.finish(4000);
        // The size is printed to show how far the text grew past the limit.
        ADD_FAILURE() << "no error; " << frames.text().size() << " bytes";
    } catch (const ImportError& e) {
        EXPECT_EQ(e.message(),
                  "the animation text would take more than the 40 bytes the editor holds, at "
                  "frame 3; --min-delay joins quick changes and makes it shorter");
    }
}

}  // namespace
}  // namespace quibbet::importing

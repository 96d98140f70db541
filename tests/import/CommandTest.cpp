// quibbet-cli import as a user runs it: an animation exported as a cast comes
// back with its frames and delays; what it says and leaves behind; and
// recordings made here by the real recorders.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <cctype>
#include <map>

#include "ImportSupport.h"

namespace quibbet::importing {
namespace {

// Runs quibbet-cli as a child process in a temporary folder and checks what a user would see: exit
// status, printed text and the files left behind. The parameterised suites take a case through
// import, or through export and then import, and compare the resulting animation with one gained
// another way. The recorder tests make a recording with an outside program, then work out the
// expected delays from the recording's own time stamps, using readers written here and not the
// importer under test. Files are named relative to the temporary folder, which is also the child's
// working folder.
class Command : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString path(const QString& name) const { return dir.filePath(name); }
    // A failed assertion here ends this helper and marks the test as failed, but the body of the
    // test goes on.
    void write(const QString& name, const QByteArray& bytes) {
        ASSERT_TRUE(writeFile(path(name), bytes));
    }
    Outcome cli(const QStringList& args) const { return runProgram(QUIBBET_CLI, args, dir.path()); }
    Outcome run(const QString& program, const QStringList& args) const {
        return runProgram(program, args, dir.path());
    }

    // Removed with all its contents when the fixture is destroyed, so no test sees files left by
    // another.
    QTemporaryDir dir;
};

struct RoundTripCase {
    const char* name;
    QByteArray animation;
};

// GoogleTest finds this overload by the argument's type and prints the case's name in place of a
// dump of the struct's bytes.
void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

// Command already derives from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class RoundTrip : public Command, public testing::WithParamInterface<RoundTripCase> {};

// The screen a frame gives: its lines without trailing blanks, up to the last
// that is not empty.
std::vector<PlayedFrame> asScreens(std::vector<PlayedFrame> frames) {
    // The frames came by value, so they are changed in place without touching the caller's. Delays
    // are left alone and still count when two lists are compared.
    for (PlayedFrame& frame : frames) {
        QList<QByteArray> lines = frame.text.split('\n');
        // Splitting at "\n" leaves a "\r" at the end of a line, possibly after blanks, so both are
        // stripped in any order: "ab \r" becomes "ab". Blanks at the start of a line stay, since
        // they place the text on the screen.
        for (QByteArray& line : lines) {
            while (line.endsWith(' ') || line.endsWith('\r')) line.chop(1);
        }
        while (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
        // Empty lines above or between text are kept, so a picture that moved up or down is
        // noticed. The last line gets no line break, and a frame of nothing but blanks becomes
        // empty text. For example "\r\n  x \r\n" gives "\r\n  x".
        frame.text = lines.join("\r\n");
    }
    return frames;
}

// Frames that hold no "<" or ">", differ from the one before and have a
// delay come back as they were, without the blanks at their ends.
TEST_P(RoundTrip, ExportedCastImportsToTheSameFrames) {
    // The animation passes through two runs, a.txt to a.cast and a.cast to b.txt. Each status is
    // asserted before the next step, so a failed export is not reported as a fault of the import.
    write("a.txt", GetParam().animation);
    const Outcome exported = cli({"export", "a.txt", "-o", "a.cast"});
    ASSERT_EQ(exported.status, 0) << exported.err.toStdString();
    const Outcome imported = cli({"import", "a.cast", "-o", "b.txt"});
    ASSERT_EQ(imported.status, 0) << imported.err.toStdString();
    const std::vector<PlayedFrame> frames = playedFrames(GetParam().animation);
    // Two empty lists would compare equal and the test would prove nothing.
    ASSERT_FALSE(frames.empty());
    // Both sides go through asScreens, so blanks at the ends of lines and frames may differ, while
    // the visible text, the delays and the number of frames may not.
    EXPECT_EQ(asScreens(playedFrames(readFile(path("b.txt")))), asScreens(frames));
    // Nothing was replaced or dropped, so the import must print no message. That includes the case
    // whose text already holds the characters which '<' and '>' are turned into.
    EXPECT_EQ(imported.err, "");
}

// EXAMPLES is a string literal set by the build and joined to "/" at compile time. The files are
// read while the tests are being registered, before any fixture or temporary folder exists.
QByteArray example(const char* name) { return readFile(QStringLiteral(EXAMPLES "/") + name); }

// The last argument makes the case's name part of the test's name, so names must be unique and
// hold only letters, digits and underscores. The delays run from 1 ms to 60000 ms: neither a very
// short frame nor a long pause may be altered on the way.
INSTANTIATE_TEST_SUITE_P(
    Animations, RoundTrip,
    testing::Values(RoundTripCase{"Faces", "(o_o)\r\n<400>\r\n(-_-)\r\n<150>\r\n"},
                    RoundTripCase{"EmptyFramesAndEmptyFirstLines",
                                  "<100>\r\n \r\n  x\r\n<250>\r\n \r\n\r\n    y\r\n<1>\r\n"},
                    RoundTripCase{"WideCharactersAndAmpersands",
                                  "\u65e5\u672c && \u2039\u203A\r\n<300>\r\n\u8a9e\r\n<1234>\r\n"},
                    RoundTripCase{"LongPausesAndShortOnes",
                                  "a\r\n<60000>\r\nb\r\n<1>\r\nc\r\n<2>\r\n"},
                    RoundTripCase{"Rocket", example("rocket.txt")},
                    RoundTripCase{"Bounce", example("bounce.txt")}),
    [](const testing::TestParamInfo<RoundTripCase>& info) { return info.param.name; });

// Gives two frames. The first shows "<a>" in reverse video from 0 to 1 s; the second adds "b"
// below it and, with nothing after it, lasts 0 ms, hence 1000 ms in all. The marker at 0.5 s
// starts no frame. "<a>" stands on the screen in both frames, so its two brackets are replaced
// twice, which makes the 4 in the expected message.
const QByteArray kCast =
    "{\"version\": 2, \"width\": 20, \"height\": 3}\n"
    "[0, \"o\", \"\\u001b[7m<a>\\u001b[0m\"]\n[0.5, \"m\", \"here\"]\n"
    "[1, \"o\", \"\\r\\nb\"]\n";

using Files = std::map<QString, QByteArray>;

struct CommandCase {
    const char* name;
    QStringList args;
    // The three expectations that follow are compared in full, so changing a message's wording in
    // the program means changing it in the cases too.
    int status;
    QByteArray out;
    QByteArray err;
    // Whether out.txt exists afterwards. Cases that name another output file set it to false, and
    // old.txt is checked separately.
    bool written;
    // Inputs beyond the fixed ones that every case gets. They are written last, so a case could
    // also replace a fixed file by using its name. The default lets a case leave the field out.
    Files files = {};
};

void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

class ImportCommand : public Command, public testing::WithParamInterface<CommandCase> {};

// An import that fails leaves no file behind, and an existing one as it was.
TEST_P(ImportCommand, StatusMessagesAndOutput) {
    const CommandCase& c = GetParam();
    write("rec.cast", kCast);
    write("bad.cast", "{\"version\": 2, \"width\": 20, \"height\": 3}\n[0, \"o\"]\n");
    write("old.txt", "old\r\n<1>\r\n");
    // The link's target is a relative name, so it is looked up in the folder that holds the link,
    // whatever folder the test itself runs in. It gives old.txt a second name that a plain
    // comparison of paths would not match.
    ASSERT_TRUE(QFile::link("old.txt", path("link.txt")));
    for (const auto& [name, bytes] : c.files) write(name, bytes);
    const Outcome r = cli(QStringList{"import"} + c.args);
    // These checks do not stop at the first mismatch, so one run shows status, messages and files
    // together. The conversion to std::string makes GoogleTest print the text in readable form.
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out.toStdString(), c.out.toStdString());
    EXPECT_EQ(r.err.toStdString(), c.err.toStdString());
    EXPECT_EQ(QFile::exists(path("out.txt")), c.written);
    // Checked for every case, and it matters most where old.txt is the output: a refused or failed
    // import must not have emptied or replaced it.
    EXPECT_EQ(readFile(path("old.txt")), "old\r\n<1>\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ImportCommand,
    testing::Values(
        CommandCase{"SaysWhatTheTextCannotKeep",
                    {"rec.cast", "-o", "out.txt"},
                    0,
                    "out.txt: 2 frames, 1000 ms\n",
                    "quibbet-cli: 4 '<' and '>' became '\u2039' and '\u203A': a frame cannot "
                    "hold them\n"
                    "quibbet-cli: colours and attributes (bold, underline, ...) are dropped: a "
                    "frame holds text only\n"
                    "quibbet-cli: marker at 500 ms: here\n",
                    true},
        // Labels are cut at their first line break, long ones shortened,
        // and control characters are shown, not passed to the terminal.
        CommandCase{"MarkerLabelsOnOneLine",
                    {"labels.cast", "-o", "out.txt"},
                    0,
                    "out.txt: 1 frame, 0 ms\n",
                    "quibbet-cli: marker at 0 ms: " + QByteArray(80, 'x') +
                        "\u2026\n"
                        "quibbet-cli: marker at 0 ms: chapter 2\u2026\n"
                        "quibbet-cli: marker at 0 ms: \\x1b]0;title\\x07\n",
                    true,
                    {{"labels.cast",
                      "{\"version\": 2, \"width\": 20, \"height\": 3}\n"
                      "[0, \"m\", \"" +
                          QByteArray(10 * 1000 * 1000, 'x') +
                          "\"]\n"
                          "[0, \"m\", \"chapter 2\\nmore\"]\n"
                          "[0, \"m\", \"\\u001b]0;title\\u0007\"]\n"}}},
        // As players do, the records before the cut are shown.
        CommandCase{"TtyrecCutInItsLastRecord",
                    {"cut.ttyrec", "-o", "out.txt"},
                    0,
                    "out.txt: 2 frames, 500 ms\n",
                    "quibbet-cli: cut.ttyrec: record 3 at byte 31: warning: the file ends inside "
                    "this record, after 2 of its 4 bytes of output; the records before it are "
                    "imported\n",
                    true,
                    {{"cut.ttyrec", ttyrecRecord(0, "one") + ttyrecRecord(0.5, "\rtwo") +
                                        ttyrecRecord(1, "\rsix").chopped(2)}}},
        CommandCase{"TtyrecCutInItsLastHeader",
                    {"cut.ttyrec", "-o", "out.txt"},
                    0,
                    "out.txt: 1 frame, 0 ms\n",
                    "quibbet-cli: cut.ttyrec: record 2 at byte 15: warning: the file ends inside "
                    "this record, after 5 of the 12 bytes of its header; the records before it "
                    "are imported\n",
                    true,
                    {{"cut.ttyrec", ttyrecRecord(0, "one") + ttyrecRecord(1, "two").left(5)}}},
        CommandCase{"CastCutInItsLastLine",
                    {"cut.cast", "-o", "out.txt"},
                    0,
                    "out.txt: 2 frames, 500 ms\n",
                    "quibbet-cli: cut.cast:4: warning: the file ends inside this line, after 14 "
                    "bytes of it; the events before it are imported\n",
                    true,
                    {{"cut.cast",
                      "{\"version\": 2, \"width\": 20, \"height\": 3}\n[0, \"o\", \"one\"]\n"
                      "[0.5, \"o\", \"\\rtwo\"]\n[1, \"o\", \"\\rsi"}}},
        // Ends at the bound, at once, with nothing written.
        CommandCase{"EndlessInput",
                    {"/dev/zero", "--format", "cast", "-o", "out.txt"},
                    2,
                    "",
                    "quibbet-cli: /dev/zero:1: error: the line is longer than 64 MiB, the most an "
                    "asciicast line may hold\n",
                    false},
        CommandCase{"OutIsIn",
                    {"--format", "cast", "old.txt", "-o", "old.txt"},
                    2,
                    "",
                    "quibbet-cli: -o old.txt is the recording old.txt itself; the animation needs "
                    "a file of its own\n",
                    false},
        CommandCase{"OutIsInUnderAnotherName",
                    {"--format", "cast", "link.txt", "-o", "./old.txt"},
                    2,
                    "",
                    "quibbet-cli: -o ./old.txt is the recording link.txt itself; the animation "
                    "needs a file of its own\n",
                    false},
        CommandCase{"OutIsTheTiming",
                    {"rec.cast", "--timing", "old.txt", "-o", "old.txt"},
                    2,
                    "",
                    "quibbet-cli: -o old.txt is the timing file old.txt itself; the animation "
                    "needs a file of its own\n",
                    false},
        CommandCase{"MalformedEvent",
                    {"bad.cast", "-o", "out.txt"},
                    2,
                    "",
                    "quibbet-cli: bad.cast:2: error: expected an event [time, code, data]\n",
                    false},
        CommandCase{"MalformedEventKeepsTheOldFile",
                    {"--format", "cast", "bad.cast", "-o", "old.txt"},
                    2,
                    "",
                    "quibbet-cli: bad.cast:2: error: expected an event [time, code, data]\n",
                    false},
        CommandCase{"MissingRecording",
                    {"none.cast", "-o", "out.txt"},
                    2,
                    "",
                    "quibbet-cli: Cannot open file none.cast\n",
                    false},
        CommandCase{"OutputCannotBeCreated",
                    {"rec.cast", "-o", "no/out.txt"},
                    2,
                    "",
                    "quibbet-cli: Cannot create file no/out.txt: No such file or directory\n",
                    false},
        CommandCase{"UnknownFormat",
                    {"--format", "gif", "rec.cast", "-o", "out.txt"},
                    2,
                    "",
                    "quibbet-cli: unknown format 'gif'; use cast, ttyrec or script\n"
                    "Try 'quibbet-cli import --help'.\n",
                    false},
        CommandCase{"NoOutput",
                    {"rec.cast"},
                    2,
                    "",
                    "quibbet-cli: import needs -o OUT\nTry 'quibbet-cli import --help'.\n",
                    false},
        CommandCase{"BadMinDelay",
                    {"--min-delay", "-5", "rec.cast", "-o", "out.txt"},
                    2,
                    "",
                    "quibbet-cli: --min-delay: '-5' is not a whole number of milliseconds, 0 or "
                    "more\nTry 'quibbet-cli import --help'.\n",
                    false},
        CommandCase{"BadSize",
                    {"--size", "80", "rec.cast", "-o", "out.txt"},
                    2,
                    "",
                    "quibbet-cli: --size: '80' is not COLUMNSxROWS, each from 1 to 1000\n"
                    "Try 'quibbet-cli import --help'.\n",
                    false}),
    [](const testing::TestParamInfo<CommandCase>& info) { return info.param.name; });

struct PipeCase {
    const char* name;
    Files files;
    // The file given on standard input, and the arguments that read it there.
    QString piped;
    // Standard input appears here as "-" or "/dev/stdin", standing alone as an argument. The test
    // depends on that to put the file's name in its place for the second run.
    QStringList args;
};

void PrintTo(const PipeCase& c, std::ostream* os) { *os << c.name; }

class FromAPipe : public Command, public testing::WithParamInterface<PipeCase> {};

// A recording read from a pipe gives what the file gives.
TEST_P(FromAPipe, ImportsAsTheFileDoes) {
    const PipeCase& c = GetParam();
    for (const auto& [name, bytes] : c.files) write(name, bytes);
    QProcess process;
    process.setWorkingDirectory(dir.path());
    process.start(QUIBBET_CLI, QStringList{"import"} + c.args + QStringList{"-o", "piped.txt"});
    ASSERT_TRUE(process.waitForStarted());
    // The piped name must be a key of files, since at() throws for one that is missing.
    process.write(c.files.at(c.piped));
    // Closes the pipe once the buffered bytes are written. Without it a program that reads to the
    // end of its input would wait for more, and the wait below, which has no time limit, would
    // never return.
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished(-1));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();

    QStringList args = c.args;
    // The pattern is anchored at both ends, so options such as "--timing" are left as they are:
    // {"typescript", "--timing", "-"} becomes {"typescript", "--timing", "timing"}. The list is a
    // copy because the case is const.
    args.replaceInStrings(QRegularExpression("^(-|/dev/stdin)$"), c.piped);
    const Outcome fromFile = cli(QStringList{"import"} + args + QStringList{"-o", "file.txt"});
    ASSERT_EQ(fromFile.status, 0) << fromFile.err.toStdString();
    // Keeps two empty results from passing as equal.
    EXPECT_FALSE(readFile(path("file.txt")).isEmpty());
    EXPECT_EQ(readFile(path("piped.txt")), readFile(path("file.txt")));
}

// After the first line come 10 bytes of output, and the timing file below splits them as 7 and 3:
// "abcdefg", then "\rx\n". The lengths must add up to the output if either text is changed.
const QByteArray kTypescript = "Script started on 2024-05-01 10:00:00+00:00\nabcdefg\rx\n";
const QByteArray kTiming = "0.100000 7\n0.250000 3\n";

// No case passes --format, and standard input has no telling file name, so the program has just
// the bytes and the presence of --timing to go by. The version 1 cast is one JSON object spread
// over several lines, so its first line alone is not valid JSON. The last two cases pipe the
// typescript and the timing file in turn.
INSTANTIATE_TEST_SUITE_P(
    Formats, FromAPipe,
    testing::Values(PipeCase{"CastAsDash", {{"rec.cast", kCast}}, "rec.cast", {"-"}},
                    PipeCase{"CastAsDevStdin", {{"rec.cast", kCast}}, "rec.cast", {"/dev/stdin"}},
                    PipeCase{"CastV1OverManyLines",
                             {{"rec.cast",
                               "{\"version\": 1, \"width\": 10, \"height\": 2,\n \"stdout\": [\n"
                               "  [0.1, \"a\"],\n  [0.2, \"\\rb\"]\n ]\n}\n"}},
                             "rec.cast",
                             {"-"}},
                    PipeCase{"Ttyrec",
                             {{"rec.ttyrec", ttyrecRecord(0, "one") + ttyrecRecord(0.5, "\rtwo")}},
                             "rec.ttyrec",
                             {"-"}},
                    PipeCase{"ScriptTypescript",
                             {{"typescript", kTypescript}, {"timing", kTiming}},
                             "typescript",
                             {"-", "--timing", "timing"}},
                    PipeCase{"ScriptTiming",
                             {{"typescript", kTypescript}, {"timing", kTiming}},
                             "timing",
                             {"typescript", "--timing", "-"}}),
    [](const testing::TestParamInfo<PipeCase>& info) { return info.param.name; });

// A bash line with quibbet-cli as $0, so that arguments can be any bytes
// ($'\376.txt') and pipes can be made (<(...)).
Outcome inShell(const QString& folder, const QString& line) {
    return runProgram("/bin/bash", {"-c", line, QUIBBET_CLI}, folder);
}

// A named pipe without a writer is read as an empty recording, without
// waiting for one, and a process substitution as a file. `timeout` only
// keeps a broken build from hanging the tests.
TEST_F(Command, ReadsPipesWithoutWaitingForAWriter) {
    write("rec.cast", kCast);
    const Outcome noWriter =
        inShell(dir.path(), "mkfifo fifo.cast && timeout 60 \"$0\" import fifo.cast -o out.txt");
    EXPECT_EQ(noWriter.status, 2);
    EXPECT_TRUE(
        noWriter.err.startsWith("quibbet-cli: fifo.cast:1: error: expected an asciicast "
                                "header"))
        << noWriter.err.toStdString();
    EXPECT_FALSE(QFile::exists(path("out.txt")));
    // A timing file that is such a pipe is read as an empty one.
    write("empty", "");
    const Outcome timing = inShell(
        dir.path(), "mkfifo timing && timeout 60 \"$0\" import rec.cast --timing timing -o a.txt");
    const Outcome emptyTiming = cli({"import", "rec.cast", "--timing", "empty", "-o", "b.txt"});
    EXPECT_EQ(timing.status, emptyTiming.status);
    EXPECT_EQ(timing.err, QByteArray(emptyTiming.err).replace("empty", "timing"));
    EXPECT_EQ(readFile(path("a.txt")), readFile(path("b.txt")));
    const Outcome substituted =
        inShell(dir.path(), "timeout 60 \"$0\" import <(cat rec.cast) --format cast -o out.txt");
    EXPECT_EQ(substituted.status, 0) << substituted.err.toStdString();
    const Outcome fromFile = cli({"import", "rec.cast", "-o", "file.txt"});
    EXPECT_EQ(readFile(path("out.txt")), readFile(path("file.txt")));
}

// Standard input is the file OUT names: writing it would lose the recording.
TEST_F(Command, RefusesToWriteOverTheRecordingOnStandardInput) {
    write("rec.cast", kCast);
    QProcess process;
    process.setWorkingDirectory(dir.path());
    // The child gets the file itself as standard input, not a pipe, so "-" and rec.cast are the
    // same file under different names.
    process.setStandardInputFile(path("rec.cast"));
    process.start(QUIBBET_CLI, {"import", "-", "-o", "rec.cast"});
    ASSERT_TRUE(process.waitForFinished(-1));
    EXPECT_EQ(process.exitCode(), 2);
    EXPECT_EQ(process.readAllStandardError(),
              "quibbet-cli: -o rec.cast is the recording - itself; the animation needs a file of "
              "its own\n");
    // The status and message alone would not show whether the file had been opened for writing,
    // and so emptied, before the refusal.
    EXPECT_EQ(readFile(path("rec.cast")), kCast);
}

// Writes `bytes` to the file of that name in `folder`, the name being bytes.
void writeNamed(const QString& folder, const QByteArray& name, const QByteArray& bytes) {
    QFile file;
    const QByteArray path = QFile::encodeName(folder) + '/' + name;
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path.toStdString();
    ASSERT_TRUE(file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray readNamed(const QString& folder, const QByteArray& name) {
    QFile file;
    const int fd = ::open((QFile::encodeName(folder) + '/' + name).constData(), O_RDONLY);
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        return "<missing>";
    }
    return file.readAll();
}

// Names are bytes: a recording, its timing file and OUT whose names are not
// UTF-8 are opened and written by their exact bytes, so two such names stay
// two files, and messages show the bytes.
TEST_F(Command, NamesThatAreNotUtf8AreTheirBytes) {
    writeNamed(dir.path(), "\xfe.cast", kCast);
    writeNamed(dir.path(), "\xfc", kTypescript);
    writeNamed(dir.path(), "\xfb", kTiming);
    const Outcome cast = inShell(dir.path(), "\"$0\" import $'\\376.cast' -o $'\\375.txt'");
    EXPECT_EQ(cast.status, 0) << cast.err.toStdString();
    EXPECT_EQ(cast.out, "\\xfd.txt: 2 frames, 1000 ms\n");
    const Outcome script =
        inShell(dir.path(), "\"$0\" import $'\\374' --timing $'\\373' -o $'\\372.txt'");
    EXPECT_EQ(script.status, 0) << script.err.toStdString();
    const Outcome recorded = inShell(
        dir.path(), "\"$0\" record --quiet --command 'printf recorded' -o $'\\376.txt' </dev/null");
    EXPECT_EQ(recorded.status, 0) << recorded.err.toStdString();

    EXPECT_TRUE(readNamed(dir.path(), "\xfd.txt").contains("\u2039a\u203A"));
    EXPECT_TRUE(readNamed(dir.path(), "\xfa.txt").contains("abcdefg"));
    EXPECT_TRUE(readNamed(dir.path(), "\xfe.txt").contains("recorded"));
    EXPECT_EQ(inShell(dir.path(), "ls -1 | od -An -c").out,
              inShell(dir.path(),
                      "printf '\\372.txt\\n\\373\\n\\374\\n\\375.txt\\n\\376.cast\\n"
                      "\\376.txt\\n' | od -An -c")
                  .out);

    const Outcome missing = inShell(dir.path(), "\"$0\" import $'\\371.cast' -o out.txt");
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err, "quibbet-cli: Cannot open file \\xf9.cast\n");
    // Qt cannot remove names that are not UTF-8.
    inShell(dir.path(), "rm -f -- *");
}

// The recorders run a small command that shows three frames with known
// pauses; the imported delays are the pauses within the recorders' jitter.
// What a recorder wrote down: each piece of output it read, stamped with its
// time in seconds from any fixed origin.
struct Stamped {
    // The origin differs between recorders, so a single stamp means nothing by itself;
    // expectFrames uses only differences between two stamps of one recording.
    double at;
    QByteArray bytes;
};

// An asciicast v2: a header line, then [time, "o", text] events.
std::vector<Stamped> castStamps(const QByteArray& cast) {
    std::vector<Stamped> stamps;
    const QList<QByteArray> lines = cast.split('\n');
    // Starts after the header line. The empty piece behind the last line break parses to an empty
    // array and is passed over by the size check, as are events with a code other than "o". Times
    // here count from the start of the recording, so they need no adding up.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QJsonArray event = QJsonDocument::fromJson(lines[i]).array();
        if (event.size() == 3 && event[1].toString() == "o") {
            stamps.push_back({event[0].toDouble(), event[2].toString().toUtf8()});
        }
    }
    return stamps;
}

// A ttyrec: records of seconds, microseconds and length, 32-bit little-endian,
// each followed by its bytes.
std::vector<Stamped> ttyrecStamps(const QByteArray& file) {
    std::vector<Stamped> stamps;
    // Does not check the range itself: the loop's condition guarantees that the 12 header bytes
    // read through it are there.
    const auto word = [&](qsizetype at) {
        return qFromLittleEndian<quint32>(file.constData() + at);
    };
    for (qsizetype at = 0; at + 12 <= file.size();) {
        const quint32 length = word(at + 8);
        // Seconds and microseconds are joined as a double: 5 and 250000 give 5.25. mid() stops at
        // the end of the file, so a last record that was cut short gives the bytes it has.
        stamps.push_back({word(at) + word(at + 4) / 1e6, file.mid(at + 12, length)});
        at += 12 + length;
    }
    return stamps;
}

// script's timing file gives each piece's delay since the one before and its
// length ("O delay length" in the advanced format, where only O is output);
// the typescript holds the pieces after its first line.
std::vector<Stamped> scriptStamps(const QByteArray& timing, const QByteArray& typescript) {
    std::vector<Stamped> stamps;
    // Skips the first line, which script writes itself. Its closing line needs no such care,
    // because the lengths in the timing file end before it.
    qsizetype at = typescript.indexOf('\n') + 1;
    double clock = 0;
    for (const QByteArray& line : timing.split('\n')) {
        QList<QByteArray> fields = line.split(' ');
        const bool advanced =
            !fields.isEmpty() && !fields[0].isEmpty() && std::isalpha(fields[0][0]);
        // Taking the type off the front leaves the delay and length at 0 and 1 in both formats, so
        // this must come before they are read. "O 0.25 3" and "0.25 3" both end as {"0.25", "3"}
        // with type O.
        const QByteArray type = advanced ? fields.takeFirst() : QByteArray("O");
        // The size check drops the empty piece after the last line break. Header lines are dropped
        // before the clock moves, since they are no pause in the session.
        if (fields.size() < 2 || type == "H") continue;
        // Every other event moves the clock, even one that is not output, because the next delay
        // counts from it: "I 0.1 1" followed by "O 0.2 3" puts the output at 0.3 s. The place in
        // the typescript moves for output alone.
        clock += fields[0].toDouble();
        if (type != "O") continue;
        const qsizetype length = fields[1].toLongLong();
        stamps.push_back({clock, typescript.mid(at, length)});
        at += length;
    }
    return stamps;
}

// When the output first held `word`, as the recorder stamped it.
double stampOf(const std::vector<Stamped>& stamps, const QByteArray& word) {
    QByteArray output;
    for (const Stamped& stamp : stamps) {
        // The output is gathered first because a recorder may read one word in two pieces. If "t"
        // and "wo" arrive separately, the stamp of "wo" counts, as the word is complete only then.
        output += stamp.bytes;
        if (output.contains(word)) return stamp.at;
    }
    // ASSERT macros need a function that returns void, so the failure is recorded this way and 0
    // is returned to let the caller finish.
    ADD_FAILURE() << "the recording never shows " << word.toStdString();
    return 0;
}

class Recorder : public Command {
protected:
    void SetUp() override {
        Command::SetUp();
        // The doubled backslash leaves "\r" for the shell's printf to turn into a carriage return.
        // Each word has three letters and so fully covers the one before it on the same row; a
        // shorter word would leave letters behind and change the expected frames.
        write("frames.sh", "printf one; sleep 0.4; printf '\\rtwo'; sleep 0.6; printf '\\rsix'\n");
    }

    void skipWithout(const char* tool) {
        if (QStandardPaths::findExecutable(tool).isEmpty()) {
            GTEST_SKIP() << tool << " is not installed";
        }
    }

    // The frames last as long as the recorder's own stamps say, to the
    // millisecond with the rounding carried; a busy machine may stretch or
    // shorten the sleeps themselves.
    void expectFrames(const QStringList& importArgs, const std::vector<Stamped>& stamps) {
        const Outcome r = cli(QStringList{"import"} + importArgs + QStringList{"-o", "out.txt"});
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        std::vector<PlayedFrame> frames = playedFrames(readFile(path("out.txt")));
        // The terminal is blank until the command's first output.
        if (!frames.empty() && frames.front().text.isEmpty()) frames.erase(frames.begin());
        // Asserted, because the lines below index three frames.
        ASSERT_EQ(frames.size(), 3u) << readFile(path("out.txt")).toStdString();
        EXPECT_EQ(frames[0].text, "one\r\n");
        EXPECT_EQ(frames[1].text, "two\r\n");
        EXPECT_EQ(frames[2].text, "six\r\n");
        const double one = stampOf(stamps, "one"), two = stampOf(stamps, "two"),
                     six = stampOf(stamps, "six");
        EXPECT_NEAR(frames[0].delay, (two - one) * 1000, 1.0);
        // The sum is compared, not the second delay alone, so that rounding errors which add up
        // from frame to frame are caught. For stamps at 0, 0.4004 and 1.0008 s, delays of 400 and
        // 601 ms give 1001, within 1 ms of 1000.8. The last frame's delay is not checked, since no
        // later output marks its end.
        EXPECT_NEAR(frames[0].delay + frames[1].delay, (six - one) * 1000, 1.0);
    }
};

TEST_F(Recorder, Asciinema) {
    skipWithout("asciinema");
    QProcess process;
    process.setWorkingDirectory(dir.path());
    // Keeps the recorder from reading the input of whoever runs the tests.
    process.setStandardInputFile(QProcess::nullDevice());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Points the recorder at a folder inside the temporary one, so that the user's own settings do
    // not affect the recording. The environment must be set before the process starts.
    env.insert("ASCIINEMA_CONFIG_HOME", path("config"));
    process.setProcessEnvironment(env);
    process.start("asciinema", {"rec", "-q", "-c", "sh frames.sh", "rec.cast"});
    ASSERT_TRUE(process.waitForFinished(-1));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    expectFrames({"rec.cast"}, castStamps(readFile(path("rec.cast"))));
}

TEST_F(Recorder, Ttyrec) {
    skipWithout("ttyrec");
    skipWithout("script");
    // ttyrec records only on a terminal: script gives it one.
    const Outcome r = run("script", {"-qec", "ttyrec -e 'sh frames.sh' rec.ttyrec", "/dev/null"});
    // With -e, script returns the status of the command it ran, so this covers ttyrec as well as
    // script.
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    expectFrames({"rec.ttyrec"}, ttyrecStamps(readFile(path("rec.ttyrec"))));
}

TEST_F(Recorder, Script) {
    skipWithout("script");
    const Outcome r = run("script", {"-q", "-T", "timing", "-c", "sh frames.sh", "typescript"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    // The importer and scriptStamps read the same pair of files separately, so the expected delays
    // do not depend on the importer's reading of them.
    expectFrames({"typescript", "--timing", "timing"},
                 scriptStamps(readFile(path("timing")), readFile(path("typescript"))));
}

TEST_F(Recorder, ScriptAdvancedTiming) {
    skipWithout("script");
    const Outcome r =
        run("script", {"-q", "-m", "advanced", "-T", "timing", "-c", "sh frames.sh", "typescript"});
    // In this format the timing lines start with a letter for their type, which takes scriptStamps
    // through its other branch; the frames expected are the same.
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    expectFrames({"typescript", "--timing", "timing"},
                 scriptStamps(readFile(path("timing")), readFile(path("typescript"))));
}

}  // namespace
}  // namespace quibbet::importing

// quibbet-cli record without a terminal, as a script or CI runs it: the
// frames a program's screens give and their times, what it says and leaves
// behind when nothing can be recorded, and its bounds on a program that
// floods its terminal.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>

#include "ImportSupport.h"

namespace quibbet::importing {
namespace {

class Record : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString path(const QString& name) const { return dir.filePath(name); }
    void write(const QString& name, const QByteArray& bytes) {
        ASSERT_TRUE(writeFile(path(name), bytes));
    }
    Outcome record(const QString& command, const QStringList& more = {}) const {
        return runProgram(QUIBBET_CLI,
                          QStringList{"record", "--command", command, "-o", "out.txt"} + more,
                          dir.path());
    }

    QTemporaryDir dir;
};

// Where each frame starts on the animation's timeline, in milliseconds.
std::vector<std::int64_t> starts(const std::vector<PlayedFrame>& frames) {
    std::vector<std::int64_t> times;
    std::int64_t time = 0;
    for (const PlayedFrame& frame : frames) {
        times.push_back(time);
        time += std::max(frame.delay, 0);
    }
    return times;
}

// Each screen is a frame, in order, lasting until the next one; the pauses
// between them are the program's, as its own clock measured them. The
// program stamps each line just before writing it, and the recorder stamps
// it when it reads it: the two differ by how long the reader waited for the
// scheduler, which on a loaded machine is tens of milliseconds, and by the
// rounding to whole milliseconds.
TEST_F(Record, FramesFollowTheScreensAtTheProgramsPace) {
    write("marks.sh",
          "printf 'first %s\\n' \"$(date +%s%N)\"; sleep 0.5\n"
          "printf 'second %s\\n' \"$(date +%s%N)\"; sleep 0.4\n"
          "printf '\\033[H\\033[2Jthird %s\\n' \"$(date +%s%N)\"; sleep 0.3\n"
          "date +%s%N >end.stamp\n");
    const Outcome r = record("sh marks.sh", {"--size", "40x5"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const std::vector<PlayedFrame> frames = playedFrames(readFile(path("out.txt")));
    ASSERT_FALSE(frames.empty()) << readFile(path("out.txt")).toStdString();
    EXPECT_EQ(r.out, QByteArray("out.txt: ") + QByteArray::number(qsizetype(frames.size())) +
                         " frames, " +
                         QByteArray::number(starts(frames).back() + frames.back().delay) + " ms\n");

    // The screens that hold marks, each once, and the stamps they show.
    static const QRegularExpression mark(QStringLiteral("^(\\w+) (\\d+)$"));
    std::vector<QByteArray> screens;
    std::vector<std::int64_t> shownAt, stampedAt;
    const std::vector<std::int64_t> at = starts(frames);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const QList<QByteArray> lines = frames[i].text.trimmed().split('\n');
        const QRegularExpressionMatch last = mark.match(QString::fromUtf8(lines.back().trimmed()));
        if (!last.hasMatch()) continue;
        screens.push_back(frames[i].text.trimmed());
        shownAt.push_back(at[i]);
        stampedAt.push_back(last.captured(2).toLongLong() / 1000000);
    }
    ASSERT_EQ(screens.size(), 3u) << r.err.toStdString();
    EXPECT_TRUE(screens[0].startsWith("first ")) << screens[0].toStdString();
    EXPECT_TRUE(screens[1].startsWith("first ") && screens[1].contains("\r\nsecond "))
        << screens[1].toStdString();
    EXPECT_TRUE(screens[2].startsWith("third ")) << screens[2].toStdString();
    for (std::size_t i = 1; i < screens.size(); ++i) {
        const std::int64_t recorded = shownAt[i] - shownAt[i - 1];
        const std::int64_t stamped = stampedAt[i] - stampedAt[i - 1];
        EXPECT_NEAR(double(recorded), double(stamped), 100) << "screen " << i;
    }
    // The last screen lasts until the program ends, after its pause.
    const std::int64_t end = readFile(path("end.stamp")).trimmed().toLongLong() / 1000000;
    EXPECT_NEAR(double(frames.back().delay), double(end - stampedAt.back()), 100);
}

// --size, --min-delay and --idle-limit shape the frames as they do for import;
// --quiet says nothing when all is well.
TEST_F(Record, OptionsShapeTheFrames) {
    Outcome r = record("seq 5", {"--size", "10x3", "--quiet"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(r.out + r.err, "");
    std::vector<PlayedFrame> frames = playedFrames(readFile(path("out.txt")));
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back().text, "4\r\n5\r\n");

    // Every change of the session is closer than the longest pause asked for.
    r = record("sh -c 'echo a; sleep 0.2; echo b'", {"--min-delay", "100000", "--overwrite"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    frames = playedFrames(readFile(path("out.txt")));
    ASSERT_EQ(frames.size(), 1u) << readFile(path("out.txt")).toStdString();
    EXPECT_EQ(frames[0].text, "a\r\nb\r\n");

    r = record("sh -c 'echo a; sleep 1; echo b'", {"--idle-limit", "0.2", "--overwrite"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    frames = playedFrames(readFile(path("out.txt")));
    const auto a = std::find_if(frames.begin(), frames.end(),
                                [](const PlayedFrame& frame) { return frame.text == "a\r\n"; });
    ASSERT_NE(a, frames.end()) << readFile(path("out.txt")).toStdString();
    EXPECT_LE(a->delay, 200);
}

struct Refusal {
    const char* name;
    QString command;
    QStringList more;
    QByteArray err;
};

void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

class Refused : public Record, public testing::WithParamInterface<Refusal> {};

// When there is nothing to keep, the status is 2 and an existing OUT stays as
// it was.
TEST_P(Refused, LeavesTheOldFile) {
    const Refusal& c = GetParam();
    write("out.txt", "old\r\n<1>\r\n");
    const Outcome r = record(c.command, QStringList{"--quiet"} + c.more);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.toStdString(), c.err.toStdString());
    EXPECT_EQ(readFile(path("out.txt")), "old\r\n<1>\r\n");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"out.txt"});
}

INSTANTIATE_TEST_SUITE_P(
    Runs, Refused,
    testing::Values(
        Refusal{"NoSuchProgram",
                "no-such-program --flag",
                {"--overwrite"},
                "quibbet-cli: cannot start no-such-program: No such file or directory\n"},
        Refusal{"NotAProgram",
                ".",
                {"--overwrite"},
                "quibbet-cli: cannot start .: Permission denied\n"},
        Refusal{"ShowsNothing",
                "sh -c 'exit 4'",
                {"--overwrite"},
                "quibbet-cli: nothing was recorded: the screen never changed (sh exited with "
                "status 4); out.txt is not written\n"},
        Refusal{"UnclosedQuote",
                "sh -c 'echo",
                {"--overwrite"},
                "quibbet-cli: --command: the quote ' is not closed\n"
                "Try 'quibbet-cli record --help'.\n"},
        Refusal{"BadSize",
                "echo",
                {"--size", "80x0", "--overwrite"},
                "quibbet-cli: --size: '80x0' is not COLUMNSxROWS, each from 1 to 1000\n"
                "Try 'quibbet-cli record --help'.\n"},
        // A session cannot be made again, and neither can the one OUT holds.
        Refusal{"ExistingOutWithoutOverwrite",
                "echo new",
                {},
                "quibbet-cli: out.txt exists; --overwrite replaces it\n"
                "Try 'quibbet-cli record --help'.\n"}));

// A program that fails or crashes still gives its animation; its status is
// told, not taken.
TEST_F(Record, TellsTheProgramsEndAndStillWrites) {
    write("out.txt", "old\r\n<1>\r\n");
    const Outcome r = record("sh -c 'echo \"a  <b> & c\"; kill -SEGV $$'", {"--overwrite"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.err.contains("quibbet-cli: the recording ended (sh was killed by signal 11 "))
        << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("quibbet-cli: 2 '<' and '>' became"));
    const std::vector<PlayedFrame> frames = playedFrames(readFile(path("out.txt")));
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back().text, "a  \u2039b\u203A && c\r\n");
}

// A session cannot be made again: one that cannot be written to OUT goes to
// a file of its own in the temporary folder, which the message names.
TEST_F(Record, KeepsASessionItCannotWrite) {
    ASSERT_TRUE(QDir(dir.path()).mkdir("tmp"));
    QProcess process;
    process.setWorkingDirectory(dir.path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TMPDIR", path("tmp"));
    process.setProcessEnvironment(environment);
    process.start(QUIBBET_CLI, {"record", "--quiet", "--size", "20x3", "--command", "echo kept",
                                "-o", "/dev/full"});
    ASSERT_TRUE(process.waitForFinished(-1));
    EXPECT_EQ(process.exitCode(), 2);
    const QByteArray err = process.readAllStandardError();
    const QStringList kept = QDir(path("tmp")).entryList({"quibbet-record-*.txt"}, QDir::Files);
    ASSERT_EQ(kept.size(), 1) << err.toStdString();
    EXPECT_EQ(err.toStdString(),
              "quibbet-cli: Cannot write file /dev/full: No space left on device\n"
              "quibbet-cli: the recording is kept in " +
                  (path("tmp") + "/" + kept.first()).toStdString() + "\n");
    const std::vector<PlayedFrame> frames = playedFrames(readFile(path("tmp/" + kept.first())));
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back().text, "kept\r\n");
}

// The largest resident size of the programs this test has waited for, in KiB.
long largestChildKiB() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_maxrss;
}

// Under AddressSanitizer freed memory is kept back for a while to catch uses
// after free, so the resident size says nothing about what the program holds.
#ifdef __SANITIZE_ADDRESS__
constexpr bool kResidentSizeCounts = false;
#else
constexpr bool kResidentSizeCounts = true;
#endif

// A program that writes as fast as it can costs memory for the screen and
// the animation, not for what it wrote: 7 MB of lines that all differ come
// to a few hundred frames.
TEST_F(Record, FloodKeepsMemoryBounded) {
    const Outcome r = record("sh -c 'seq 1000000'", {"--quiet"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const std::vector<PlayedFrame> frames = playedFrames(readFile(path("out.txt")));
    ASSERT_FALSE(frames.empty());
    EXPECT_TRUE(frames.back().text.endsWith("1000000\r\n"));
    if (kResidentSizeCounts) {
        EXPECT_LT(largestChildKiB(), 160 * 1024);
    }
}

// Past the editor's 64 MiB the recording stops, and what fits is written.
// Each screen of 1000 x 1000 is a new frame of nearly a megabyte, made by a
// few bytes that push every line down one.
TEST_F(Record, StopsAtTheEditorsCapacity) {
    write("push.sh",
          "i=0; while [ $i -lt 1000 ]; do printf '%04d%0995d\\n' $i 0; i=$((i+1)); done\n"
          "while :; do printf '\\033[H\\033[L'; sleep 0.01; done\n");
    const Outcome r = record("sh push.sh", {"--size", "1000x1000"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(
        r.err.contains("quibbet-cli: the animation reached the 64 MiB the editor holds: "
                       "the recording stopped after "))
        << r.err.toStdString();
    const QByteArray text = readFile(path("out.txt"));
    EXPECT_LE(text.size(), 64 * 1024 * 1024);
    EXPECT_GT(text.size(), 60 * 1024 * 1024);
    EXPECT_FALSE(playedFrames(text).empty());
    if (kResidentSizeCounts) {
        EXPECT_LT(largestChildKiB(), 400 * 1024);
    }
}

}  // namespace
}  // namespace quibbet::importing

// Runs the built quibbet-cli: its exit status and output for a few files, and
// the terminal it leaves behind when a playback is stopped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <string>
#include <vector>

namespace {

class QuibbetCli : public testing::Test {
protected:
    // A fatal failure here, even one raised inside write(), keeps the test body from running on
    // missing input.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Two closed markers give two frames, and their delays add up to the 3 ms that check
        // reports.
        write("end.txt", "A<1>\r\nB<2>\r\n");
        // The second marker is opened and never closed. Its '<' follows the B, hence the position
        // 2:2 in the expected warnings.
        write("halt.txt", "A<1>\r\nB<");
        write("error.txt", "A<1ms>");
        // LF only: the file is read as Load reads it, so line 2 is counted.
        write("lf.txt", "A<1>\nB<-3>\n");
    }

    // Returns nothing because ASSERT_TRUE can only be used in a void function. The bytes are on
    // disk once `file` is destroyed at the end.
    void write(const QString& name, const QByteArray& bytes) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // The same for a name of any bytes; Qt cannot remove one that is not
    // UTF-8, so the test removes it.
    void writeNamed(const QByteArray& name, const QByteArray& bytes) {
        const QByteArray path = QFile::encodeName(dir.path()) + '/' + name;
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), bytes.size());
        ::close(fd);
        named.push_back(path);
    }

    void TearDown() override {
        for (const QByteArray& path : named) ::unlink(path.constData());
    }

    struct Result {
        int status;
        QByteArray out;
        QByteArray err;
    };

    Result run(const QStringList& args) { return run(QUIBBET_CLI, args); }
    Result run(const QString& program, const QStringList& args) {
        QProcess process;
        process.setWorkingDirectory(dir.path());
        process.start(program, args);
        process.waitForFinished(-1);
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                process.readAllStandardOutput(), process.readAllStandardError()};
    }

    // A bash line with quibbet-cli as $0, for arguments of any bytes
    // ($'\376.txt').
    Result inShell(const QString& line) { return run("/bin/bash", {"-c", line, QUIBBET_CLI}); }

    QTemporaryDir dir;
    std::vector<QByteArray> named;
};

// The status is 0 when the files play to the end, even with a warning; 1 when one halts or has a
// bad delay; and 2 when one cannot be read. With missing.txt and halt.txt together 2 wins over 1.
// Findings about the content go to standard output, the unreadable file to standard error. In
// lf.txt the delay of -3 counts as 0, so the total is 1 + 0 = 1 ms.
TEST_F(QuibbetCli, ExitStatusOfCheck) {
    const struct {
        QStringList args;
        int status;
        QByteArray out;
        QByteArray err;
    } cases[] = {
        {{"check", "end.txt", "lf.txt"},
         0,
         "end.txt: 2 frames, 3 ms\n"
         "lf.txt: 2 frames, 1 ms\n"
         "lf.txt:2:2: warning: negative delay -3: the frame is shown and not waited on, as 0 ms\n",
         ""},
        {{"check", "end.txt", "halt.txt"},
         1,
         "end.txt: 2 frames, 3 ms\n"
         "halt.txt: 1 frame, 1 ms\n"
         "halt.txt:2:2: warning: playback stops here: this '<' has no closing '>'\n",
         ""},
        {{"check", "error.txt"},
         1,
         "error.txt: 0 frames, 0 ms\nerror.txt:1:2: error: '1ms' is not a valid integer value\n",
         ""},
        // A file that cannot be read does not keep the others from being checked.
        {{"check", "missing.txt", "halt.txt"},
         2,
         "halt.txt: 1 frame, 1 ms\n"
         "halt.txt:2:2: warning: playback stops here: this '<' has no closing '>'\n",
         "quibbet-cli: Cannot open file missing.txt\n"},
        {{"check", "--json", "error.txt"},
         1,
         R"({"column":2,"file":"error.txt","frames":0,"line":1,)"
         R"("message":"'1ms' is not a valid integer value","result":"error","total_ms":0})"
         "\n",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const Result result = run(c.args);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out.toStdString(), c.out.toStdString());
        EXPECT_EQ(result.err.toStdString(), c.err.toStdString());
    }
}

// Names are bytes: two names that are not UTF-8 are two files, each checked
// by its own bytes and shown with them.
TEST_F(QuibbetCli, ChecksNamesThatAreNotUtf8ByTheirBytes) {
    writeNamed("\xfe.txt", "A<1>\r\n");
    writeNamed("\xfd.txt", "A<1>\r\nB<2>\r\n");
    const Result r = inShell("\"$0\" check $'\\376.txt' $'\\375.txt' $'\\374.txt'");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "\\xfe.txt: 1 frame, 1 ms\n\\xfd.txt: 2 frames, 3 ms\n");
    EXPECT_EQ(r.err, "quibbet-cli: Cannot open file \\xfc.txt\n");
}

// A named pipe without a writer reads as an empty file instead of waiting for
// one; pipes with a writer are read as files. `timeout` only keeps a broken
// build from hanging the tests.
TEST_F(QuibbetCli, ChecksPipesWithoutWaitingForAWriter) {
    const struct {
        const char* name;
        const char* line;
        QByteArray out;
    } cases[] = {
        {"NoWriter", "mkfifo fifo.txt && timeout 60 \"$0\" check fifo.txt",
         "fifo.txt: 0 frames, 0 ms\n"},
        {"ProcessSubstitution", "timeout 60 \"$0\" check <(cat end.txt) | sed 's/^[^:]*:/fd:/'",
         "fd: 2 frames, 3 ms\n"},
        {"DevStdin", "timeout 60 \"$0\" check /dev/stdin < end.txt",
         "/dev/stdin: 2 frames, 3 ms\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = inShell(c.line);
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_EQ(r.out, c.out);
    }
}

// On Linux, writing to /dev/full fails as if the disk were full. end.txt alone would give status
// 0, so the 2 comes from the failed output.
TEST_F(QuibbetCli, ReportThatCannotBeWrittenIsAFailure) {
    QProcess process;
    process.setWorkingDirectory(dir.path());
    process.setStandardOutputFile(QStringLiteral("/dev/full"));
    process.start(QUIBBET_CLI, {"check", "end.txt"});
    ASSERT_TRUE(process.waitForFinished(-1));
    EXPECT_EQ(process.exitCode(), 2);
    EXPECT_TRUE(process.readAllStandardError().startsWith("quibbet-cli: cannot write the report"));
}

// Covers no command, an unknown one, a missing file name, an option that belongs to play, an
// unknown option and one file too many. Standard output has to stay empty, so that a usage error
// is not taken for a report.
TEST_F(QuibbetCli, WrongCommandLinesExitWithTwo) {
    const QStringList cases[] = {
        {},
        {"frob", "end.txt"},
        {"check"},
        {"check", "--loop", "end.txt"},
        {"check", "--nonsense", "end.txt"},
        {"play", "end.txt", "halt.txt"},
    };
    for (const QStringList& args : cases) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const Result result = run(args);
        EXPECT_EQ(result.status, 2);
        EXPECT_TRUE(result.out.isEmpty());
        EXPECT_TRUE(result.err.startsWith("quibbet-cli: ")) << result.err.toStdString();
    }
}

// QProcess connects standard output to a pipe, which is what makes play refuse here.
TEST_F(QuibbetCli, PlayRefusesWhenTheOutputIsNoTerminal) {
    const Result result = run({"play", "end.txt"});
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(result.out.isEmpty());
    EXPECT_TRUE(result.err.contains("standard output is not one")) << result.err.toStdString();
}

TEST_F(QuibbetCli, HelpAndVersion) {
    EXPECT_EQ(run({"--version"}).out, "quibbet-cli " QUIBBET_VERSION "\n");
    const Result help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.contains("check [--json] FILE..."));
    EXPECT_TRUE(help.out.contains("play [--loop] FILE"));
}

// quibbet-cli play on a pseudo-terminal. Reads what it draws until `until`
// appears or the program ends.
class PlayOnTerminal : public QuibbetCli {
protected:
    // `file` is the name's bytes.
    void start(const QByteArray& file) {
        const QByteArray path = QFile::encodeName(dir.path()) + '/' + file;
        pid = forkpty(&master, nullptr, nullptr, nullptr);
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            execl(QUIBBET_CLI, "quibbet-cli", "play", path.constData(), nullptr);
            _exit(127);
        }
    }

    // A generous bound that only keeps a broken build from hanging the tests.
    bool readUntil(const std::string& until) {
        // The search covers everything read so far, so text that came earlier counts at once and a
        // match split over two reads is still found.
        while (screen.find(until) == std::string::npos) {
            pollfd fd{master, POLLIN, 0};
            // The limit of 20 seconds applies to each wait for output, not to the whole call.
            if (poll(&fd, 1, 20000) <= 0) return false;
            char buffer[256];
            const ssize_t n = read(master, buffer, sizeof buffer);
            // On Linux, reading the master fails once the program has closed its end, so this is
            // also the ordinary way out.
            if (n <= 0) return false;
            screen.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    }

    // Returns the exit code, or -1 if a signal killed the program. The 0 expected after SIGTERM
    // therefore means the program ended by itself.
    int finish() {
        // Waits for text that is not expected, which drains the output until the program ends.
        // Without this a program blocked on a full terminal buffer would never exit, and waitpid
        // would hang.
        readUntil("\x01never");
        int status = 0;
        waitpid(pid, &status, 0);
        close(master);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The screen as the program gave it back: the main screen, the cursor
    // shown, line wrapping on.
    bool restored() const {
        // Takes the last leave sequence and requires that the alternate screen is not entered
        // again after it.
        const std::size_t leave = screen.rfind("\x1b[?7h\x1b[?25h\x1b[?1049l");
        return leave != std::string::npos && screen.find("\x1b[?1049h", leave) == std::string::npos;
    }

    pid_t pid = -1;
    int master = -1;
    // The raw bytes written by the program, escape sequences included, in order of arrival.
    std::string screen;
};

TEST_F(PlayOnTerminal, QuitKeysAndSignalsRestoreTheTerminal) {
    // The first frame stays for a minute, so an exit soon after it must come from the key or
    // signal. "tock" would show that playback went on instead.
    write("long.txt", "tick\r\n<60000>\r\ntock\r\n<60000>\r\n");
    const struct {
        const char* name;
        const char* key;  // or, without one, the signal
        int signal;
    } ways[] = {{"q", "q", 0}, {"Ctrl-C", "\x03", 0}, {"SIGTERM", nullptr, SIGTERM}};
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        // Bytes from the previous round would otherwise satisfy the waits and restored() below.
        screen.clear();
        start("long.txt");
        // Nothing is sent before the first frame is drawn, so it is a running playback that gets
        // interrupted and not the start-up.
        ASSERT_TRUE(readUntil("Playing..."));
        ASSERT_TRUE(readUntil("tick"));
        if (way.key) {
            // The `::` is needed because the fixture's write() hides the system call.
            ASSERT_EQ(::write(master, way.key, 1), 1);
        } else {
            kill(pid, way.signal);
        }
        EXPECT_EQ(finish(), 0);
        EXPECT_TRUE(restored());
        EXPECT_EQ(screen.find("tock"), std::string::npos);
    }
}

TEST_F(PlayOnTerminal, HaltIsReportedAfterTheTerminalIsBack) {
    start("halt.txt");
    EXPECT_EQ(finish(), 1);
    EXPECT_TRUE(restored());
    const std::size_t report = screen.find("halt.txt:2:2: warning: playback stops here");
    ASSERT_NE(report, std::string::npos) << screen;
    // A warning printed before the switch back would disappear together with the alternate screen.
    EXPECT_GT(report, screen.rfind("\x1b[?1049l"));
}

// An empty animation: nothing to play, "Stopped!" until q.
TEST_F(PlayOnTerminal, PlaysAPipeWithoutAWriterAsEmpty) {
    ASSERT_EQ(mkfifo(QFile::encodeName(dir.filePath("fifo.txt")).constData(), 0600), 0);
    start("fifo.txt");
    ASSERT_TRUE(readUntil("Stopped!"));
    ASSERT_EQ(::write(master, "q", 1), 1);
    EXPECT_EQ(finish(), 0);
    EXPECT_TRUE(restored());
}

TEST_F(PlayOnTerminal, PlaysANameThatIsNotUtf8) {
    writeNamed("\xfe.txt", "A<1>\r\nB<");
    start("\xfe.txt");
    EXPECT_EQ(finish(), 1);
    EXPECT_NE(screen.find("\\xfe.txt:2:2: warning: playback stops here"), std::string::npos)
        << screen;
}

}  // namespace

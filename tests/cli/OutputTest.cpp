// The files import, export and record write, by the same rules: a hard link
// written through, the owner kept, a pipe with no reader refused at once,
// "-" for standard output, and a failed write that says why.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace {

struct Writer {
    const char* name;
    QStringList args;  // "OUT" stands for the output's name
    // What the animation holds whatever the timing: record's pauses are
    // the machine's.
    QByteArray holds;
};

void PrintTo(const Writer& w, std::ostream* os) { *os << w.name; }

class Output : public testing::TestWithParam<Writer> {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        write("rec.cast",
              "{\"version\": 2, \"width\": 20, \"height\": 3}\n[0.1, \"o\", \"hi\"]\n"
              "[0.2, \"o\", \" there\"]\n");
        write("in.txt", "hi<100>hi there<100>");
        write("old.txt", "the old animation\r\n<100>\r\n");
    }

    QString path(const QString& name) const { return dir.filePath(name); }

    void write(const QString& name, const QByteArray& bytes) {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    QByteArray read(const QString& name) const {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }

    struct stat statOf(const QString& name) const {
        struct stat info {};
        EXPECT_EQ(::stat(QFile::encodeName(path(name)).constData(), &info), 0);
        return info;
    }

    struct Result {
        int status;
        QByteArray out;
        QByteArray err;
    };

    // The writer with `out` as OUT. A run that has not ended after a minute
    // is stopped and fails: a pipe nobody reads would hold it forever.
    Result run(const QString& out) {
        QStringList args = GetParam().args;
        args.replaceInStrings(QStringLiteral("OUT"), out);
        QProcess process;
        process.setWorkingDirectory(dir.path());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TMPDIR"), path(QStringLiteral("tmp")));
        process.setProcessEnvironment(environment);
        process.start(QUIBBET_CLI, args);
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished(-1);
            return {-1, {}, "still running after a minute"};
        }
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                process.readAllStandardOutput(), process.readAllStandardError()};
    }

    QTemporaryDir dir;
};

TEST_P(Output, AHardLinkIsWrittenThroughAndTheOwnerKept) {
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("tmp")));
    ASSERT_EQ(::link(QFile::encodeName(path("old.txt")).constData(),
                     QFile::encodeName(path("link.txt")).constData()),
              0);
    ASSERT_EQ(chmod(QFile::encodeName(path("old.txt")).constData(), 0640), 0);
    write("plain.txt", "the old animation\r\n<100>\r\n");
    // Only root may give a file to another user.
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(QFile::encodeName(path("old.txt")).constData(), 4321, 4322), 0);
        ASSERT_EQ(chown(QFile::encodeName(path("plain.txt")).constData(), 4321, 4322), 0);
    }
    for (const char* name : {"old.txt", "plain.txt"}) {
        SCOPED_TRACE(name);
        const Result r = run(QString::fromLatin1(name));
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_TRUE(read(name).contains(GetParam().holds)) << read(name).toStdString();
    }
    EXPECT_EQ(read("link.txt"), read("old.txt"));
    const struct stat linked = statOf("old.txt");
    EXPECT_EQ(linked.st_nlink, 2u);
    EXPECT_EQ(linked.st_ino, statOf("link.txt").st_ino);
    EXPECT_EQ(linked.st_mode & 07777, 0640u);
    if (root) {
        for (const char* name : {"old.txt", "plain.txt"}) {
            SCOPED_TRACE(name);
            EXPECT_EQ(statOf(name).st_uid, 4321u);
            EXPECT_EQ(statOf(name).st_gid, 4322u);
        }
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList({"in.txt", "link.txt", "old.txt", "plain.txt", "rec.cast"}));
    EXPECT_EQ(QDir(path("tmp")).entryList(QDir::Files | QDir::Hidden), QStringList());
}

TEST_P(Output, APipeThatNobodyReadsIsAnErrorAtOnce) {
    ASSERT_EQ(mkfifo(QFile::encodeName(path("out.fifo")).constData(), 0600), 0);
    const Result r = run(QStringLiteral("out.fifo"));
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.startsWith(
        "quibbet-cli: Cannot create file out.fifo: no program is reading from the pipe"))
        << r.err.toStdString();
    struct stat info = statOf("out.fifo");
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

TEST_P(Output, DashWritesToStandardOutput) {
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("tmp")));
    const Result r = run(QStringLiteral("-"));
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(GetParam().holds)) << r.out.toStdString();
    EXPECT_FALSE(QFile::exists(path("-")));
}

TEST_P(Output, AFullDiskIsNamed) {
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("tmp")));
    const Result r = run(QStringLiteral("/dev/full"));
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(
        r.err.startsWith("quibbet-cli: Cannot write file /dev/full: No space left on device"))
        << r.err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Writers, Output,
    testing::Values(
        Writer{"Import", {"import", "rec.cast", "-o", "OUT"}, "hi there"},
        Writer{"Export", {"export", "in.txt", "--format", "cast", "-o", "OUT"}, "hi there"},
        Writer{"Record",
               {"record", "--overwrite", "--quiet", "--size", "20x3", "--command", "echo hi there",
                "-o", "OUT"},
               "hi there"}));

}  // namespace

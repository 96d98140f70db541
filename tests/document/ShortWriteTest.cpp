#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <csignal>
#include <string>

#include "AnimationFile.h"
#include "DocumentCommands.h"
#include "FakeDocumentView.h"

namespace quibbet {
namespace {

// The user who saves in the tests that need one other than the owner of the
// files: "nobody" when the tests run as root, else the user running them.
constexpr uid_t kNobody = 65534;
bool runAsRoot() { return geteuid() == 0; }
uid_t writer() { return runAsRoot() ? kNobody : geteuid(); }
gid_t writerGroup() { return runAsRoot() ? kNobody : getegid(); }

// A save in a child process, so that a file size limit and a change of user
// stay there; the child sends back the error message and the flag. The limit
// makes a write stop short, as on a full disk.
std::string saveUnderSizeLimit(const QString& path, const QString& text, rlim_t limit,
                               bool& savedAfter, bool asWriter = false) {
    // The report is the message, a bar and the flag, such as "Stream write error|not saved".
    // Results in angle brackets other than "<no error>" mean that the child gave no usable answer.
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return "<no pipe>";
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        // The groups go first: once setuid() has given up root, the process may no longer change
        // them. Without root there is nothing to switch, since writer() is then the user already
        // running.
        if (asWriter && runAsRoot() &&
            (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
            _exit(1);
        }
        // By default this signal kills a process that writes past its limit. Ignored, it leaves
        // the write to fail with an error that the save can report.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit small = {limit, limit};
        setrlimit(RLIMIT_FSIZE, &small);
        bool saved = false;
        test::FakeDocumentView view(saved);
        view.text = text;
        // One choice only: a second save dialog would find the script empty and count as
        // cancelled.
        view.saveChoices = {path};
        std::string report;
        try {
            saveDocument(view, saved);
            report = "<no error>";
        } catch (const FileError& e) {
            report = e.what();
        }
        report += saved ? "|saved" : "|not saved";
        [[maybe_unused]] const auto sent = write(pipeEnds[1], report.data(), report.size());
        // Leaves at once, so that the child neither goes on with the test nor removes the
        // temporary folder that the parent is about to inspect.
        _exit(0);
    }
    // While the parent held this end open, the read loop below would never see the end of the
    // data.
    close(pipeEnds[1]);
    std::string report;
    char buffer[256];
    // Reading comes before waitpid(), so a child with a long report cannot block on a full pipe
    // while the parent waits for it.
    for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) {
        report.append(buffer, size_t(got));
    }
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status)) return "<child died>";
    // The last bar is the separator, so a message may hold bars itself. Without a report
    // savedAfter keeps the caller's value, which is why tests that check the flag start it at the
    // opposite of what they expect.
    const auto bar = report.rfind('|');
    if (bar == std::string::npos) return "<no report>";
    savedAfter = report.substr(bar + 1) == "saved";
    return report.substr(0, bar);
}

TEST(WriteFaultTest, ShortWriteKeepsThePreviousFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("anim.txt"));
    const QByteArray previous = "the previous animation\r\n<100>\r\n";
    {
        // The block closes the file, so its bytes are written out before the child saves over it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(previous), previous.size());
    }
    bool saved = true;
    // 204800 bytes against a limit of 102400: the write fails about halfway.
    const std::string error =
        saveUnderSizeLimit(path, QString(200 * 1024, QChar(u'x')), 100 * 1024, saved);
    EXPECT_EQ(error, "Stream write error");
    EXPECT_FALSE(saved);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), previous);
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              QStringList({"anim.txt"}));
}

TEST(WriteFaultTest, WriteWithinTheSizeLimitSucceeds) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("anim.txt"));
    bool saved = false;
    // The same limit with a text that fits shows that the limit alone, not the child process,
    // makes the other save fail.
    EXPECT_EQ(saveUnderSizeLimit(path, QString(1000, QChar(u'x')), 100 * 1024, saved),
              "<no error>");
    EXPECT_TRUE(saved);
    EXPECT_EQ(QFileInfo(path).size(), 1000);
}

// ---- A save keeps what the file is ----

struct stat statOf(const QString& path) {
    struct stat info {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info;
}

// The marker keeps a file that cannot be opened from passing for an empty one.
QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

void chownPath(const QString& path, uid_t owner, gid_t group) {
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), owner, group), 0);
}

// Gives each test a fresh folder with a 31-byte anim.txt, owned by the user running the tests.
class KeepsTheFile : public ::testing::Test {
protected:
    void SetUp() override {
        path = dir.filePath(QStringLiteral("anim.txt"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(previous), previous.size());
        file.close();
        // The other user may come in.
        ASSERT_TRUE(QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7755)));
    }

    void setFolderMode(mode_t mode) {
        ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), mode), 0);
    }

    // The file's other name beside it.
    QString hardLink() {
        const QString link = dir.filePath(QStringLiteral("link.txt"));
        EXPECT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(link).constData()),
                  0);
        return link;
    }

    // The folder must be writable again before QTemporaryDir's destructor, which runs later, can
    // delete what is in it.
    void TearDown() override { setFolderMode(0700); }

    QTemporaryDir dir;
    QString path;
    const QByteArray previous = "the previous animation\r\n<100>\r\n";
    // Saved as 6 bytes, fewer than the 31 there before, so a write in place that did not cut the
    // file would show leftover text.
    const QString shorter = QStringLiteral("A<1>\n");
    const QString tooLong = QString(200 * 1024, QChar(u'x'));
    const rlim_t limit = 100 * 1024;
};

TEST_F(KeepsTheFile, APlainFileIsReplacedThroughATemporaryFile) {
    const ino_t before = statOf(path).st_ino;
    bool saved = false;
    EXPECT_EQ(saveUnderSizeLimit(path, shorter, RLIM_INFINITY, saved), "<no error>");
    EXPECT_EQ(contentOf(path), "A<1>\r\n");
    // Both files exist until the new one takes the name, so their inode numbers must differ.
    EXPECT_NE(statOf(path).st_ino, before);
}

TEST_F(KeepsTheFile, AHardLinkedFileIsWrittenInPlaceForAllItsNames) {
    const QString link = hardLink();
    bool saved = false;
    EXPECT_EQ(saveUnderSizeLimit(path, shorter, RLIM_INFINITY, saved), "<no error>");
    EXPECT_TRUE(saved);
    EXPECT_EQ(contentOf(path), "A<1>\r\n");
    EXPECT_EQ(contentOf(link), "A<1>\r\n");
    // Replacing the file would leave this name with a new inode and a link count of 1.
    EXPECT_EQ(statOf(path).st_nlink, 2u);
}

TEST_F(KeepsTheFile, ASymbolicLinkStaysALinkAndItsTargetIsSaved) {
    const QString alias = dir.filePath(QStringLiteral("alias.txt"));
    ASSERT_TRUE(QFile::link(path, alias));
    bool saved = false;
    // The save goes through the link's name; renaming a new file onto that name would destroy the
    // link.
    EXPECT_EQ(saveUnderSizeLimit(alias, shorter, RLIM_INFINITY, saved), "<no error>");
    EXPECT_TRUE(QFileInfo(alias).isSymLink());
    EXPECT_EQ(contentOf(path), "A<1>\r\n");
}

TEST_F(KeepsTheFile, AFailedWriteInPlaceGivesTheOldContentBack) {
    const QString link = hardLink();
    bool saved = true;
    EXPECT_EQ(saveUnderSizeLimit(path, tooLong, limit, saved), "Stream write error");
    EXPECT_FALSE(saved);
    EXPECT_EQ(contentOf(path), previous);
    EXPECT_EQ(contentOf(link), previous);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              QStringList({"anim.txt", "link.txt"}));
}

TEST_F(KeepsTheFile, AFolderThatTakesNoTemporaryFileIsWrittenInPlace) {
    // The writer needs to own the file to write it, and the save must not run as root, which the
    // folder's mode would not stop.
    chownPath(path, writer(), writerGroup());
    setFolderMode(0555);
    const ino_t before = statOf(path).st_ino;
    bool saved = false;
    EXPECT_EQ(saveUnderSizeLimit(path, shorter, RLIM_INFINITY, saved, true), "<no error>");
    EXPECT_TRUE(saved);
    EXPECT_EQ(contentOf(path), "A<1>\r\n");
    EXPECT_EQ(statOf(path).st_ino, before);

    EXPECT_EQ(saveUnderSizeLimit(path, tooLong, limit, saved, true), "Stream write error");
    EXPECT_EQ(contentOf(path), "A<1>\r\n");
}

TEST_F(KeepsTheFile, AnOwnerThatCannotBeKeptIsKeptByWritingInPlace) {
    if (!runAsRoot()) GTEST_SKIP() << "needs a file of another user's";
    // The root's file, which everyone may write, in a folder everyone may write.
    ASSERT_EQ(chmod(QFile::encodeName(path).constData(), 0666), 0);
    // Here a temporary file could be created, but it would belong to the writer, so only the owner
    // check below tells the two ways apart.
    setFolderMode(0777);
    bool saved = false;
    EXPECT_EQ(saveUnderSizeLimit(path, shorter, RLIM_INFINITY, saved, true), "<no error>");
    EXPECT_EQ(contentOf(path), "A<1>\r\n");
    EXPECT_EQ(statOf(path).st_uid, 0u);
    EXPECT_EQ(statOf(path).st_gid, 0u);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              QStringList({"anim.txt"}));
}

TEST_F(KeepsTheFile, RootKeepsTheOwnerGroupAndPermissionsOfTheFileItReplaces) {
    if (!runAsRoot()) GTEST_SKIP() << "only root may give a file away";
    chownPath(path, 4321, 4322);
    ASSERT_EQ(chmod(QFile::encodeName(path).constData(), 0640), 0);
    bool saved = false;
    // The child stays root here, so it can give the new file the old owner and group.
    EXPECT_EQ(saveUnderSizeLimit(path, shorter, RLIM_INFINITY, saved), "<no error>");
    EXPECT_EQ(contentOf(path), "A<1>\r\n");
    const struct stat after = statOf(path);
    EXPECT_EQ(after.st_uid, 4321u);
    EXPECT_EQ(after.st_gid, 4322u);
    // The mask drops the file type bits, leaving the permissions to compare.
    EXPECT_EQ(after.st_mode & 07777, 0640u);
}

// ---- What a failed save says ----

struct SaveFailure {
    const char* name;
    QString path;     // "DIR/" stands for the test's folder
    QString message;  // the error box's, as it always was
    std::string reason;
    QString detailed;  // what the command line says instead
};

void PrintTo(const SaveFailure& c, std::ostream* os) { *os << c.name; }

class SaveFails : public testing::TestWithParam<SaveFailure> {};

// The window keeps its messages, and the error carries the system's reason
// beside them for the command line.
TEST_P(SaveFails, KeepsTheWindowsMessageAndCarriesTheReason) {
    const SaveFailure& c = GetParam();
    QTemporaryDir dir;
    QString path = c.path;
    path.replace(QStringLiteral("DIR/"), dir.path() + u'/');
    try {
        writeAnimationFile(path, "A<1>\r\n");
        FAIL() << "no error";
    } catch (const FileError& e) {
        QString message = c.message;
        QString detailed = c.detailed;
        EXPECT_EQ(e.message(),
                  message.replace(QStringLiteral("DIR/"), dir.path() + u'/').toStdString());
        EXPECT_EQ(e.reason(), c.reason);
        EXPECT_EQ(e.detailedMessage(),
                  detailed.replace(QStringLiteral("DIR/"), dir.path() + u'/').toStdString());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, SaveFails,
    testing::Values(SaveFailure{"FullDisk", "/dev/full", "Stream write error",
                                "No space left on device",
                                "Cannot write file /dev/full: No space left on device"},
                    SaveFailure{"NoSuchFolder", "DIR/no/anim.txt",
                                "Cannot create file DIR/no/anim.txt", "No such file or directory",
                                "Cannot create file DIR/no/anim.txt: No such file or directory"},
                    SaveFailure{"AFolder", "DIR/", "Cannot create file DIR/", "Is a directory",
                                "Cannot create file DIR/: Is a directory"}));

}  // namespace
}  // namespace quibbet

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <string>

#include "AnimationFile.h"
#include "DocumentCommands.h"
#include "FakeDocumentView.h"

namespace quibbet {
namespace {

// A write that stops short, as on a full disk: the file size limit cuts it
// off. Runs in a child process so that the limit stays there; the child sends
// back the error message and the flag.
std::string saveUnderSizeLimit(const QString& path, const QString& text, rlim_t limit,
                               bool& savedAfter) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return "<no pipe>";
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit small = {limit, limit};
        setrlimit(RLIMIT_FSIZE, &small);
        bool saved = false;
        test::FakeDocumentView view(saved);
        view.text = text;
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
        _exit(0);
    }
    close(pipeEnds[1]);
    std::string report;
    char buffer[256];
    for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) {
        report.append(buffer, size_t(got));
    }
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status)) return "<child died>";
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
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(previous), previous.size());
    }
    bool saved = true;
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
    EXPECT_EQ(saveUnderSizeLimit(path, QString(1000, QChar(u'x')), 100 * 1024, saved),
              "<no error>");
    EXPECT_TRUE(saved);
    EXPECT_EQ(QFileInfo(path).size(), 1000);
}

}  // namespace
}  // namespace quibbet

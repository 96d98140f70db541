#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <cstdio>

#include "Platform.h"
#include "TextCodec.h"
#include "Unit1.h"

namespace quibbet {
namespace {

// The program's start with a command line that holds an option Qt takes for
// its own and a file name that is not UTF-8.
TEST(CommandLine, IsTakenAsTheProgramReceivedIt) {
    QTemporaryDir dir;
    const QByteArray name = QFile::encodeName(dir.path()) + "/caf\xE9.txt";
    std::FILE* out = std::fopen(name.constData(), "wb");
    ASSERT_NE(out, nullptr);
    std::fputs("(o_o)\r\n<400>\r\n", out);
    std::fclose(out);
    QByteArray program("quibbet"), reverse("-reverse"), fileName(name);
    char* argv[] = {program.data(), reverse.data(), fileName.data(), nullptr};
    int argc = 3;
    TApplication application(argc, argv);

    const QStringList commandLine = TApplication::commandLine();
    ASSERT_EQ(commandLine.size(), 3);
    EXPECT_EQ(commandLine[1], "-reverse");
    EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::LeftToRight) << "not an option of Qt's";
    EXPECT_EQ(encodeFileName(commandLine[2]), name);

    // The first argument is not a ".txt" name: nothing is opened.
    TForm1 started(commandLine);
    EXPECT_TRUE(started.Memo1->toPlainText().isEmpty());

    // A name that is not UTF-8 opens by its bytes.
    TForm1 opened({commandLine[0], commandLine[2]});
    EXPECT_EQ(opened.Memo1->toPlainText(), "(o_o)\n<400>\n");
}

// A named pipe on the command line never holds up the window's start: one
// with no writer reads as empty at once, and one whose writer has not written
// yet leaves the editor empty, shown and working, until its text comes.
TEST(CommandLine, NamedPipeNeverHoldsUpTheStart) {
    QTemporaryDir dir;
    const QByteArray fifo = QFile::encodeName(dir.filePath("fifo.txt"));
    ASSERT_EQ(mkfifo(fifo.constData(), 0600), 0);
    QByteArray program("quibbet"), fileName(fifo);
    char* argv[] = {program.data(), fileName.data(), nullptr};
    int argc = 2;
    TApplication application(argc, argv);

    {
        TForm1 noWriter(TApplication::commandLine());
        noWriter.show();
        QCoreApplication::processEvents();
        EXPECT_TRUE(noWriter.isVisible());
        EXPECT_TRUE(noWriter.Memo1->toPlainText().isEmpty());
    }

    // Held open for writing (and reading, so that opening it does not wait),
    // the pipe has a writer that writes nothing yet.
    const int writer = ::open(fifo.constData(), O_RDWR);
    ASSERT_GE(writer, 0);
    TForm1 waiting(TApplication::commandLine());
    waiting.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(waiting.isVisible());
    EXPECT_TRUE(waiting.Memo1->toPlainText().isEmpty());

    const QByteArray text = "(o_o)\r\n<400>\r\n";
    ASSERT_EQ(::write(writer, text.constData(), size_t(text.size())), text.size());
    ::close(writer);
    // The window reads the text when the pipe says it is there, and puts it
    // in at the pipe's end.
    while (waiting.Memo1->toPlainText().isEmpty()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    EXPECT_EQ(waiting.Memo1->toPlainText(), "(o_o)\n<400>\n");
}

}  // namespace
}  // namespace quibbet

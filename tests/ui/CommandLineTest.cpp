#include <gtest/gtest.h>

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

}  // namespace
}  // namespace quibbet

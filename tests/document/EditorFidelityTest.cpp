#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <random>

#include "AnimationFile.h"
#include "DocumentCommands.h"
#include "QtTestEnvironment.h"

namespace quibbet {
namespace {

[[maybe_unused]] testing::Environment* const widgetEnvironment =
    addQtTestEnvironment<QApplication>();

// The editor as the window holds it, with the file dialogs answered by name.
class EditorView : public DocumentView {
public:
    QPlainTextEdit editor;
    QString fileName;

    QString textInEditor() override { return editor.document()->toRawText(); }
    void replaceEditorText(const QString& text) override { editor.setPlainText(text); }
    void clearEditor() override { editor.clear(); }
    Answer ask(const QString&) override { return Answer::No; }
    std::optional<QString> chooseSaveFile() override { return fileName; }
    std::optional<QString> chooseOpenFile() override { return fileName; }
};

QByteArray roundTrip(EditorView& view, const QString& path, const QByteArray& bytes) {
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return "<io>";
    }
    bool saved = true;
    view.fileName = path;
    loadDocument(view, saved);
    saveDocument(view, saved);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return "<io>";
    return file.readAll();
}

TEST(EditorFidelityTest, EveryByteValueSurvivesLoadAndSave) {
    QTemporaryDir dir;
    EditorView view;
    QByteArray bytes;
    for (int b = 0; b < 256; ++b) bytes.append(char(b));
    // And each value after a lead byte, where it may end or break a sequence.
    for (int b = 0; b < 256; ++b) bytes.append("\xc3").append(char(b));
    EXPECT_EQ(roundTrip(view, dir.filePath(QStringLiteral("all.txt")), bytes),
              normaliseLineBreaks(bytes));
}

// Every save syncs the file to disk; thousands of them go to memory instead
// when the system has a memory file system.
QString scratchTemplate() {
    const QFileInfo shm(QStringLiteral("/dev/shm"));
    return shm.isDir() && shm.isWritable() ? QStringLiteral("/dev/shm/quibbet-XXXXXX") : QString();
}

TEST(EditorFidelityTest, RandomBytesSurviveLoadAndSave) {
    // Pieces that tempt the editor or the codec to change something.
    // clang-format off
    const QByteArray pieces[] = {
        "\r", "\n", "\r\n", "\n\r", QByteArray(1, '\0'), "\t", "\x7f", "<100>",
        "\xe2\x80\xa8", "\xe2\x80\xa9", "\xe2\x80\xa8\n", "\xc2\xa0", "\xc2\x85",
        "\xef\xbf\xbe", "\xef\xbf\xbf", "\xef\xb7\x90", "\xef\xb7\x91", "\xef\xbb\xbf",
        "\xee\x80\x80", "\xf0\x9f\x98\x80",
        // Not UTF-8: surrogates, an overlong NUL, past U+10FFFF, cut short.
        "\xed\xa0\x80", "\xed\xb2\x80", "\xc0\x80", "\xf4\x90\x80\x80", "\xe2\x80",
    };
    // clang-format on
    std::mt19937 random(20261215);
    const QString scratch = scratchTemplate();
    QTemporaryDir dir = scratch.isEmpty() ? QTemporaryDir() : QTemporaryDir(scratch);
    const QString path = dir.filePath(QStringLiteral("random.txt"));
    EditorView view;
    for (int round = 0; round < 3000; ++round) {
        QByteArray bytes;
        const int length = int(random() % 40);
        for (int i = 0; i < length; ++i) {
            if (random() % 2) {
                bytes.append(pieces[random() % std::size(pieces)]);
            } else {
                bytes.append(char(random() % 256));
            }
        }
        const QByteArray expected = normaliseLineBreaks(bytes);
        ASSERT_EQ(roundTrip(view, path, bytes), expected)
            << "round " << round << ": " << bytes.toPercentEncoding().toStdString();
    }
}

TEST(EditorFidelityTest, EditorHoldsOneLineBreakPerCrLf) {
    QTemporaryDir dir;
    EditorView view;
    view.fileName = dir.filePath(QStringLiteral("lines.txt"));
    QFile file(view.fileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("a\r\nb\nc");
    file.close();
    bool saved = true;
    loadDocument(view, saved);
    EXPECT_EQ(view.editor.blockCount(), 3);
    EXPECT_EQ(view.editor.toPlainText(), QStringLiteral("a\nb\nc"));
}

}  // namespace
}  // namespace quibbet

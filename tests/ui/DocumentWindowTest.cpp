/*
 * Runs the main form as a user would: a TForm1 is built from a command-line list, keys and menu
 * actions are sent to it, and the editor's text, the status bar's line count and the global Saved
 * are read back. Files are written before the form is built, because its constructor opens the one
 * named. A MessageBoxAnswerer records the boxes shown while it is in scope, so it is created
 * before the step that may show one. The Paste tests run one body over several clipboard contents.
 */
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTextLayout>

#include "AnimationFile.h"
#include "TextCodec.h"
#include "UiTestSupport.h"

namespace quibbet {
namespace {

class DocumentWindow : public ::testing::Test {
protected:
    // Playing is not a member of the form and outlives it, so it is reset here lest one test's
    // state reach the next.
    void TearDown() override { Playing = false; }

    // Writes the bytes as given: without the Text flag no line break is translated, so "\r\n"
    // stays two bytes. The file is closed when `file` goes out of scope, so the form finds it
    // complete.
    QString writeFile(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    QTemporaryDir dir;
};

TEST_F(DocumentWindow, OpensTheTxtFileNamedOnTheCommandLine) {
    const QString path = writeFile(QStringLiteral("start.txt"), "A<10>\nB<10>\n");
    // The list is laid out like argv: the program first, then the file to open. The third entry
    // has no effect.
    TForm1 form({QStringLiteral("quibbet"), path, QStringLiteral("ignored.txt")});
    EXPECT_EQ(form.Memo1->toPlainText(), "A<10>\nB<10>\n");
    EXPECT_FALSE(Saved) << "reading a file is a change";
    // The break after the second line starts a third, empty one, which is not counted.
    EXPECT_EQ(form.StatusBar1->panelText(2), "Lines: 2");
}

TEST_F(DocumentWindow, CountsACommandLineFileAtTheWidthTheEditorIsShownWith) {
    const QString path =
        writeFile(QStringLiteral("long.txt"), QByteArray("frame ").repeated(60) + "\r\nshort\r\n");
    TForm1 form({QStringLiteral("quibbet"), path});
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const int rows = form.editorLineCount();
    // The first line has 360 characters. More than two rows proves that it wrapped; unwrapped, the
    // count would be 2 at any width and the next check would prove nothing.
    EXPECT_GT(rows, 2);
    EXPECT_EQ(form.StatusBar1->panelText(2), QStringLiteral("Lines: %1").arg(rows))
        << "shown before the first tick";
}

// A file of one line of 2 MB, with no break opportunity in it, of a letter
// measured without a layout and of one that needs shaping: the window shows
// it, counts its rows as a layout breaks them, and takes keys. Laying the
// whole line out took minutes (CTest's time limit ends a run that hangs).
TEST_F(DocumentWindow, OpensALineOfTwoMegabytesAndAnswers) {
    constexpr int kLength = 2000000;
    for (const QChar letter : {QChar(u'x'), QChar(0x0628)}) {
        // The second letter takes two bytes in UTF-8, so its file is 4,000,000 bytes long for the
        // same number of characters.
        const QString path =
            writeFile(QStringLiteral("line.txt"), QString(kLength, letter).toUtf8());
        TForm1 form({QStringLiteral("quibbet"), path});
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

        // Every row but the last holds as many characters as the first row of
        // a layout of the same characters at the same width.
        const qreal width = qreal(form.Memo1->rows()->rowWidth()) / 64;
        // 10,000 characters are enough to overfill one row, so the first row comes out as it would
        // from the whole line. The font and wrap options are the document's own, or the rows would
        // break elsewhere.
        QTextLayout layout(QString(10000, letter), form.Memo1->document()->defaultFont());
        layout.setTextOption(form.Memo1->document()->defaultTextOption());
        layout.beginLayout();
        QTextLine first = layout.createLine();
        // Setting the width is what fills the row; until then it has no text length. It must
        // happen between beginLayout and endLayout.
        first.setLineWidth(width);
        layout.endLayout();
        const int perRow = first.textLength();
        ASSERT_GT(perRow, 0);
        // The division rounds up, for the last, partly filled row: with 60 characters a row,
        // 2,000,059 / 60 gives 33,334 rows.
        EXPECT_EQ(form.StatusBar1->panelText(2),
                  QStringLiteral("Lines: %1").arg((kLength + perRow - 1) / perRow));

        form.Memo1->moveCursor(QTextCursor::End);
        QTest::keyClicks(form.Memo1, QStringLiteral("ab"));
        QTest::keyClick(form.Memo1, Qt::Key_Backspace);
        const QString text = form.Memo1->toPlainText();
        EXPECT_EQ(text.size(), kLength + 1);
        EXPECT_TRUE(text.endsWith(QString(letter) + u'a'));
        // The rows are drawn: dark letters on the light editor.
        const QImage shown = form.Memo1->viewport()->grab().toImage();
        int dark = 0;
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x) dark += qGray(shown.pixel(x, y)) < 128;
        }
        EXPECT_GT(dark, 1000);

        // An editor dragged narrower than its margins shows a character a row.
        if (letter != u'x') continue;
        // This is what the frame and scroll bar take, so the resize leaves a viewport 4 pixels
        // wide. A row holds at least one character, so the 2,000,000 letters and the typed "a"
        // take 2,000,001 rows.
        const int around = form.Memo1->width() - form.Memo1->viewport()->width();
        form.Memo1->resize(around + 4, form.Memo1->height());
        QCoreApplication::processEvents();
        EXPECT_EQ(form.editorLineCount(), kLength + 1);
    }
}

TEST_F(DocumentWindow, IgnoresAFirstArgumentThatIsNotATxtFile) {
    // The file exists, so an empty editor shows that its name was refused: the suffix is compared
    // with case.
    const QString path = writeFile(QStringLiteral("upper.TXT"), "A<10>");
    TForm1 form({QStringLiteral("quibbet"), path});
    EXPECT_TRUE(form.Memo1->toPlainText().isEmpty());
}

TEST_F(DocumentWindow, AMissingCommandLineFileShowsTheErrorAndOpensEmpty) {
    // Created before the form, whose constructor already shows the box.
    MessageBoxAnswerer answerer;
    const QString path = dir.filePath(QStringLiteral("missing.txt"));
    TForm1 form({QStringLiteral("quibbet"), path});
    ASSERT_EQ(answerer.boxes.size(), 1u);
    EXPECT_EQ(answerer.boxes[0].title, "Quibbet");
    EXPECT_EQ(answerer.boxes[0].text, QStringLiteral("Cannot open file %1.").arg(path));
    EXPECT_EQ(answerer.boxes[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(form.Memo1->toPlainText().isEmpty());
    EXPECT_EQ(form.windowTitle(), "Quibbet");
    EXPECT_EQ(form.StatusBar1->panelText(2), "Lines: 0");
}

TEST_F(DocumentWindow, ExitWithUnsavedTextAsksAndCancelKeepsTheWindowOpen) {
    TForm1 form({QStringLiteral("quibbet")});
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    QTest::keyClicks(form.Memo1, QStringLiteral("typed"));
    EXPECT_FALSE(Saved);
    {
        MessageBoxAnswerer answerer(QStringLiteral("Cancel"));
        form.Exit1->trigger();
        ASSERT_EQ(answerer.boxes.size(), 1u);
        EXPECT_EQ(answerer.boxes[0].text, "Do you want to save before exiting?");
        EXPECT_EQ(answerer.boxes[0].icon, QMessageBox::Question);
        EXPECT_TRUE(form.isVisible());
    }
    {
        // New with No clears the editor without running the change handler.
        MessageBoxAnswerer answerer(QStringLiteral("&No"));
        form.New1->trigger();
        ASSERT_EQ(answerer.boxes.size(), 1u);
        EXPECT_EQ(answerer.boxes[0].text, "Do you want to save before closing?");
        EXPECT_TRUE(form.Memo1->toPlainText().isEmpty());
        // The count is still that of "typed". Clearing does not run the change handler, so the
        // panel keeps its old number although the editor is empty.
        EXPECT_EQ(form.StatusBar1->panelText(2), "Lines: 1") << "refreshed at the next tick";
    }
    MessageBoxAnswerer none;
    form.Exit1->trigger();
    EXPECT_TRUE(none.boxes.empty()) << "an empty editor asks nothing";
    EXPECT_FALSE(form.isVisible());
}

TEST_F(DocumentWindow, PastedLineSeparatorsReadTheSameAfterSaveAndLoad) {
    TForm1 form({QStringLiteral("quibbet")});
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    QGuiApplication::clipboard()->setText(QStringLiteral("a\u2028b\u2029c\rd\u2028"));
    QTest::keyClick(form.Memo1, Qt::Key_V, Qt::ControlModifier);
    // The raw text keeps the document's own separators, where toPlainText would turn both U+2028
    // and U+2029 into "\n" and hide the difference.
    const QString pasted = form.Memo1->document()->toRawText();
    EXPECT_FALSE(pasted.contains(QChar::LineSeparator));
    // Each of the four separators ends a line: a, b, c and d. The empty line after the last is not
    // counted.
    EXPECT_EQ(form.StatusBar1->panelText(2), "Lines: 4");

    const QString path = dir.filePath(QStringLiteral("pasted.txt"));
    writeAnimationFile(path, encodeAnimationText(pasted));
    TForm1 loaded({QStringLiteral("quibbet"), path});
    EXPECT_EQ(loaded.Memo1->document()->toRawText(), pasted);
    EXPECT_EQ(loaded.StatusBar1->panelText(2), "Lines: 4");
}

// One clipboard content and the text expected after both pastes. The content comes from a function
// because the clipboard takes ownership of the QMimeData it is given, so one is made when the test
// runs.
struct PasteCase {
    const char* name;
    std::function<QMimeData*()> clipboard;  // null: the clipboard cleared
    QString pasted;
};

class Paste : public ::testing::TestWithParam<PasteCase> {};

// The clipboard holds whatever another program put there: nothing, no text,
// or markup the editor must not read.
TEST_P(Paste, TakesThePlainTextAsItStandsAndNothingElse) {
    TForm1 form({QStringLiteral("quibbet")});
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    form.Memo1->setPlainText(QStringLiteral("x"));
    form.Memo1->moveCursor(QTextCursor::End);
    // Set after the text, since a change to the editor clears it; set earlier, it would be false
    // before the first paste.
    Saved = true;
    if (GetParam().clipboard) {
        QGuiApplication::clipboard()->setMimeData(GetParam().clipboard());
    } else {
        QGuiApplication::clipboard()->clear();
    }
    QTest::keyClick(form.Memo1, Qt::Key_V, Qt::ControlModifier);
    // The second paste tests the other shortcut, so a text that is accepted appears twice after
    // the "x".
    QTest::keyClick(form.Memo1, Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_EQ(form.Memo1->toPlainText(), GetParam().pasted);
    EXPECT_EQ(Saved, GetParam().pasted == "x") << "only a paste that changes the text clears Saved";
}

INSTANTIATE_TEST_SUITE_P(
    Clipboards, Paste,
    ::testing::Values(PasteCase{"Empty", nullptr, "x"},
                      PasteCase{"NoFormats", [] { return new QMimeData; }, "x"},
                      PasteCase{"NoText",
                                [] {
                                    auto* data = new QMimeData;
                                    data->setData(QStringLiteral("image/png"),
                                                  QByteArray("\x89PNG"));
                                    return data;
                                },
                                "x"},
                      PasteCase{"MarkdownFirst",
                                [] {
                                    // Markdown is added first and so is listed before the plain
                                    // text. An editor that read it would make the b bold and lose
                                    // the asterisks.
                                    auto* data = new QMimeData;
                                    data->setData(QStringLiteral("text/markdown"), "**b** <1>");
                                    data->setText(QStringLiteral("**b** <1>"));
                                    return data;
                                },
                                "x**b** <1>**b** <1>"},
                      PasteCase{"HtmlBeside",
                                [] {
                                    // Read as HTML, this would insert a bold c without its tags;
                                    // the expected text keeps them.
                                    auto* data = new QMimeData;
                                    data->setHtml(QStringLiteral("<b>c</b>"));
                                    data->setText(QStringLiteral("<b>c</b>"));
                                    return data;
                                },
                                "x<b>c</b><b>c</b>"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quibbet

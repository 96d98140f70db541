#include <QAccessible>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QListView>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextDocumentLayout>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTextBlock>

#include "FontDialog.h"
#include "Platform.h"
#include "PlayLabel.h"
#include "UiTestSupport.h"
#include "Unit2.h"

namespace quibbet {
namespace {

using MainWindow = WindowTest;

TEST_F(MainWindow, StartsEmptyWithTitleClockDateAndNoLines) {
    EXPECT_EQ(form->windowTitle(), "Quibbet");
    EXPECT_EQ(TApplication::title(), "Quibbet");
    EXPECT_TRUE(form->Memo1->document()->isEmpty());
    EXPECT_EQ(form->Label1->text(), "");
    EXPECT_TRUE(panel(0).startsWith("Time: "));
    EXPECT_TRUE(panel(1).startsWith("Date: "));
    EXPECT_EQ(panel(2), "Lines: 0");
    EXPECT_EQ(panel(3), "");
    EXPECT_FALSE(Saved);
    EXPECT_FALSE(Playing);
    EXPECT_EQ(QApplication::focusWidget(), form->Memo1);
}

TEST_F(MainWindow, MenusCarryTheDesignedCaptionsAndShortcuts) {
    QStringList menus;
    for (QAction* menu : form->menuBar()->actions()) menus << menu->text();
    EXPECT_EQ(menus, (QStringList{"File", "Playback", "Help"}));
    QStringList items;
    for (QAction* item : form->File1->actions()) items << item->text();
    EXPECT_EQ(items, (QStringList{"New", "Load", "Save", "", "Exit"}));
    EXPECT_TRUE(form->N1->isSeparator());
    EXPECT_EQ(form->Play1->shortcut(), QKeySequence(Qt::Key_F5));
    EXPECT_EQ(form->Stop1->shortcut(), QKeySequence(Qt::Key_F8));
    EXPECT_EQ(form->About1->text(), "About");
    EXPECT_EQ(form->PopupMenu1->actions(), QList<QAction*>{form->Font1});
    EXPECT_EQ(form->Font1->text(), "Font...");
}

TEST_F(MainWindow, HasTheDesignedSizesAndKeepsThePlayAreaWidthOnResize) {
    EXPECT_EQ(form->centralWidget()->size(), QSize(688, 426));
    EXPECT_EQ(form->GroupBox1->width(), 216);
    EXPECT_EQ(form->Splitter1->handleWidth(), 3);
    EXPECT_EQ(form->Memo1->width(), 688 - 216 - 3);
    EXPECT_EQ(form->StatusBar1->height(), 19);
    EXPECT_EQ(form->Label1->size(), QSize(212, 390));
    EXPECT_EQ(form->Memo1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_TRUE(form->Memo1->tabChangesFocus());

    form->resize(form->width() + 100, form->height() + 50);
    QCoreApplication::processEvents();
    EXPECT_EQ(form->GroupBox1->width(), 216);
    EXPECT_EQ(form->Memo1->width(), 788 - 216 - 3);

    // The splitter lets either side shrink to a single pixel.
    form->Splitter1->setSizes({1, 10000});
    EXPECT_EQ(form->Memo1->width(), 1);
    form->Splitter1->setSizes({10000, 1});
    EXPECT_EQ(form->GroupBox1->width(), 1);
}

TEST_F(MainWindow, StatusPanelsAreEightPixelsPerCharacterThenFixedThenTheRest) {
    QLocale::setDefault(QLocale::c());
    form->Timer1Timer();
    QLocale::setDefault(QLocale::system());
    ASSERT_EQ(panel(0).size(), QStringLiteral("Time: 09:05:03").size());
    EXPECT_EQ(form->StatusBar1->panelWidth(0), 112);
    EXPECT_EQ(form->StatusBar1->panelWidth(1), 8 * int(panel(1).size()));
    EXPECT_EQ(form->StatusBar1->panelWidth(2), 120);
    EXPECT_EQ(form->StatusBar1->panelGeometry(3).right(), form->StatusBar1->width() - 1);
}

// Assistive tools find an editable text, with its text, cursor and selection.
TEST_F(WindowTest, TheEditorIsAnEditableTextToAssistiveTools) {
    setEditorText(QStringLiteral("ab\ncd"));
    QAccessibleInterface* editor = QAccessible::queryAccessibleInterface(form->Memo1);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->role(), QAccessible::EditableText);
    EXPECT_TRUE(editor->state().editable && editor->state().multiLine);
    QAccessibleTextInterface* text = editor->textInterface();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->characterCount(), 5);
    EXPECT_EQ(text->text(1, 4), QStringLiteral("b\nc"));
    text->setSelection(0, 3, 5);
    EXPECT_EQ(form->Memo1->textCursor().selectedText(), QStringLiteral("cd"));
    EXPECT_EQ(text->cursorPosition(), 5);
}

// An input method's composition shows without changing the text; what it
// commits goes in at the cursor.
TEST_F(WindowTest, TheEditorTakesTextFromInputMethods) {
    setEditorText(QStringLiteral("ab"));
    form->Memo1->moveCursor(QTextCursor::End);
    QInputMethodEvent composing(QString::fromUtf8("かん"), {});
    QCoreApplication::sendEvent(form->Memo1, &composing);
    EXPECT_EQ(form->Memo1->toPlainText(), QStringLiteral("ab"));
    QInputMethodEvent committed;
    committed.setCommitString(QString::fromUtf8("漢"));
    QCoreApplication::sendEvent(form->Memo1, &committed);
    EXPECT_EQ(form->Memo1->toPlainText(), QString::fromUtf8("ab漢"));
    EXPECT_EQ(form->Memo1->inputMethodQuery(Qt::ImSurroundingText).toString(),
              QString::fromUtf8("ab漢"));
    EXPECT_EQ(form->Memo1->inputMethodQuery(Qt::ImCursorPosition).toInt(), 3);
}

// Keys and clicks move, select and edit as in any text editor: a character of
// two halves goes at once, typing over a selection replaces it, undo takes back
// the typing, and the cursor goes down a wrapped line row by row.
TEST_F(WindowTest, TheEditorEditsWithKeysAndClicks) {
    TMemo* editor = form->Memo1;
    setEditorText(QString::fromUtf8("ab\U0001F600"));
    editor->moveCursor(QTextCursor::End);
    QTest::keyClick(editor, Qt::Key_Backspace);
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("ab"));
    QTest::keyClick(editor, Qt::Key_Left, Qt::ShiftModifier);
    QTest::keyClicks(editor, QStringLiteral("xyz"));
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("axyz"));
    QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("ab"));
    QTest::keyClick(editor, Qt::Key_Z, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("axyz"));

    // Ctrl+arrows go from word start to word start, and an arrow steps over an
    // emoji's two halves at once, also across a line break.
    setEditorText(QString::fromUtf8("one two\n\U0001F600x"));
    editor->moveCursor(QTextCursor::Start);
    QTest::keyClick(editor, Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(editor->textCursor().position(), 4);
    QTest::keyClick(editor, Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(editor->textCursor().position(), 7);
    QTest::keyClick(editor, Qt::Key_Right);
    QTest::keyClick(editor, Qt::Key_Right);
    EXPECT_EQ(editor->textCursor().position(), 10);
    QTest::keyClick(editor, Qt::Key_Left);
    EXPECT_EQ(editor->textCursor().position(), 8);
    QTest::keyClick(editor, Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(editor->textCursor().position(), 7);
    QTest::keyClick(editor, Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(editor->textCursor().position(), 4);

    setEditorText(QString(300, u'w') + QStringLiteral("\nend"));
    editor->moveCursor(QTextCursor::Start);
    const int top = editor->cursorRect().top();
    QTest::keyClick(editor, Qt::Key_Down);
    const int below = editor->textCursor().position();
    EXPECT_GT(below, 0);
    EXPECT_LT(below, 300) << "the second row of the wrapped line";
    EXPECT_GT(editor->cursorRect().top(), top);
    QTest::keyClick(editor, Qt::Key_Home);
    EXPECT_EQ(editor->textCursor().position() % below, 0);
    QTest::keyClick(editor, Qt::Key_Up);
    EXPECT_EQ(editor->textCursor().position(), 0);
    // A click on the first row's third character puts the cursor before it.
    const QRect first = editor->cursorRect();
    const int advance = QFontMetrics(editor->font()).horizontalAdvance(u'w');
    QTest::mouseClick(editor->viewport(), Qt::LeftButton, {},
                      QPoint(first.left() + 2 * advance + advance / 4, first.center().y()));
    EXPECT_EQ(editor->textCursor().position(), 2);
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(editor->textCursor().selectedText().size(), 304);
}

// Undo takes back a run of typing at once and each Backspace alone, and puts
// the cursor back; a Backspace after a byte that is not UTF-8 (a lone half of
// a pair) takes that byte only; Backspace at the start, Delete at the end and
// an undo with nothing to undo change nothing, and do not mark the text
// changed.
TEST_F(WindowTest, UndoTakesBackTypingAtOnceAndDeletionsOneByOne) {
    TMemo* editor = form->Memo1;
    setEditorText(QStringLiteral("x"));
    editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor, QStringLiteral("abc"));
    QTest::keyClick(editor, Qt::Key_Backspace);
    QTest::keyClick(editor, Qt::Key_Backspace);
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("xa"));
    const QStringList undone = {QStringLiteral("xab"), QStringLiteral("xabc"), QStringLiteral("x")};
    for (const QString& text : undone) {
        QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(editor->toPlainText(), text);
        EXPECT_EQ(editor->textCursor().position(), text.size());
    }

    setEditorText(QStringLiteral("a") + QChar(0xDCFF));
    editor->moveCursor(QTextCursor::End);
    QTest::keyClick(editor, Qt::Key_Backspace);
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("a"));

    setEditorText(QStringLiteral("ab"));
    int changes = 0;
    QObject::connect(editor, &TMemo::textChanged, [&] { ++changes; });
    editor->moveCursor(QTextCursor::Start);
    QTest::keyClick(editor, Qt::Key_Backspace);
    editor->moveCursor(QTextCursor::End);
    QTest::keyClick(editor, Qt::Key_Delete);
    QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("ab"));
    EXPECT_EQ(changes, 0);
}

// The middle of a character of the editor's text, on the screen.
QPoint pointOf(TMemo* editor, int position) {
    QTextCursor cursor = editor->textCursor();
    cursor.setPosition(position);
    editor->setTextCursor(cursor);
    const QRect rect = editor->cursorRect();
    return {rect.left() + QFontMetrics(editor->font()).horizontalAdvance(u'w') / 2,
            rect.center().y()};
}

struct Selected {
    int start;
    int end;
};

Selected selectionOf(TMemo* editor) {
    return {editor->textCursor().selectionStart(), editor->textCursor().selectionEnd()};
}

bool operator==(Selected a, Selected b) { return a.start == b.start && a.end == b.end; }
void PrintTo(Selected selected, std::ostream* out) {
    *out << selected.start << ".." << selected.end;
}

// A double click selects the word under the mouse, a triple click its line
// with the line break; a drag after either grows the selection by words or by
// lines, from the first one clicked, in either direction.
TEST_F(WindowTest, TheEditorSelectsWordsAndLinesWithClicks) {
    const int interval = QApplication::doubleClickInterval();
    QApplication::setDoubleClickInterval(60000);
    TMemo* editor = form->Memo1;
    QWidget* view = editor->viewport();
    setEditorText(QStringLiteral("one two three\nfour five\nsix"));
    const QPoint two = pointOf(editor, 5), twoEnd = pointOf(editor, 6) + QPoint(2, 0),
                 five = pointOf(editor, 20), four = pointOf(editor, 15), one = pointOf(editor, 1),
                 six = pointOf(editor, 25);

    QTest::mouseDClick(view, Qt::LeftButton, {}, twoEnd);
    QTest::mouseRelease(view, Qt::LeftButton, {}, twoEnd);
    EXPECT_EQ(selectionOf(editor), (Selected{4, 7})) << "a word's last letter is in the word";
    QTest::mouseDClick(view, Qt::LeftButton, {}, five + QPoint(200, 0));
    QTest::mouseRelease(view, Qt::LeftButton, {}, five + QPoint(200, 0));
    EXPECT_EQ(selectionOf(editor), (Selected{19, 23})) << "past the line's end";

    QTest::mouseDClick(view, Qt::LeftButton, {}, two);
    QTest::mouseMove(view, five);
    QTest::mouseRelease(view, Qt::LeftButton, {}, five);
    EXPECT_EQ(selectionOf(editor), (Selected{4, 23}));
    QTest::mouseDClick(view, Qt::LeftButton, {}, five);
    QTest::mouseMove(view, two);
    QTest::mouseRelease(view, Qt::LeftButton, {}, two);
    EXPECT_EQ(selectionOf(editor), (Selected{4, 23}));
    EXPECT_EQ(editor->textCursor().position(), 4);

    QTest::mouseDClick(view, Qt::LeftButton, {}, four);
    QTest::mouseRelease(view, Qt::LeftButton, {}, four);
    QTest::mousePress(view, Qt::LeftButton, {}, four);
    EXPECT_EQ(selectionOf(editor), (Selected{14, 24}));
    QTest::mouseMove(view, one);
    QTest::mouseRelease(view, Qt::LeftButton, {}, one);
    EXPECT_EQ(selectionOf(editor), (Selected{0, 24}));

    // The last line has no line break to take.
    QTest::mouseDClick(view, Qt::LeftButton, {}, six);
    QTest::mouseRelease(view, Qt::LeftButton, {}, six);
    QTest::mouseClick(view, Qt::LeftButton, {}, six);
    EXPECT_EQ(selectionOf(editor), (Selected{24, 27}));
    QApplication::setDoubleClickInterval(interval);

    // A press on the selection waits to see whether it drags; let go, it
    // puts the cursor there.
    QTest::mousePress(view, Qt::LeftButton, {}, six);
    EXPECT_TRUE(editor->textCursor().hasSelection());
    QTest::mouseRelease(view, Qt::LeftButton, {}, six);
    EXPECT_EQ(selectionOf(editor), (Selected{25, 25}));
}

// Ctrl with the wheel scrolls the editor by a page, as in any editable plain
// text editor: its font, and so its rows and the line count, stay.
TEST_F(WindowTest, CtrlWheelScrollsTheEditorByPages) {
    TMemo* editor = form->Memo1;
    setEditorText(QStringLiteral("frame\n").repeated(300));
    const QFont font = editor->font();
    const QString lines = panel(2);
    const QPoint middle = editor->viewport()->rect().center();
    QWheelEvent wheel(middle, editor->viewport()->mapToGlobal(middle), {}, {0, -120}, Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(editor->viewport(), &wheel);
    EXPECT_EQ(editor->verticalScrollBar()->value(), editor->verticalScrollBar()->pageStep());
    EXPECT_EQ(editor->font(), font);
    form->Timer1Timer();
    EXPECT_EQ(panel(2), lines);
}

// The rows the editor shows, found by walking the cursor down row by row
// and watching it go down on the screen.
int rowsShown(TMemo* editor) {
    const qreal rowHeight = QFontMetricsF(editor->font()).lineSpacing();
    auto top = [&] {
        return editor->cursorRect().top() + editor->verticalScrollBar()->value() * rowHeight;
    };
    editor->moveCursor(QTextCursor::Start);
    int rows = 1;
    for (;;) {
        const qreal before = top();
        editor->moveCursor(QTextCursor::Down);
        if (top() <= before) break;
        ++rows;
    }
    if (editor->document()->lastBlock().length() == 1) --rows;
    return rows;
}

struct LineCase {
    const char* name;
    const char* text;
    int lines;
};

class LineCount : public WindowTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LineCount, CountsTheRowsTheEditorShows) {
    setEditorText(QString::fromUtf8(GetParam().text));
    EXPECT_EQ(panel(2), QStringLiteral("Lines: %1").arg(GetParam().lines));
}

INSTANTIATE_TEST_SUITE_P(Cases, LineCount,
                         ::testing::Values(LineCase{"Empty", "", 0}, LineCase{"OneLine", "abc", 1},
                                           LineCase{"OneLineAndBreak", "abc\n", 1},
                                           LineCase{"TwoLines", "abc\ndef", 2},
                                           LineCase{"EmptyLines", "\n\n\n", 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWindow, LongLinesCountOncePerRowAndFollowTheWidth) {
    const QString word = QStringLiteral("frame ");
    setEditorText(word.repeated(200) + "\nshort\n" + QString(500, u'#'));
    const int rows = rowsShown(form->Memo1);
    EXPECT_GT(rows, 4);
    EXPECT_EQ(panel(2), QStringLiteral("Lines: %1").arg(rows));

    form->resize(form->width() + 300, form->height());
    QCoreApplication::processEvents();
    const int wider = form->editorLineCount();  // before the rows are walked, which lays them out
    EXPECT_LT(wider, rows);
    EXPECT_EQ(wider, rowsShown(form->Memo1));
}

TEST_F(MainWindow, BigTextsAreCountedAtOnceAndAtTheNextTickAfterAResize) {
    // Some 3 MB of 67-column art, with a line the editor lays out itself
    // every so often.
    const QString art =
        QStringLiteral("   ___  _  ,-.  (o_o)  [__]  /\\/\\  ~~~  .-\"-.  |  |  ---  <%1>  ...");
    QStringList lines;
    for (int i = 0; i < 45000; ++i) {
        lines << (i % 97 == 0 ? QString::fromUtf8("█▓▒░ frame %1 ░▒▓█").arg(i)
                              : art.arg(i % 1000, 3).left(67 - i % 7));
    }
    setEditorText(lines.join(u'\n'));
    const QString shown = panel(2);
    EXPECT_EQ(shown, QStringLiteral("Lines: %1").arg(laidOutCount(*form->Memo1)));

    form->resize(form->width() - 150, form->height());
    QCoreApplication::processEvents();
    form->Timer1Timer();
    EXPECT_NE(panel(2), shown);
    EXPECT_EQ(panel(2), QStringLiteral("Lines: %1").arg(laidOutCount(*form->Memo1)));
}

TEST_F(MainWindow, EditsKeepTheCountExact) {
    // Insertions and removals across block boundaries, in the same spots as a
    // user would make them, each followed by the change handler's count.
    setEditorText(QStringLiteral("aaaa aaaa\n").repeated(30) + QString(400, u'x'));
    QTextCursor cursor(form->Memo1->document());
    const struct {
        int position;
        int remove;
        const char* insert;
    } edits[] = {
        {0, 0, "new\nlines\n"},
        {15, 30, ""},
        {100, 0, "zz zz zz zz "},
        {50, 200, "one\ntwo"},
        {5, 0, "\n"},
        {0, 3, ""},
        {40, 0, "a long run of words to wrap around the edge of the editor at least once"}};
    for (const auto& edit : edits) {
        cursor.setPosition(std::min(edit.position, form->Memo1->document()->characterCount() - 1));
        cursor.setPosition(
            std::min(edit.position + edit.remove, form->Memo1->document()->characterCount() - 1),
            QTextCursor::KeepAnchor);
        cursor.insertText(QString::fromUtf8(edit.insert));
        EXPECT_EQ(panel(2), QStringLiteral("Lines: %1").arg(rowsShown(form->Memo1)))
            << "after editing at " << edit.position;
    }
    // Clearing runs no change handler; the next tick shows the count.
    form->Memo1->document()->clear();
    form->Timer1Timer();
    EXPECT_EQ(panel(2), "Lines: 0");
}

TEST_F(MainWindow, TypingCountsAtOnceTabInsertsNothingShiftEnterBreaksTheLine) {
    QTest::keyClicks(form->Memo1, "ab");
    QTest::keyClick(form->Memo1, Qt::Key_Return);
    QTest::keyClicks(form->Memo1, "cd");
    EXPECT_EQ(panel(2), "Lines: 2");
    QTest::keyClick(form->Memo1, Qt::Key_Tab);
    QTest::keyClick(form->Memo1, Qt::Key_Backtab, Qt::ShiftModifier);
    // Shift+Enter is a line break like Enter, not a separator inside the line.
    QTest::keyClick(form->Memo1, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClick(form->Memo1, Qt::Key_Enter, Qt::ShiftModifier | Qt::KeypadModifier);
    QTest::keyClicks(form->Memo1, "e");
    EXPECT_EQ(form->Memo1->document()->toRawText(), QStringLiteral("ab\u2029cd\u2029\u2029e"));
}

// Alt with a letter is how a user reaches for a menu: it must not type, idle
// or during a playback. AltGr types its characters.
TEST_F(MainWindow, AltWithAKeyTypesNothingAltGrStillTypes) {
    setEditorText(QStringLiteral("x<300>"));
    Saved = true;
    auto altKeys = [this] {
        for (const Qt::Key key : {Qt::Key_F, Qt::Key_P, Qt::Key_H, Qt::Key_1, Qt::Key_Space}) {
            QTest::keyClick(form->Memo1, key, Qt::AltModifier);
            QTest::keyClick(form->Memo1, key, Qt::AltModifier | Qt::ShiftModifier);
        }
        QTest::keyClick(form->Memo1, Qt::Key_Return, Qt::AltModifier);
    };
    altKeys();
    EXPECT_EQ(form->Memo1->toPlainText(), "x<300>");
    EXPECT_TRUE(Saved);

    atFirstFrame([&] {
        altKeys();
        form->Stop1Click();
    });
    press(Qt::Key_F5);
    EXPECT_EQ(form->Memo1->toPlainText(), "x<300>");
    EXPECT_TRUE(Saved);

    QKeyEvent altGr(QEvent::KeyPress, Qt::Key_At, Qt::GroupSwitchModifier, QStringLiteral("@"));
    QCoreApplication::sendEvent(form->Memo1, &altGr);
    EXPECT_EQ(form->Memo1->toPlainText(), "@x<300>");
}

// What the play area shows for a text, drawn into an image.
QImage drawn(TPlayLabel& label, const QString& text) {
    label.setText(text);
    return label.grab().toImage();
}

TEST_F(MainWindow, PlayAreaTakesAmpersandAsMnemonicPrefix) {
    TPlayLabel& label = *form->Label1;
    // "&&" draws one "&"; a single "&" is not drawn but underlines the next
    // character.
    QImage literal(label.size(), QImage::Format_ARGB32_Premultiplied);
    literal.fill(label.palette().color(QPalette::Window));
    {
        QPainter painter(&literal);
        painter.setFont(label.font());
        painter.setPen(label.palette().color(QPalette::WindowText));
        painter.drawText(label.rect(), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("a&b"));
    }
    EXPECT_EQ(drawn(label, QStringLiteral("a&&b")).convertToFormat(literal.format()), literal);
    EXPECT_NE(drawn(label, QStringLiteral("a&b")), drawn(label, QStringLiteral("ab")));
    EXPECT_NE(drawn(label, QStringLiteral("a&b")).convertToFormat(literal.format()), literal);
}

TEST_F(MainWindow, PlayAreaWrapsBetweenWordsOnly) {
    TPlayLabel& label = *form->Label1;
    // Wider than the play area: the hyphens give no break, the space does,
    // and the spaces at the break start no line.
    const QString faces = QStringLiteral("(o_o)-(o_o)-(o_o)-(o_o)-(o_o)-(o_o)");
    const QFontMetrics metrics(label.font());
    ASSERT_GT(metrics.horizontalAdvance(faces), label.width());
    QImage expected(label.size(), QImage::Format_ARGB32_Premultiplied);
    expected.fill(label.palette().color(QPalette::Window));
    {
        QPainter painter(&expected);
        painter.setFont(label.font());
        painter.setPen(label.palette().color(QPalette::WindowText));
        painter.drawText(QPoint(0, metrics.ascent()), faces);
        painter.drawText(QPoint(0, metrics.lineSpacing() + metrics.ascent()), QStringLiteral("ab"));
        painter.drawText(QPoint(0, 2 * metrics.lineSpacing() + metrics.ascent()),
                         QStringLiteral("&"));
    }
    EXPECT_EQ(drawn(label, faces + QStringLiteral("   ab\n&&")).convertToFormat(expected.format()),
              expected);
}

TEST_F(MainWindow, FontChangesThePlayAreaOnly) {
    const QFont editorFont = form->Memo1->font();
    const QPalette editorPalette = form->Memo1->palette();
    QFont offered, chosen;
    QTimer::singleShot(50, qApp, [&] {
        auto* dialog = qobject_cast<QFontDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        offered = dialog->currentFont();
        QFont font(QStringLiteral("DejaVu Serif"), 20);
        font.setUnderline(true);
        dialog->setCurrentFont(font);
        chosen = dialog->currentFont();
        auto* colors = dialog->findChild<QComboBox*>(QStringLiteral("colors"));
        ASSERT_NE(colors, nullptr);
        colors->setCurrentIndex(colors->findText(QStringLiteral("Maroon")));
        dialog->accept();
    });
    form->Font1->trigger();
    EXPECT_EQ(QFontInfo(offered).family(), "DejaVu Sans Mono");
    EXPECT_EQ(QFontInfo(form->Label1->font()).family(), "DejaVu Serif");
    EXPECT_EQ(form->Label1->font().pointSize(), chosen.pointSize());
    EXPECT_TRUE(form->Label1->font().underline());
    EXPECT_EQ(form->Label1->palette().color(QPalette::WindowText), QColor(0x80, 0, 0));
    EXPECT_EQ(form->Memo1->font(), editorFont);
    EXPECT_EQ(form->Memo1->palette(), editorPalette);
}

// A family chosen in the list keeps the slant and weight of the style chosen
// before, whatever the new family calls it.
TEST(FontDialog, KeepsTheStyleWhenTheFamilyChanges) {
    struct Case {
        const char* from;
        const char* style;
        const char* to;
        bool italic;
        int weight;
    };
    const Case cases[] = {
        {"Noto Sans Mono CJK JP", "Regular", "DejaVu Serif", false, QFont::Normal},
        {"DejaVu Sans Mono", "Bold Oblique", "DejaVu Serif", true, QFont::Bold},
        {"DejaVu Serif", "Italic", "DejaVu Sans Mono", true, QFont::Normal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        QFont font(QString::fromLatin1(c.from), 12);
        font.setStyleName(QString::fromLatin1(c.style));
        TFontDialog dialog(font, Qt::black);
        const QList<QListView*> lists = dialog.findChildren<QListView*>();
        ASSERT_GE(lists.size(), 2);
        QAbstractItemModel& families = *lists[0]->model();
        const QModelIndexList to = families.match(families.index(0, 0), Qt::DisplayRole,
                                                  QString::fromLatin1(c.to), 1, Qt::MatchExactly);
        ASSERT_FALSE(to.isEmpty());
        lists[0]->setCurrentIndex(to.first());
        EXPECT_EQ(dialog.currentFont().family(), c.to);
        EXPECT_EQ(dialog.currentFont().italic(), c.italic)
            << lists[1]->currentIndex().data().toString().toStdString();
        EXPECT_EQ(dialog.currentFont().weight(), c.weight);
    }
}

// "DejaVu Serif" Italic chosen in the Font dialog: no installed slanted face
// has Arabic, which the play area draws from the upright face, as in the
// upright font, and not as a row of empty boxes.
TEST_F(MainWindow, ArabicInAnItalicFontIsDrawnUpright) {
    const auto choose = [&](const QString& style) {
        QTimer::singleShot(50, qApp, [&] {
            auto* dialog = qobject_cast<QFontDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            // The family first, then its style, as a user picks them.
            const QFont font = QFontDatabase::font(QStringLiteral("DejaVu Serif"), style, 12);
            dialog->setCurrentFont(font);
            dialog->setCurrentFont(font);
            dialog->accept();
        });
        form->Font1->trigger();
    };
    TPlayLabel& label = *form->Label1;
    const QString arabic = QStringLiteral("\u0645\u0631\u062D\u0628\u0627");
    choose(QStringLiteral("Italic"));
    ASSERT_EQ(QFontInfo(label.font()).style(), QFont::StyleItalic);
    const QImage italic = drawn(label, arabic);
    const QImage boxes = drawn(label, QStringLiteral("\u0378\u0379\u0380\u0381\u0382"));
    choose(QStringLiteral("Book"));
    ASSERT_EQ(QFontInfo(label.font()).style(), QFont::StyleNormal);
    EXPECT_NE(italic, boxes);
    EXPECT_EQ(italic, drawn(label, arabic));
}

TEST_F(MainWindow, FontDialogCancelledChangesNothing) {
    const QFont font = form->Label1->font();
    QTimer::singleShot(50, qApp, [] { QApplication::activeModalWidget()->close(); });
    form->Font1->trigger();
    EXPECT_EQ(form->Label1->font(), font);
    EXPECT_EQ(form->Label1->palette().color(QPalette::WindowText),
              form->palette().color(QPalette::WindowText));
}

TEST_F(MainWindow, DesignFontsFallBackToRealFacesOfTheirKind) {
    EXPECT_EQ(QFontInfo(form->Memo1->font()).family(), "DejaVu Sans Mono");
    EXPECT_EQ(QFontInfo(form->Memo1->font()).pixelSize(), 12);
    EXPECT_TRUE(QFontInfo(form->Label1->font()).fixedPitch());
    EXPECT_EQ(QFontInfo(form->font()).family(), "DejaVu Sans");
    EXPECT_EQ(QFontInfo(form->font()).pixelSize(), 11);
}

TEST_F(MainWindow, ExitClosesTheWindow) {
    form->Exit1->trigger();
    EXPECT_FALSE(form->isVisible());
}

TEST_F(MainWindow, AboutOpensModallyAndClosesWithOk) {
    TAboutBox box;
    AboutBox = &box;
    bool wasModal = false, escapeKeptItOpen = false;
    QTimer::singleShot(50, qApp, [&] {
        wasModal = QApplication::activeModalWidget() == &box;
        QTest::keyClick(&box, Qt::Key_Escape);
        escapeKeptItOpen = box.isVisible();
        box.OKButton->click();
    });
    form->About1->trigger();
    AboutBox = nullptr;
    EXPECT_TRUE(wasModal);
    EXPECT_TRUE(escapeKeptItOpen);
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(box.result(), QDialog::Accepted);
}

// A window manager may minimise the box although it asks for no minimise
// function; the main window, which refuses input meanwhile, goes with it.
TEST_F(MainWindow, AboutMinimisedAloneTakesTheMainWindowAlongAndComesBackWithIt) {
    TAboutBox box(form.get());
    AboutBox = &box;
    bool mainWentDown = false, boxCameBack = false;
    QTimer::singleShot(50, qApp, [&] {
        box.setWindowState(Qt::WindowMinimized);
        mainWentDown = form->isMinimized();
        form->setWindowState(Qt::WindowNoState);
        boxCameBack = box.isVisible() && !box.isMinimized();
        box.OKButton->click();
    });
    form->About1->trigger();
    AboutBox = nullptr;
    EXPECT_TRUE(mainWentDown);
    EXPECT_TRUE(boxCameBack);
}

TEST(AboutBox, HasTheDesignedLayoutAndTexts) {
    TAboutBox box;
    EXPECT_EQ(box.windowTitle(), "About");
    EXPECT_EQ(box.size(), QSize(298, 213));
    EXPECT_EQ(box.Panel1->geometry(), QRect(8, 8, 281, 161));
    EXPECT_EQ(box.ProgramIcon->geometry(), QRect(16, 8, 249, 57));
    EXPECT_EQ(box.ProgramIcon->pixmap().size(), QSize(48, 15));
    EXPECT_TRUE(box.ProgramIcon->hasScaledContents());
    EXPECT_EQ(box.ProductName->text(), "Tamsel");
    EXPECT_EQ(box.ProductName->pos(), QPoint(8, 72));
    EXPECT_TRUE(box.Version->text().startsWith("Version 1.0"));
    EXPECT_EQ(box.Version->pos(), QPoint(48, 72));
    EXPECT_EQ(box.Copyright->pos(), QPoint(8, 96));
    EXPECT_EQ(box.Comments->pos(), QPoint(8, 112));
    EXPECT_TRUE(box.Comments->wordWrap());
    EXPECT_EQ(box.Label1->pos(), QPoint(8, 128));
    EXPECT_EQ(box.OKButton->geometry(), QRect(111, 180, 75, 25));
    EXPECT_TRUE(box.OKButton->isDefault());
    EXPECT_EQ(QFontInfo(box.Version->font()).pixelSize(), 9);

    // The title bar's close button closes it.
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    box.close();
    EXPECT_FALSE(box.isVisible());
}

}  // namespace
}  // namespace quibbet

/*
 * Makes confirmation boxes with createConfirmationBox and file dialogs with DocumentDialogs, and
 * reads back what the widgets report. Each test of a confirmation box makes a new one, shows it
 * and waits for its window before it reads positions, sends keys or closes it; answerOf then turns
 * the finished box into an Answer. Another slot drives a TMemo through EditorDocumentView and
 * counts its textChanged signals. The slots run in the order declared and share one QApplication,
 * so a style set by the first stays on for those after it.
 */
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <algorithm>

#include "DocumentDialogs.h"
#include "Memo.h"

namespace quibbet {
namespace {

// A style that asks for one desktop's button order.
class ButtonLayoutStyle : public QProxyStyle {
public:
    explicit ButtonLayoutStyle(int layout) : layout_(layout) {}
    // QDialogButtonBox takes its button order from this one hint. The other hints go on to the
    // base style, so nothing but the order differs between layouts.
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_DialogButtonLayout) return layout_;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

private:
    int layout_;
};

// The texts of the box's buttons from left to right, as shown.
QStringList buttonTextsInOrder(QMessageBox& box) {
    QList<QAbstractButton*> buttons = box.buttons();
    // Global positions compare buttons whatever their parents are. They mean something only once
    // the box has been laid out, so the caller shows it first.
    std::sort(buttons.begin(), buttons.end(), [](QAbstractButton* a, QAbstractButton* b) {
        return a->mapToGlobal(QPoint()).x() < b->mapToGlobal(QPoint()).x();
    });
    QStringList texts;
    for (QAbstractButton* button : buttons) texts << button->text();
    return texts;
}

}  // namespace

class DocumentDialogsTest : public QObject {
    Q_OBJECT

private slots:
    void buttonsInOrderOnEveryDesktop_data() {
        QTest::addColumn<int>("layout");
        // -1 leaves the style alone. This row must stay first: setStyle acts on the whole
        // application and nothing here undoes it.
        QTest::newRow("platform") << -1;
        QTest::newRow("windows") << int(QDialogButtonBox::WinLayout);
        QTest::newRow("mac") << int(QDialogButtonBox::MacLayout);
        QTest::newRow("kde") << int(QDialogButtonBox::KdeLayout);
        QTest::newRow("gnome") << int(QDialogButtonBox::GnomeLayout);
        QTest::newRow("android") << int(QDialogButtonBox::AndroidLayout);
    }

    void buttonsInOrderOnEveryDesktop() {
        QFETCH(int, layout);
        // The application takes ownership of the style and deletes the one it replaces.
        if (layout >= 0) QApplication::setStyle(new ButtonLayoutStyle(layout));
        const auto box = createConfirmationBox(nullptr, QStringLiteral("Save?"));
        box->show();
        QVERIFY(QTest::qWaitForWindowExposed(box.get()));
        QCOMPARE(buttonTextsInOrder(*box), QStringList({"&Yes", "&No", "Cancel"}));
        QCOMPARE(box->defaultButton()->text(), QStringLiteral("&Yes"));
    }

    void looksAsTheQuestion() {
        QWidget window;
        window.setGeometry(0, 0, 200, 100);
        window.show();
        const auto box =
            createConfirmationBox(&window, QStringLiteral("Do you want to save before loading?"));
        box->show();
        QVERIFY(QTest::qWaitForWindowExposed(box.get()));
        QCOMPARE(box->windowTitle(), QStringLiteral("Confirm"));
        QCOMPARE(box->icon(), QMessageBox::Question);
        QCOMPARE(box->text(), QStringLiteral("Do you want to save before loading?"));
        // Centred on the screen, not over the window in its corner.
        const QPoint centre = box->screen()->availableGeometry().center();
        // The length is |dx| + |dy|: off by 2 and 2 pixels passes, off by 3 and 2 fails. A box
        // centred over the window would sit near 100,50.
        QVERIFY2((box->frameGeometry().center() - centre).manhattanLength() <= 4,
                 qPrintable(QStringLiteral("box at %1,%2")
                                .arg(box->frameGeometry().center().x())
                                .arg(box->frameGeometry().center().y())));
    }

    void keysAnswer_data() {
        // The enums travel as int, which needs no metatype registration; the QFETCH calls in
        // keysAnswer must name the same type.
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("answer");
        QTest::newRow("Enter is Yes") << int(Qt::Key_Return) << 0 << int(Answer::Yes);
        QTest::newRow("Esc is Cancel") << int(Qt::Key_Escape) << 0 << int(Answer::Cancel);
        QTest::newRow("Alt+Y is Yes") << int(Qt::Key_Y) << int(Qt::AltModifier) << int(Answer::Yes);
        QTest::newRow("Alt+N is No") << int(Qt::Key_N) << int(Qt::AltModifier) << int(Answer::No);
    }

    void keysAnswer() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, answer);
        const auto box = createConfirmationBox(nullptr, QStringLiteral("Save?"));
        box->show();
        QVERIFY(QTest::qWaitForWindowExposed(box.get()));
        QTest::keyClick(box.get(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // clickedButton() is null until a button has been clicked, so events are processed until
        // it is set, and answerOf is asked after that.
        QTRY_VERIFY(box->clickedButton() != nullptr);
        QCOMPARE(int(answerOf(*box)), answer);
        QVERIFY(!box->isVisible());
    }

    void closeButtonIsCancel() {
        const auto box = createConfirmationBox(nullptr, QStringLiteral("Save?"));
        box->show();
        QVERIFY(QTest::qWaitForWindowExposed(box.get()));
        // close() returns true only if the box accepts the close event, which QMessageBox does
        // when it has an escape button.
        QVERIFY(box->close());
        QCOMPARE(answerOf(*box), Answer::Cancel);
    }

    void changeHandlerRunsOnReplaceNotOnClear() {
        QWidget window;
        auto* editor = new TMemo(&window);
        int changes = 0;
        connect(editor, &TMemo::textChanged, this, [&changes] { ++changes; });
        EditorDocumentView view(editor, &window);

        const QString text = QStringLiteral("a\u00a0b\nc");
        view.replaceEditorText(text);
        QCOMPARE(changes, 1);
        // The text as held, no-break space and all; the break comes back as U+2029.
        QCOMPARE(view.textInEditor(), QStringLiteral("a\u00a0b\u2029c"));

        view.clearEditor();
        // The text is gone but the count is still 1: clearing is not reported as an edit.
        QCOMPARE(changes, 1);
        QVERIFY(view.textInEditor().isEmpty());
        // The editor still reports the user's edits afterwards.
        QTest::keyClick(editor, Qt::Key_X);
        QCOMPARE(changes, 2);
    }

    void fileDialogsAsDesigned() {
        QWidget window;
        DocumentDialogs dialogs(&window);
        for (QFileDialog* dialog : {dialogs.SaveDialog1(), dialogs.OpenDialog1()}) {
            QCOMPARE(dialog->nameFilters(), QStringList({"Text files (*.txt)", "All files (*)"}));
            // The entries read as named; their patterns still choose the files.
            auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
            // Qt's own dialog gives its type list this object name; a native dialog would have no
            // such child to find.
            QVERIFY(types != nullptr);
            QCOMPARE(types->count(), 2);
            QCOMPARE(types->itemText(0), QStringLiteral("Text files"));
            QCOMPARE(types->itemText(1), QStringLiteral("All files"));
            auto* files = dialog->findChild<QFileSystemModel*>();
            QVERIFY(files != nullptr);
            QCOMPARE(files->nameFilters(), QStringList({"*.txt"}));
            // nameFilters() keeps the patterns that the combo's labels drop, so the entry is
            // selected by its full string, "All files (*)".
            dialog->selectNameFilter(dialog->nameFilters().constLast());
            QCOMPARE(files->nameFilters(), QStringList({"*"}));
            QCOMPARE(dialog->defaultSuffix(), QStringLiteral("txt"));
            QCOMPARE(dialog->fileMode(), QFileDialog::AnyFile);
            QVERIFY(dialog->isSizeGripEnabled());
            QVERIFY(dialog->testOption(QFileDialog::DontUseNativeDialog));
        }
        QCOMPARE(dialogs.SaveDialog1()->windowTitle(), QStringLiteral("Wee! Save Quibbet"));
        QCOMPARE(dialogs.SaveDialog1()->acceptMode(), QFileDialog::AcceptSave);
        QVERIFY(dialogs.SaveDialog1()->testOption(QFileDialog::DontConfirmOverwrite));
        QCOMPARE(dialogs.OpenDialog1()->windowTitle(), QStringLiteral("Open Quibbet-File"));
        QCOMPARE(dialogs.OpenDialog1()->acceptMode(), QFileDialog::AcceptOpen);
    }
};

}  // namespace quibbet

// Makes the QApplication the widgets need and runs the slots. The .moc include has to follow the
// class, since it defines the meta-object code for a Q_OBJECT class declared in a source file.
QTEST_MAIN(quibbet::DocumentDialogsTest)
#include "DocumentDialogsTest.moc"

#include "DocumentDialogs.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QTextDocument>

#include "Memo.h"
#include "Platform.h"

namespace quibbet {
namespace {

const char* const kAnswerProperty = "quibbetAnswer";

// Placed on the middle of the screen once its size is known, rather than over
// its parent.
class TConfirmationBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent* event) override {
        QMessageBox::showEvent(event);
        const QWidget* anchor = parentWidget() ? parentWidget()->window() : this;
        centreOnScreen(*this,
                       anchor->screen() ? anchor->screen() : QGuiApplication::primaryScreen());
    }
};

QFileDialog* createFileDialog(QWidget* parent, const QString& title,
                              QFileDialog::AcceptMode acceptMode) {
    auto* dialog = new QFileDialog(parent, title);
    // The platform's own dialogs differ in what they accept; Qt's dialog
    // behaves the same on every desktop.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(acceptMode);
    dialog->setFileMode(QFileDialog::AnyFile);
    // The entries read "Text files" and "All files"; the patterns stay in
    // the filters, where the dialog takes them from.
    dialog->setNameFilters({QStringLiteral("Text files (*.txt)"), QStringLiteral("All files (*)")});
    dialog->setOption(QFileDialog::HideNameFilterDetails);
    dialog->setDefaultSuffix(QStringLiteral("txt"));
    dialog->setSizeGripEnabled(true);
    // The name's completion list is a window of its own, which the dialog
    // does not take down when Return accepts a name typed while the list
    // shows: left on screen, it would take the next key or click.
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog] {
        for (QCompleter* completer : dialog->findChildren<QCompleter*>()) {
            if (completer->popup() != nullptr) completer->popup()->hide();
        }
    });
    return dialog;
}

std::optional<QString> chosenFile(QFileDialog* dialog) {
    dialog->selectNameFilter(dialog->nameFilters().constFirst());
    if (dialog->exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog->selectedFiles();
    if (files.isEmpty()) return std::nullopt;
    return files.constFirst();
}

}  // namespace

std::unique_ptr<QMessageBox> createConfirmationBox(QWidget* parent, const QString& message) {
    auto box = std::make_unique<TConfirmationBox>(parent);
    box->setWindowTitle(QStringLiteral("Confirm"));
    box->setIcon(QMessageBox::Question);
    box->setText(message);
    // The desktop's button order would reorder buttons of different roles (to
    // Cancel, No, Yes under some desktops) and rename Cancel. Buttons of one
    // role keep the order they were added in, and texts of our own stay.
    const std::pair<const char*, Answer> buttons[] = {
        {"&Yes", Answer::Yes}, {"&No", Answer::No}, {"Cancel", Answer::Cancel}};
    for (const auto& [text, answer] : buttons) {
        QPushButton* button = box->addButton(QString::fromLatin1(text), QMessageBox::ActionRole);
        button->setProperty(kAnswerProperty, int(answer));
        if (answer == Answer::Yes) box->setDefaultButton(button);
        if (answer == Answer::Cancel) box->setEscapeButton(button);
    }
    return box;
}

Answer answerOf(const QMessageBox& box) {
    const QAbstractButton* clicked = box.clickedButton();
    if (!clicked) return Answer::Cancel;
    return Answer(clicked->property(kAnswerProperty).toInt());
}

DocumentDialogs::DocumentDialogs(QWidget* parent) : parent_(parent) {}

QFileDialog* DocumentDialogs::SaveDialog1() {
    if (saveDialog_ == nullptr) {
        saveDialog_ =
            createFileDialog(parent_, QStringLiteral("Wee! Save Quibbet"), QFileDialog::AcceptSave);
        saveDialog_->setOption(QFileDialog::DontConfirmOverwrite);
    }
    return saveDialog_;
}

QFileDialog* DocumentDialogs::OpenDialog1() {
    if (openDialog_ == nullptr) {
        openDialog_ =
            createFileDialog(parent_, QStringLiteral("Open Quibbet-File"), QFileDialog::AcceptOpen);
    }
    return openDialog_;
}

Answer DocumentDialogs::ask(const QString& message) {
    const std::unique_ptr<QMessageBox> box = createConfirmationBox(parent_, message);
    box->exec();
    return answerOf(*box);
}

std::optional<QString> DocumentDialogs::chooseSaveFile() { return chosenFile(SaveDialog1()); }

std::optional<QString> DocumentDialogs::chooseOpenFile() { return chosenFile(OpenDialog1()); }

EditorDocumentView::EditorDocumentView(TMemo* editor, QWidget* window)
    : editor_(editor), dialogs_(window) {}

// The raw text keeps what the plain text would change (a no-break space
// becomes a space there); line breaks come as U+2029, written as CR LF.
QString EditorDocumentView::textInEditor() { return editor_->document()->toRawText(); }

void EditorDocumentView::replaceEditorText(const QString& text) { editor_->setPlainText(text); }

void EditorDocumentView::clearEditor() {
    const QSignalBlocker noChangeHandler(editor_);
    editor_->clear();
}

Answer EditorDocumentView::ask(const QString& message) { return dialogs_.ask(message); }

std::optional<QString> EditorDocumentView::chooseSaveFile() { return dialogs_.chooseSaveFile(); }

std::optional<QString> EditorDocumentView::chooseOpenFile() { return dialogs_.chooseOpenFile(); }

}  // namespace quibbet

#pragma once

#include <QString>
#include <memory>
#include <optional>

#include "DocumentCommands.h"

class QFileDialog;
class QMessageBox;
class QWidget;

namespace quibbet {

class TMemo;

// The save question as a box of its own: title "Confirm", the question icon,
// the message, "&Yes", "&No" and "Cancel" in that order on every desktop; Yes
// is the default, Esc and the close button answer Cancel; centred on the
// screen. The caller runs it with exec().
std::unique_ptr<QMessageBox> createConfirmationBox(QWidget* parent, const QString& message);

// Which button of a confirmation box was pressed.
Answer answerOf(const QMessageBox& box);

// The document's dialogs, made once with the window as their parent.
class DocumentDialogs {
public:
    explicit DocumentDialogs(QWidget* parent);

    // Shows the confirmation box and waits for the answer.
    Answer ask(const QString& message);
    std::optional<QString> chooseSaveFile();
    std::optional<QString> chooseOpenFile();

    // Made on first use and kept: a file dialog is costly to build, and most
    // sessions never open one, so start-up does not pay for it.
    QFileDialog* SaveDialog1();
    QFileDialog* OpenDialog1();

private:
    QWidget* const parent_;
    QFileDialog* saveDialog_ = nullptr;
    QFileDialog* openDialog_ = nullptr;
};

// The document's side of the window: its editor and its dialogs. The editor's
// textChanged signal is the window's change handler; it runs once when the
// text is replaced and not at all when the editor is cleared.
class EditorDocumentView : public DocumentView {
public:
    EditorDocumentView(TMemo* editor, QWidget* window);

    QString textInEditor() override;
    void replaceEditorText(const QString& text) override;
    void clearEditor() override;
    Answer ask(const QString& message) override;
    std::optional<QString> chooseSaveFile() override;
    std::optional<QString> chooseOpenFile() override;

private:
    TMemo* const editor_;
    DocumentDialogs dialogs_;
};

}  // namespace quibbet

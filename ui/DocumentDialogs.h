#pragma once

#include <QString>
#include <memory>
#include <optional>

#include "DocumentCommands.h"

class QFileDialog;
class QMessageBox;
class QWidget;

namespace quibbet {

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

    QWidget* const parent;
    QFileDialog* const SaveDialog1;
    QFileDialog* const OpenDialog1;
};

}  // namespace quibbet

#include "Memo.h"

#include <QKeyEvent>
#include <QMimeData>

namespace quibbet {

void TMemo::keyPressEvent(QKeyEvent* event) {
    // AltGr is no Alt on X11, so the characters it types still go in; Ctrl+Alt
    // is left to the editor as it stands.
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if ((modifiers & Qt::AltModifier) && !(modifiers & Qt::ControlModifier) &&
        !event->text().isEmpty()) {
        event->ignore();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

bool TMemo::canInsertFromMimeData(const QMimeData* source) const {
    return source != nullptr && source->hasText();
}

void TMemo::insertFromMimeData(const QMimeData* source) {
    // The clipboard can be empty, or offer no text, or offer formats the
    // editor would read as markup: only its plain text is taken, handed on in
    // data of our own. Text is read once, since an owner that goes away
    // leaves a clipboard whose contents change while they are read.
    if (source == nullptr || !source->hasText()) return;
    QString text = source->text();
    if (text.isEmpty()) return;
    text.replace(QChar::LineSeparator, u'\n');
    QMimeData plain;
    plain.setText(text);
    QPlainTextEdit::insertFromMimeData(&plain);
}

}  // namespace quibbet

#include "Memo.h"

#include <QMimeData>

namespace quibbet {

void TMemo::insertFromMimeData(const QMimeData* source) {
    // The editor takes a paste as plain text, so the text is all there is to mend.
    if (source != nullptr && source->hasText()) {
        QString text = source->text();
        if (text.contains(QChar::LineSeparator)) {
            QMimeData plain;
            plain.setText(text.replace(QChar::LineSeparator, u'\n'));
            QPlainTextEdit::insertFromMimeData(&plain);
            return;
        }
    }
    QPlainTextEdit::insertFromMimeData(source);
}

}  // namespace quibbet

#pragma once

#include <QPlainTextEdit>

namespace quibbet {

// The editor. Pasted and dropped text goes in as plain text, exactly as it
// was copied, and never holds a bare line separator (U+2028): line separators
// become line breaks, which is how the editor shows them and how Save writes
// them, so the text reads the same after Save and Load. Alt with a key types
// nothing: it is how a user reaches for a menu, and it must not change the
// text.
class TMemo : public QPlainTextEdit {
    Q_OBJECT

public:
    using QPlainTextEdit::QPlainTextEdit;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
};

}  // namespace quibbet

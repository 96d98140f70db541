#pragma once

#include <QPlainTextEdit>

namespace quibbet {

// The editor. It never holds a bare line separator (U+2028): pasted or
// dropped text has its line separators turned into line breaks, which is how
// the editor shows them and how Save writes them, so the text reads the same
// after Save and Load.
class TMemo : public QPlainTextEdit {
    Q_OBJECT

public:
    using QPlainTextEdit::QPlainTextEdit;

protected:
    void insertFromMimeData(const QMimeData* source) override;
};

}  // namespace quibbet

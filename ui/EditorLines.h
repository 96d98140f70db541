#pragma once

#include <QObject>
#include <QTimer>

class QPlainTextEdit;
class QPlainTextDocumentLayout;

namespace quibbet {

// Counts the rows the editor shows: a wrapped line once per row, an empty last
// row not at all. The count needs every block laid out at the editor's width.
// Edits lay out only the blocks they touch; after the width changed, the whole
// text is laid out again in short slices between events, and until that is
// done the last exact count stands.
class TEditorLines : public QObject {
    Q_OBJECT

public:
    explicit TEditorLines(QPlainTextEdit* editor);

    // Brings the count up to date with the edits made since the last call and
    // starts a recount if the width changed; cheap when nothing changed.
    int count();

    // Whether a recount after a width change is still running.
    bool recounting() const { return nextBlock_ >= 0; }

private:
    void noteChange(int position, int removed, int added);
    void layOutSlice();
    int exactCount() const;
    QPlainTextDocumentLayout* layout() const;

    QPlainTextEdit* editor_;
    QTimer slice_;
    int countedWidth_ = -1;
    int lastCount_ = 0;
    // Characters changed since the last count, in today's positions.
    int dirtyFrom_ = -1;
    int dirtyTo_ = -1;
    // The next block of a running recount, or -1.
    int nextBlock_ = -1;
};

}  // namespace quibbet

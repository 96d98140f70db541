#include "EditorLines.h"

#include <QElapsedTimer>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <algorithm>

namespace quibbet {

namespace {
// Long enough to lay out a good share of a big text, short enough that a
// playback running beside it does not stutter.
constexpr qint64 kSliceNanoseconds = 4'000'000;
// Edits touching more blocks than this are laid out in slices.
constexpr int kBlocksLaidOutAtOnce = 2000;
}  // namespace

TEditorLines::TEditorLines(QPlainTextEdit* editor) : QObject(editor), editor(editor) {
    slice.setSingleShot(true);
    slice.setInterval(0);
    connect(&slice, &QTimer::timeout, this, &TEditorLines::layOutSlice);
    connect(editor->document(), &QTextDocument::contentsChange, this, &TEditorLines::noteChange);
}

QPlainTextDocumentLayout* TEditorLines::layout() const {
    return qobject_cast<QPlainTextDocumentLayout*>(editor->document()->documentLayout());
}

void TEditorLines::noteChange(int position, int removed, int added) {
    if (dirtyFrom < 0) {
        dirtyFrom = position;
        dirtyTo = position + added;
        return;
    }
    dirtyTo = dirtyTo > position + removed ? dirtyTo + added - removed : position + added;
    dirtyFrom = std::min(dirtyFrom, position);
    dirtyTo = std::max(dirtyTo, dirtyFrom);
}

int TEditorLines::count() {
    QTextDocument* document = editor->document();
    QPlainTextDocumentLayout* lay = layout();
    // The editor lays its text out at the width of its viewport.
    const int width = editor->viewport()->width();
    if (width != countedWidth) {
        // A new width throws every block's rows away: lay the text out again.
        countedWidth = width;
        nextBlock = 0;
        dirtyFrom = dirtyTo = -1;
        layOutSlice();
        return lastCount;
    }
    if (dirtyFrom >= 0) {
        const int end = std::min(dirtyTo, document->characterCount() - 1);
        QTextBlock block = document->findBlock(std::min(dirtyFrom, end));
        const int lastBlock = document->findBlock(end).blockNumber();
        dirtyFrom = dirtyTo = -1;
        if (recounting()) {
            // The recount goes over these blocks again from the first one changed.
            nextBlock = std::min(nextBlock, block.blockNumber());
            return lastCount;
        }
        if (lastBlock - block.blockNumber() > kBlocksLaidOutAtOnce) {
            // A big paste or load is laid out in slices like a new width.
            nextBlock = block.blockNumber();
            layOutSlice();
            return lastCount;
        }
        for (; block.isValid() && block.blockNumber() <= lastBlock; block = block.next()) {
            lay->ensureBlockLayout(block);
        }
    }
    if (!recounting()) lastCount = exactCount();
    return lastCount;
}

void TEditorLines::layOutSlice() {
    if (!recounting()) return;
    QPlainTextDocumentLayout* lay = layout();
    QElapsedTimer clock;
    clock.start();
    QTextBlock block = editor->document()->findBlockByNumber(nextBlock);
    while (block.isValid()) {
        lay->ensureBlockLayout(block);
        block = block.next();
        // Checking the clock costs more than laying out a short line.
        if ((block.blockNumber() & 63) == 0 && clock.nsecsElapsed() > kSliceNanoseconds) break;
    }
    if (block.isValid()) {
        nextBlock = block.blockNumber();
        slice.start();
        return;
    }
    nextBlock = -1;
    lastCount = exactCount();
}

int TEditorLines::exactCount() const {
    const QTextDocument* document = editor->document();
    // An empty last row (the text ends with a line break, or is empty) does
    // not count.
    return document->lineCount() - (document->lastBlock().length() <= 1 ? 1 : 0);
}

}  // namespace quibbet

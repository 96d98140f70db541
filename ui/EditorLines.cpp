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

TEditorLines::TEditorLines(QPlainTextEdit* editor) : QObject(editor), editor_(editor) {
    slice_.setSingleShot(true);
    slice_.setInterval(0);
    connect(&slice_, &QTimer::timeout, this, &TEditorLines::layOutSlice);
    connect(editor_->document(), &QTextDocument::contentsChange, this, &TEditorLines::noteChange);
}

QPlainTextDocumentLayout* TEditorLines::layout() const {
    return qobject_cast<QPlainTextDocumentLayout*>(editor_->document()->documentLayout());
}

void TEditorLines::noteChange(int position, int removed, int added) {
    if (dirtyFrom_ < 0) {
        dirtyFrom_ = position;
        dirtyTo_ = position + added;
        return;
    }
    dirtyTo_ = dirtyTo_ > position + removed ? dirtyTo_ + added - removed : position + added;
    dirtyFrom_ = std::min(dirtyFrom_, position);
    dirtyTo_ = std::max(dirtyTo_, dirtyFrom_);
}

int TEditorLines::count() {
    QTextDocument* document = editor_->document();
    QPlainTextDocumentLayout* lay = layout();
    // The editor lays its text out at the width of its viewport.
    const int width = editor_->viewport()->width();
    if (width != countedWidth_) {
        // A new width throws every block's rows away: lay the text out again.
        countedWidth_ = width;
        nextBlock_ = 0;
        dirtyFrom_ = dirtyTo_ = -1;
        layOutSlice();
        return lastCount_;
    }
    if (dirtyFrom_ >= 0) {
        const int end = std::min(dirtyTo_, document->characterCount() - 1);
        QTextBlock block = document->findBlock(std::min(dirtyFrom_, end));
        const int lastBlock = document->findBlock(end).blockNumber();
        dirtyFrom_ = dirtyTo_ = -1;
        if (recounting()) {
            // The recount goes over these blocks again from the first one changed.
            nextBlock_ = std::min(nextBlock_, block.blockNumber());
            return lastCount_;
        }
        if (lastBlock - block.blockNumber() > kBlocksLaidOutAtOnce) {
            // A big paste or load is laid out in slices like a new width.
            nextBlock_ = block.blockNumber();
            layOutSlice();
            return lastCount_;
        }
        for (; block.isValid() && block.blockNumber() <= lastBlock; block = block.next()) {
            lay->ensureBlockLayout(block);
        }
    }
    if (!recounting()) lastCount_ = exactCount();
    return lastCount_;
}

void TEditorLines::layOutSlice() {
    if (!recounting()) return;
    QPlainTextDocumentLayout* lay = layout();
    QElapsedTimer clock;
    clock.start();
    QTextBlock block = editor_->document()->findBlockByNumber(nextBlock_);
    while (block.isValid()) {
        lay->ensureBlockLayout(block);
        block = block.next();
        // Checking the clock costs more than laying out a short line.
        if ((block.blockNumber() & 63) == 0 && clock.nsecsElapsed() > kSliceNanoseconds) break;
    }
    if (block.isValid()) {
        nextBlock_ = block.blockNumber();
        slice_.start();
        return;
    }
    nextBlock_ = -1;
    lastCount_ = exactCount();
}

int TEditorLines::exactCount() const {
    const QTextDocument* document = editor_->document();
    // An empty last row (the text ends with a line break, or is empty) does
    // not count.
    return document->lineCount() - (document->lastBlock().length() <= 1 ? 1 : 0);
}

}  // namespace quibbet

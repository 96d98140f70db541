/*
 * Edits, lays out and paints plain text one screen row at a time, so that a line of megabytes need
 * not be laid out whole. The QTextDocument holds the text and undo history, rows_ maps blocks to
 * wrapped rows, and the scroll bar counts in rows. Painting, clicks and vertical moves find a row
 * through rowOfPosition and rowAt and lay it out alone in layOutRow. Typing, removing, dropping
 * and input method commits first work out the new byte total, which throws when over capacity,
 * then change the text inside edit, which records that total per undo step; afterEdit then
 * refreshes the view.
 */
#include "Memo.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDrag>
#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyleHints>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <functional>
#include <tuple>

#include "AnimationFile.h"
#include "EditorLines.h"
#include "Error.h"
#include "NoLayout.h"
#include "Platform.h"
#include "TextBytes.h"
#include "TextCodec.h"

namespace quibbet {

namespace {

// Space between the rows and the viewport's edges, as a document has.
constexpr qreal kMargin = 4;

// How far around a position its characters and words are looked at.
constexpr int kAround = 256;

// The text from one position to another, read a character at a time: a
// block's whole text would be a copy of megabytes for a long line, and a
// cursor selecting the stretch would look for its place in the layout of the
// whole block, itemizing all of it.
QString textOf(const QTextDocument& document, int from, int to) {
    // The buffer can start uninitialized because the loop writes each of its characters. An empty
    // or reversed range gives an empty string. A block's end comes out as U+2029, the paragraph
    // separator the document stores there.
    QString text(std::max(0, to - from), Qt::Uninitialized);
    for (int i = 0; i < int(text.size()); ++i) text[i] = document.characterAt(from + i);
    return text;
}

// What assistive tools read of the editor: an editable text, its cursor and
// its selection, and its text by ranges (never all of a long text at once).
class MemoAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit MemoAccessible(TMemo* memo) : QAccessibleWidget(memo, QAccessible::EditableText) {}

    // With two base classes the text interface sits at another address than the widget interface.
    // The static_cast moves the pointer there before it is lost in void*; returning plain this
    // would hand out the wrong base.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.multiLine = true;
        state.editable = !memo()->isReadOnly();
        state.readOnly = memo()->isReadOnly();
        state.selectableText = true;
        return state;
    }
    // The value is cut to the first 256 * 64 = 16384 characters, so asking for it does not copy a
    // huge text. Longer texts are read through the range overload.
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return text(0, std::min(characterCount(), kAround * 64));
        return QAccessibleWidget::text(t);
    }

    // The editor has one selection at most, so an index other than 0, or no selection, gives the
    // empty range 0 to 0.
    void selection(int index, int* start, int* end) const override {
        const QTextCursor cursor = memo()->textCursor();
        *start = *end = 0;
        if (index == 0 && cursor.hasSelection()) {
            *start = cursor.selectionStart();
            *end = cursor.selectionEnd();
        }
    }
    int selectionCount() const override { return memo()->textCursor().hasSelection() ? 1 : 0; }
    // With a single selection to offer, adding one replaces whatever was selected before.
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int) override {
        QTextCursor cursor = memo()->textCursor();
        cursor.clearSelection();
        memo()->setTextCursor(cursor);
    }
    // The start becomes the anchor and the end the cursor, so an end before the start makes a
    // backward selection. Both are clamped, since the offsets come from outside the program and
    // setPosition takes valid positions only.
    void setSelection(int, int start, int end) override {
        QTextCursor cursor = memo()->textCursor();
        cursor.setPosition(std::clamp(start, 0, characterCount()));
        cursor.setPosition(std::clamp(end, 0, characterCount()), QTextCursor::KeepAnchor);
        memo()->setTextCursor(cursor);
    }
    int cursorPosition() const override { return memo()->textCursor().position(); }
    void setCursorPosition(int position) override { setSelection(0, position, position); }
    // selectedText separates blocks by U+2029, which is turned into a line feed for the reader.
    // Each break stays one character, so the offsets still match the document's.
    QString text(int start, int end) const override {
        QTextCursor range(memo()->document());
        range.setPosition(std::clamp(start, 0, characterCount()));
        range.setPosition(std::clamp(end, 0, characterCount()), QTextCursor::KeepAnchor);
        QString text = range.selectedText();
        text.replace(QChar::ParagraphSeparator, u'\n');
        return text;
    }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                             int* end) const override {
        return QAccessibleTextInterface::textBeforeOffset(offset, type, start, end);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                            int* end) const override {
        return QAccessibleTextInterface::textAfterOffset(offset, type, start, end);
    }
    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                         int* end) const override {
        return QAccessibleTextInterface::textAtOffset(offset, type, start, end);
    }
    // The document counts the separator that closes its last block, which is no text of the
    // user's: an empty document has a count of 1 and gives 0 here. The same "- 1" gives the last
    // cursor position throughout the editor.
    int characterCount() const override { return memo()->document()->characterCount() - 1; }
    QRect characterRect(int) const override {
        const QRect rect = memo()->cursorRect();
        return QRect(memo()->viewport()->mapToGlobal(rect.topLeft()), rect.size());
    }
    int offsetAtPoint(const QPoint&) const override { return cursorPosition(); }
    void scrollToSubstring(int start, int) override { setCursorPosition(start); }
    QString attributes(int offset, int* start, int* end) const override {
        *start = offset;
        *end = offset;
        return {};
    }

private:
    // The cast needs no check, because the constructor takes a TMemo and hands that same object to
    // the base class.
    TMemo* memo() const { return static_cast<TMemo*>(widget()); }
};

// The callers here count first and call this before they touch the document, so a refused text
// leaves the old text and its undo history as they were.
[[noreturn]] void refuseText() {
    throw Error(QString::fromUtf16(kTextExceedsCapacity).toStdString());
}

// Whether a file holds `first` and `second` as one: the halves of a
// surrogate pair, or a CR and an LF byte.
bool pairs(char16_t first, char16_t second) {
    // A high half pairs with any low half, 0xDC0D and 0xDC0A included. Otherwise a CR, either as
    // the character or as 0xDC0D, pairs with 0xDC0A, but not with a plain line feed.
    const bool high = first >= 0xD800 && first <= 0xDBFF;
    return high ? second >= 0xDC00 && second <= 0xDFFF
                : (first == 0xDC0D || first == u'\r') && second == 0xDC0A;
}

// Whether the character at `position` is the second of such a pair. The
// first of a pair is never one itself but for a CR byte after a high half,
// so this looks back two characters at most.
template <class At>
bool isSecondOfPair(const At& at, int position) {
    // A character already used up as the second of one pair cannot open the next. In D83D DC0D
    // DC0A the last two would pair by themselves, but DC0D at position 1 is the second half of
    // D83D, so the call for position 2 finds that and returns false. Position 0 ends the
    // recursion.
    if (position < 1 || !pairs(at(position - 1), at(position))) return false;
    return !isSecondOfPair(at, position - 1);
}

// How much a change of the characters from `from` to `to` into `inserted`
// adds to the bytes of a text of `end` characters. Only the change and the
// characters whose pairs it can change are counted: from the start of the
// pair before it to two characters after it, where the pairs of the text
// before and after the change line up again.
template <class At, class Feed>
qint64 bytesChange(const At& at, int end, int from, int to, QStringView inserted,
                   const Feed& feed) {
    // For a change from 5 to 7 in a text of 20 characters, 4 to 9 is counted before it, and 4 to
    // 5, the inserted text and 7 to 9 after it. If the character at 4 is the second of a pair,
    // counting starts at 3, so that no pair is cut in half. The pieces go into one counter in text
    // order, so that a pair formed across an edge of the change can be seen. The result is
    // negative when the text shrinks.
    int left = std::max(0, from - 1);
    if (left > 0 && isSecondOfPair(at, left)) --left;
    const int right = std::min(end, to + 2);
    TextBytes before, after;
    feed(before, left, right);
    feed(after, left, from);
    after.addInserted(inserted);
    feed(after, to, right);
    return after.total() - before.total();
}

// The document's characters from `from` to `to`, read through a cursor
// without a copy of the whole text and without telling anyone of it.
QString stretchOf(QTextDocument* document, int from, int to) {
    // The edit block is there for the reason given in placeCursor. Its signals must stay blocked:
    // contentsChange counts up textRevision_, and contentsChanged sends out textChanged, though
    // reading changes nothing.
    const QSignalBlocker quiet(document);
    QTextCursor piece(document);
    piece.beginEditBlock();
    piece.setPosition(from);
    piece.setPosition(to, QTextCursor::KeepAnchor);
    piece.endEditBlock();
    return piece.selectedText();
}

// Qt asks its factories with the class name from the meta-object, namespace included, so renaming
// the class or the namespace means changing this string too. A null result leaves the object to
// other factories and to Qt's own interfaces.
QAccessibleInterface* memoAccessible(const QString& key, QObject* object) {
    if (key == QLatin1String("quibbet::TMemo")) {
        if (auto* memo = qobject_cast<TMemo*>(object)) return new MemoAccessible(memo);
    }
    return nullptr;
}

}  // namespace

TMemo::TMemo(QWidget* parent) : QAbstractScrollArea(parent), document_(new QTextDocument(this)) {
    // Qt makes its own document layout when one is first asked for and none is set, so this one
    // goes in before the document is used for anything else.
    document_->setDocumentLayout(new NoLayout(document_));
    document_->setDocumentMargin(kMargin);
    document_->setDefaultFont(font());
    QTextOption option = document_->defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document_->setDefaultTextOption(option);
    rows_ = new EditorLines(document_, this);
    cursor_ = QTextCursor(document_);
    connect(document_, &QTextDocument::contentsChanged, this, &TMemo::contentsChanged);
    // The document sends contentsChange before contentsChanged, so the revision has already moved
    // on, and the cached row starts count as stale, when TMemo::contentsChanged updates the view.
    connect(document_, &QTextDocument::contentsChange, this, [this] { ++textRevision_; });
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setAcceptDrops(true);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    // The scroll bar's unit is a row, not a pixel, so a single step is one row.
    verticalScrollBar()->setSingleStep(1);
    // A static initializer runs once, so the factory is installed once however many editors are
    // made.
    static const bool accessible = [] {
        QAccessible::installFactory(memoAccessible);
        return true;
    }();
    Q_UNUSED(accessible);
}

TMemo::~TMemo() = default;

QString TMemo::toPlainText() const { return document_->toPlainText(); }

// The bytes are counted before anything is changed, so a text over the capacity throws and leaves
// the present one in place. Read-only does not matter here: it holds for the user's input, not for
// the program's.
void TMemo::setPlainText(const QString& text) {
    TextBytes bytes;
    bytes.addInserted(text);
    if (bytes.total() > kEditorCapacity) refuseText();
    // A new text starts a new history.
    document_->setUndoRedoEnabled(false);
    document_->setPlainText(text);
    document_->setUndoRedoEnabled(true);
    // With the history emptied, the document is at undo step 0, and the list of totals starts
    // again with this text's bytes as its single entry.
    textBytes_ = bytes.total();
    bytesAtStep_.assign(1, textBytes_);
    cursor_ = QTextCursor(document_);
    verticalScrollBar()->setValue(0);
    afterEdit();
}

void TMemo::clear() { setPlainText(QString()); }

int TMemo::blockCount() const { return document_->blockCount(); }

// The cursor is taken as it stands, without clamping, so it must be one of this editor's document.
void TMemo::setTextCursor(const QTextCursor& cursor) {
    cursor_ = cursor;
    ensureCursorVisible();
    viewport()->update();
    emit cursorPositionChanged();
}

// Moves that need rows, or that would look through a long line, use the editor's own steps,
// because the document's layout is not the one that breaks the rows on screen. The remaining
// operations are left to QTextCursor.
void TMemo::moveCursor(QTextCursor::MoveOperation operation, QTextCursor::MoveMode mode) {
    switch (operation) {
        case QTextCursor::Start:
            setCursorPosition(0, mode);
            break;
        case QTextCursor::End:
            setCursorPosition(document_->characterCount() - 1, mode);
            break;
        case QTextCursor::Up:
            moveVertically(-1, mode);
            break;
        case QTextCursor::Down:
            moveVertically(1, mode);
            break;
        case QTextCursor::Left:
        case QTextCursor::PreviousCharacter:
            setCursorPosition(graphemeStep(cursor_.position(), -1), mode);
            break;
        case QTextCursor::Right:
        case QTextCursor::NextCharacter:
            setCursorPosition(graphemeStep(cursor_.position(), 1), mode);
            break;
        default:
            cursor_.movePosition(operation, mode);
            ensureCursorVisible();
            viewport()->update();
            break;
    }
}

void TMemo::setReadOnly(bool readOnly) {
    readOnly_ = readOnly;
    setAttribute(Qt::WA_InputMethodEnabled, !readOnly);
}

// The wrap mode decides where rows break, so the rows and the scroll range have to be worked out
// again. The option is read, changed and set back to keep its other settings.
void TMemo::setWordWrapMode(QTextOption::WrapMode mode) {
    QTextOption option = document_->defaultTextOption();
    option.setWrapMode(mode);
    document_->setDefaultTextOption(option);
    relayout();
}

// Runs from inside the document's change, before edit, goToStep or setPlainText have stored the
// new byte total. A slot connected to textChanged therefore sees the new text while textBytes_
// still has the old number.
void TMemo::contentsChanged() {
    updateScrollBar();
    viewport()->update();
    emit textChanged();
}

void TMemo::relayout() {
    rows_->setTextWidth(viewport()->width());
    updateScrollBar();
    viewport()->update();
}

// Rows all have this one height, so a row's y is a plain multiplication. The lower bound of 1
// keeps the divisions by it here valid for a font that reports no line spacing.
qreal TMemo::rowHeight() const { return std::max<qreal>(1, QFontMetricsF(font()).lineSpacing()); }

void TMemo::updateScrollBar() {
    // A hidden editor's width is not yet the one it is shown at.
    if (!isVisible()) return;
    // count() has to run before totalRows(), as it does in rowAt, rowOfPosition, positionAt and
    // paintEvent; keep that order when adding a caller.
    const int total = std::max(1, rows_->count() >= 0 ? rows_->totalRows() : 1);
    // A viewport 404 high with rows of 20 shows (404 - 4) / 20 = 20 of them. With 100 rows in all
    // the range becomes 0 to 80, so at the far end the last row is the lowest on screen. A text
    // that fits gets the range 0 to 0.
    const int shown = std::max(1, int((viewport()->height() - kMargin) / rowHeight()));
    verticalScrollBar()->setPageStep(shown);
    verticalScrollBar()->setRange(0, std::max(0, total - shown));
}

// Keeps the row starts of the block last asked for, as offsets into that block, since painting and
// cursor moves ask for the same long line many times over. They are computed again when the block,
// the text revision or the row width differs. The reference points into the cache, so a call for
// another block changes what it shows: don't hold it across one.
const std::vector<int>& TMemo::startsOf(int block) {
    const qint64 width = rows_->rowWidth();
    if (block != startsBlock_ || textRevision_ != startsRevision_ || width != startsWidth_) {
        starts_ = rows_->rowStarts(document_->findBlockByNumber(block));
        startsBlock_ = block;
        startsRevision_ = textRevision_;
        startsWidth_ = width;
    }
    return starts_;
}

// Turns a row number into its block and its range of document positions, the end being exclusive.
// For a block at 100 of length 31 with starts 0, 12 and 24, its second row is 112 to 124 and its
// third 124 to 130, where the block's separator stands. A row number out of range gives the
// nearest row there is.
TMemo::Row TMemo::rowAt(int row) {
    rows_->count();
    row = std::clamp(row, 0, std::max(0, rows_->totalRows() - 1));
    Row out;
    out.block = rows_->blockAtRow(row);
    const QTextBlock block = document_->findBlockByNumber(out.block);
    const std::vector<int>& starts = startsOf(out.block);
    const std::size_t k =
        std::min<std::size_t>(std::size_t(row - rows_->firstRowOf(out.block)), starts.size() - 1);
    out.start = block.position() + starts[k];
    out.end = k + 1 < starts.size() ? block.position() + starts[k + 1]
                                    : block.position() + block.length() - 1;
    return out;
}

// A position where a row wraps belongs to the later row. With starts 0, 12 and 24, offset 11 finds
// 12 as the next start and gives the block's row 0; offset 12 finds 24 and gives row 1. The cursor
// handling relies on this whenever it keeps a position off a wrapped row's end.
int TMemo::rowOfPosition(int position) {
    rows_->count();
    const QTextBlock block = document_->findBlock(position);
    if (!block.isValid()) return 0;
    const std::vector<int>& starts = startsOf(block.blockNumber());
    const auto after = std::upper_bound(starts.begin(), starts.end(), position - block.position());
    return rows_->firstRowOf(block.blockNumber()) + std::max(0, int(after - starts.begin()) - 1);
}

QString TMemo::rowText(const Row& row) { return textOf(*document_, row.start, row.end); }

// Lays out one row's text by itself, so the cost depends on the row and not on the length of its
// line. Offsets into the layout count from row.start. preeditAt is such an offset too, or -1 when
// nothing is being composed there.
void TMemo::layOutRow(QTextLayout& layout, const Row& row, int preeditAt) {
    layout.setText(rowText(row));
    // What an input method is composing shows at the cursor, underlined.
    if (preeditAt >= 0) layout.setPreeditArea(preeditAt, preedit_);
    layout.setFont(document_->defaultFont());
    QTextOption option = document_->defaultTextOption();
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) line.setLeadingIncluded(true);
    layout.endLayout();
    // Every row stands on the editor's font's baseline: a taller fallback
    // glyph (CJK, emoji) may reach into the row above rather than push its
    // own row's text down.
    if (layout.lineCount() > 0) {
        // With an editor font ascent of 15 and a line ascent of 18 the line is put at y = -3, and
        // its baseline still falls at 15.
        QTextLine laidOut = layout.lineAt(0);
        laidOut.setPosition(
            QPointF(0, QFontMetricsF(document_->defaultFont()).ascent() - laidOut.ascent()));
    }
}

// Draws from the row at the scroll bar's value down to the viewport's lower edge, laying out each
// row afresh. With the first row at 10 and a row height of 20, row 12 is drawn at 4 + 2 * 20 = 44.
// The order within a row matters: selection and text first, then the cursor and the drop mark over
// them.
void TMemo::paintEvent(QPaintEvent* event) {
    Q_UNUSED(event);
    QPainter painter(viewport());
    rows_->count();
    const qreal height = rowHeight();
    const int first = verticalScrollBar()->value();
    const int total = rows_->totalRows();
    const int selectionStart = cursor_.selectionStart(), selectionEnd = cursor_.selectionEnd();
    const int cursorRow = rowOfPosition(cursor_.position());
    const int dropRow = dropAt_ >= 0 ? rowOfPosition(dropAt_) : -1;
    const bool focused = hasFocus();
    QTextCharFormat selected;
    selected.setBackground(
        palette().brush(focused ? QPalette::Active : QPalette::Inactive, QPalette::Highlight));
    selected.setForeground(palette().brush(focused ? QPalette::Active : QPalette::Inactive,
                                           QPalette::HighlightedText));
    painter.setPen(palette().color(QPalette::Text));
    for (int r = first; r < total; ++r) {
        const qreal y = kMargin + (r - first) * height;
        if (y > viewport()->height()) break;
        const Row row = rowAt(r);
        QTextLayout layout;
        const bool composing = r == cursorRow && !preedit_.isEmpty();
        layOutRow(layout, row, composing ? cursor_.position() - row.start : -1);
        QList<QTextLayout::FormatRange> selections;
        // A selection over a row's end takes the width of a space there.
        const int from = std::max(selectionStart, row.start);
        const int to = std::min(selectionEnd, row.end);
        // The ranges are offsets into the row with a length. A selection of 105 to 130 over a row
        // of 112 to 124 gives offset 0 and length 12; a row that the selection misses has from at
        // or past to and gets none.
        if (from < to) selections.append({from - row.start, to - from, selected});
        if (composing) {
            QTextCharFormat underlined;
            underlined.setFontUnderline(true);
            selections.append({cursor_.position() - row.start, int(preedit_.size()), underlined});
        }
        layout.draw(&painter, QPointF(kMargin, y), selections);
        // Only the last row of a block ends at a line break that can be selected. At a wrapped
        // row's end there is no character, so no extra space is painted for it.
        const bool lastOfBlock = row.end == document_->findBlockByNumber(row.block).position() +
                                                document_->findBlockByNumber(row.block).length() -
                                                1;
        if (selectionEnd > row.end && selectionStart <= row.end && lastOfBlock) {
            painter.fillRect(QRectF(kMargin + layout.lineAt(0).naturalTextWidth(), y,
                                    QFontMetricsF(font()).horizontalAdvance(u' '), height),
                             selected.background());
        }
        // The composed text sits in the layout at the cursor without being in the document, so its
        // length is added to draw the cursor behind it.
        if (r == cursorRow && focused && cursorShown_ && !readOnly_) {
            layout.drawCursor(&painter, QPointF(kMargin, y),
                              cursor_.position() - row.start + int(preedit_.size()), 1);
        }
        if (r == dropRow) layout.drawCursor(&painter, QPointF(kMargin, y), dropAt_ - row.start, 1);
    }
}

void TMemo::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

// The rows are painted from the scroll bar's value, so a repaint is all that scrolling takes.
void TMemo::scrollContentsBy(int, int) { viewport()->update(); }

// rowHeight measures the widget's font while layOutRow uses the document's. Both must be the same
// font, or rows would be drawn at one height and counted at another.
void TMemo::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        document_->setDefaultFont(font());
        relayout();
    }
}

// Finds the position for a point in the viewport, on the nearest row when it lies above or below
// the text. With onCharacter it is the character under the point, otherwise the nearest gap
// between two characters.
int TMemo::positionAt(const QPoint& point, bool onCharacter) {
    rows_->count();
    // The floor matters above the first row shown: y = -10 with rows of 20 gives -0.7, which must
    // become row -1, where a plain cast would give 0 and a selection dragged upward would not
    // reach the row above.
    const int r =
        verticalScrollBar()->value() + int(std::floor((point.y() - kMargin) / rowHeight()));
    const Row row = rowAt(std::clamp(r, 0, std::max(0, rows_->totalRows() - 1)));
    QTextLayout layout;
    layOutRow(layout, row);
    int position =
        row.start + layout.lineAt(0).xToCursor(point.x() - kMargin,
                                               onCharacter ? QTextLine::CursorOnCharacter
                                                           : QTextLine::CursorBetweenCharacters);
    const bool lastOfBlock = row.end == document_->findBlock(row.start).position() +
                                            document_->findBlock(row.start).length() - 1;
    // The end of a wrapped row is the start of the next one.
    if (!lastOfBlock && position >= row.end && row.end > row.start) {
        // In a row from 112 to 124 a click past the text gives 124, which rowOfPosition places on
        // the next row. Stepping back one whole character keeps the cursor on the row that was
        // clicked.
        position = graphemeStep(row.end, -1);
    }
    return std::clamp(position, row.start, row.end);
}

qreal TMemo::xOfPosition(int position) {
    const Row row = rowAt(rowOfPosition(position));
    QTextLayout layout;
    layOutRow(layout, row);
    return kMargin + layout.lineAt(0).cursorToX(position - row.start);
}

// The cast is needed because the row lookups refill the cache of row starts, which is no change
// anyone can see. The rectangle is in viewport coordinates and lies outside the viewport when the
// cursor is scrolled out of sight.
QRect TMemo::cursorRect() const {
    auto* self = const_cast<TMemo*>(this);
    const int row = self->rowOfPosition(cursor_.position()) - verticalScrollBar()->value();
    const qreal x = self->xOfPosition(cursor_.position());
    return QRectF(x, kMargin + row * rowHeight(), 1, rowHeight()).toAlignedRect();
}

// The range is updated first, since setValue would hold the new value to the old range after text
// was added. Then it scrolls as little as it can: with rows 10 to 29 shown, a cursor on row 30
// sets the value to 11, and one on row 5 sets it to 5.
void TMemo::ensureCursorVisible() {
    updateScrollBar();
    const int row = rowOfPosition(cursor_.position());
    QScrollBar* bar = verticalScrollBar();
    if (row < bar->value()) {
        bar->setValue(row);
    } else if (row >= bar->value() + bar->pageStep()) {
        bar->setValue(row - bar->pageStep() + 1);
    }
}

// The common way for keys and mouse to move the cursor. It forgets the column kept for vertical
// moves, so moveVertically has to store its own again after calling this.
void TMemo::setCursorPosition(int position, QTextCursor::MoveMode mode) {
    position = std::clamp(position, 0, document_->characterCount() - 1);
    placeCursor(position, mode);
    wantedX_ = -1;
    ensureCursorVisible();
    restartBlink();
    viewport()->update();
    tellAssistiveTools(false);
    emit cursorPositionChanged();
}

// A step of the cursor to the next or previous boundary of `type`, looked for
// among the characters around the position only; a step over a block's edge
// goes to the next or previous block. `accept` says whether a boundary found
// (its offset in `around`, and the finder there) is where the step ends; with
// none found, the step ends at the edge of what was looked at, or `byOne`
// moves it a single character.
template <typename Accept>
static int boundaryStep(const QTextDocument& document, int position, int direction,
                        QTextBoundaryFinder::BoundaryType type, bool byOne, Accept accept) {
    const QTextBlock block = document.findBlock(position);
    const int inBlock = position - block.position();
    // At a block's start one step back lands on the end of the block before it, and at a block's
    // end one step on lands on the next block's start. The start and end of the document stay
    // where they are.
    if (direction < 0 && inBlock == 0) return std::max(0, position - 1);
    if (direction > 0 && inBlock >= block.length() - 1) {
        return std::min(document.characterCount() - 1, position + 1);
    }
    // For offset 1000 in a long block at position 0, the characters 744 to 1256 are read and the
    // finder starts at 256. A boundary found at 261 becomes 744 + 261 = 1005.
    const int from = std::max(0, inBlock - kAround),
              to = std::min(block.length() - 1, inBlock + kAround);
    const QString around = textOf(document, block.position() + from, block.position() + to);
    QTextBoundaryFinder finder(type, around);
    finder.setPosition(inBlock - from);
    for (;;) {
        const qsizetype next =
            direction > 0 ? finder.toNextBoundary() : finder.toPreviousBoundary();
        if (next < 0) {
            return byOne ? position + direction : block.position() + (direction > 0 ? to : from);
        }
        if (accept(next, around.size(), finder)) return block.position() + from + int(next);
    }
}

int TMemo::graphemeStep(int position, int direction) const {
    return boundaryStep(*document_, position, direction, QTextBoundaryFinder::Grapheme, true,
                        [](qsizetype, qsizetype, const QTextBoundaryFinder&) { return true; });
}

int TMemo::wordStep(int position, int direction) const {
    // Words are left at their starts, as the editor has always done.
    return boundaryStep(*document_, position, direction, QTextBoundaryFinder::Word, false,
                        [](qsizetype next, qsizetype size, const QTextBoundaryFinder& finder) {
                            // In "one two" a step forward from 0 passes the boundary at 3, which
                            // only ends a word, and stops at 4, where the next one starts. The two
                            // ends of the characters looked at are taken as well, so a very long
                            // word is crossed in several steps.
                            return next == 0 || next == size ||
                                   (finder.boundaryReasons() & QTextBoundaryFinder::StartOfItem);
                        });
}

// Moves by rows on screen, not by lines of text; a negative count goes up. A move past the first
// or last row goes to the very start or end of the text.
void TMemo::moveVertically(int rows, QTextCursor::MoveMode mode) {
    const int row = rowOfPosition(cursor_.position());
    const int target = row + rows;
    if (target < 0 || target >= rows_->totalRows()) {
        setCursorPosition(target < 0 ? 0 : document_->characterCount() - 1, mode);
        return;
    }
    // The column a run of vertical moves started from is used as long as it is known. Starting at
    // x = 200, the cursor may stop at 50 on a short row and still returns to 200 on the next long
    // one.
    const qreal x = wantedX_ >= 0 ? wantedX_ : xOfPosition(cursor_.position());
    const Row to = rowAt(target);
    QTextLayout layout;
    layOutRow(layout, to);
    int position = to.start + layout.lineAt(0).xToCursor(x - kMargin);
    const bool lastOfBlock = to.end == document_->findBlock(to.start).position() +
                                           document_->findBlock(to.start).length() - 1;
    if (!lastOfBlock && position >= to.end && to.end > to.start)
        position = graphemeStep(to.end, -1);
    setCursorPosition(std::clamp(position, to.start, to.end), mode);
    // This has to follow setCursorPosition, which has just reset wantedX_ to -1.
    wantedX_ = x;
}

// Replaces the selection if there is one, so an empty text still has work to do then: it deletes
// the selection. The byte count comes first, because it throws when the result would not fit.
void TMemo::insertText(const QString& text) {
    if (readOnly_ || (text.isEmpty() && !cursor_.hasSelection())) return;
    const qint64 bytes =
        bytesAfterReplacing(cursor_.selectionStart(), cursor_.selectionEnd(), text);
    edit([&] { cursor_.insertText(text); }, bytes, text);
    afterEdit();
}

// A selection takes the place of the range given, which is why callers that mean the selection
// pass 0 and 0. An empty range makes no undo step. The callers have to call afterEdit themselves.
void TMemo::removeText(int from, int to) {
    if (cursor_.hasSelection()) {
        from = cursor_.selectionStart();
        to = cursor_.selectionEnd();
    }
    // A step back to a word's start comes in with the cursor's position first, so the ends may be
    // the wrong way round.
    if (from > to) std::swap(from, to);
    if (from == to) return;
    const qint64 bytes = bytesAfterReplacing(from, to, {});
    edit(
        [&] {
            // The range is selected within the edit block, where the cursor does not look for its
            // place in a long line's layout.
            if (!cursor_.hasSelection()) {
                cursor_.setPosition(from);
                cursor_.setPosition(to, QTextCursor::KeepAnchor);
            }
            cursor_.removeSelectedText();
        },
        bytes);
}

// Feeds the range to the counter in text order and leaves out the separator that closes the
// document. Line breaks arrive as U+2029 both ways, from characterAt as from selectedText. A range
// of 70000 characters goes in as 65536 and then 4464, both through a cursor; the few that
// bytesChange asks for are read singly.
void TMemo::feedText(TextBytes& bytes, int from, int to) const {
    to = std::min(to, document_->characterCount() - 1);
    // A few characters are read one by one; more through a cursor, a piece at
    // a time, which reads the document's own text without a copy of it all.
    constexpr int kFew = 64, kPiece = 1 << 16;
    for (int at = from; at < to;) {
        const int upTo = std::min(to, at + kPiece);
        if (upTo - at <= kFew) {
            for (int i = at; i < upTo; ++i) bytes.add(document_->characterAt(i).unicode());
        } else {
            bytes.add(stretchOf(document_, at, upTo));
        }
        at = upTo;
    }
}

// Encodes 65536 characters at a time, so that the whole text is never held a second time as a
// QString. A piece that would end on a high half takes one character more. The byte total kept by
// the edits serves to reserve the room.
std::string TMemo::encodedText() const {
    std::string bytes;
    bytes.reserve(std::size_t(textBytes_));
    const int end = document_->characterCount() - 1;
    constexpr int kPiece = 1 << 16;
    for (int at = 0; at < end;) {
        int upTo = std::min(end, at + kPiece);
        // The halves of a pair are encoded together.
        if (upTo < end && document_->characterAt(upTo - 1).isHighSurrogate()) ++upTo;
        const QByteArray encoded = encodeAnimationText(stretchOf(document_, at, upTo));
        bytes.append(encoded.constData(), std::size_t(encoded.size()));
        at = upTo;
    }
    return bytes;
}

// Gives the total the text would have after the replacement, without changing it, and throws when
// that is over the capacity. Call it before edit, while the positions still refer to the old text.
qint64 TMemo::bytesAfterReplacing(int from, int to, QStringView inserted) const {
    const auto at = [this](int position) { return document_->characterAt(position).unicode(); };
    const auto feed = [this](TextBytes& bytes, int a, int b) { feedText(bytes, a, b); };
    const qint64 bytes =
        textBytes_ + bytesChange(at, document_->characterCount() - 1, from, to, inserted, feed);
    if (bytes > kEditorCapacity) refuseText();
    return bytes;
}

// Runs a change as one undo step and brings the byte totals in line with it. The bytes must be the
// text's total after the change. Passing the inserted text is what allows typing to be joined:
// removals and drops leave it out and so stand as steps of their own.
void TMemo::edit(const std::function<void()>& change, qint64 bytes, const QString& inserted) {
    // Text that goes on where the last inserted text ended, with nothing
    // changed in between, joins its edit, so that undo takes back a run of
    // typing at once.
    const bool joins = !inserted.isEmpty() && !cursor_.hasSelection() &&
                       !inserted.contains(u'\n') && textRevision_ == joinRevision_ &&
                       cursor_.position() == joinPosition_;
    const auto stepsBefore = std::size_t(document_->availableUndoSteps());
    if (joins) {
        cursor_.joinPreviousEditBlock();
    } else {
        cursor_.beginEditBlock();
    }
    change();
    cursor_.endEditBlock();
    // A line break ends a run of typing. After "ab", Enter and "c", the break contains a line feed
    // and does not join "ab", and "c" finds joinRevision_ at -1 and does not join the break, so
    // undo takes them back one by one.
    const bool joinable = !inserted.isEmpty() && !inserted.endsWith(u'\n');
    joinRevision_ = joinable ? textRevision_ : -1;
    joinPosition_ = cursor_.position();
    textBytes_ = bytes;
    // The history counts the changes inside an edit, and undo takes back an
    // edit whole: the counts inside it, and those of the steps that were
    // undone before it, are no text any more. A joined edit makes the text
    // before it one of those.
    const auto steps = std::size_t(document_->availableUndoSteps());
    // If replacing a selection takes the history from 1 step to 3, entry 1 keeps the bytes of the
    // text before it, entry 2 becomes -1 and entry 3 gets the new total. Where the list shrinks,
    // the totals of undone steps go, since an edit made after undo ends what could be redone.
    bytesAtStep_.resize(steps + 1, -1);
    for (std::size_t k = joins ? stepsBefore : stepsBefore + 1; k < steps; ++k) {
        bytesAtStep_[k] = -1;
    }
    bytesAtStep_[steps] = textBytes_;
}

// The change of text is told before the cursor's new place, so that the offset is read against the
// new text.
void TMemo::tellAssistiveTools(bool textChanged) {
    if (!QAccessible::isActive()) return;
    if (textChanged) {
        QAccessibleEvent changed(this, QAccessible::TextUpdated);
        QAccessible::updateAccessibility(&changed);
    }
    QAccessibleTextCursorEvent moved(this, cursor_.position());
    QAccessible::updateAccessibility(&moved);
}

// The follow-up to a change of the text, for its callers to run once edit has returned.
// textChanged is not sent here: contentsChanged has done that already.
void TMemo::afterEdit() {
    tellAssistiveTools(true);
    wantedX_ = -1;
    ensureCursorVisible();
    restartBlink();
    viewport()->update();
    emit cursorPositionChanged();
}

// A cursor that has just moved or typed is shown at once and not left in the dark half of its
// blink. The flash time covers on and off together, so 1000 ms gives a timer of 500. With a flash
// time of 0 or less the timer stops and the cursor stays visible.
void TMemo::restartBlink() {
    cursorShown_ = true;
    const int flash = QApplication::cursorFlashTime();
    if (flash > 0 && hasFocus()) {
        blink_.start(flash / 2, this);
    } else {
        blink_.stop();
    }
}

void TMemo::timerEvent(QTimerEvent* event) {
    // This timer running out means that the time for a third click is over; it is stopped because
    // a basic timer would go on firing.
    if (event->timerId() == tripleClick_.timerId()) {
        tripleClick_.stop();
        return;
    }
    if (event->timerId() == blink_.timerId()) {
        cursorShown_ = !cursorShown_;
        viewport()->update();
        return;
    }
    QAbstractScrollArea::timerEvent(event);
}

void TMemo::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    restartBlink();
    viewport()->update();
}

void TMemo::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    blink_.stop();
    viewport()->update();
}

bool TMemo::event(QEvent* event) {
    // Accepting a ShortcutOverride makes Qt deliver the key as an ordinary key press instead of
    // running a shortcut of the window. Printable text counts as the editor's own unless Ctrl or
    // Alt is held.
    if (event->type() == QEvent::ShortcutOverride) {
        // The editor's own keys go to it before the window's shortcuts.
        auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers modifiers = key->modifiers();
        const bool typing = !key->text().isEmpty() && key->text().at(0).isPrint() &&
                            !(modifiers & (Qt::ControlModifier | Qt::AltModifier));
        static const QKeySequence::StandardKey own[] = {QKeySequence::Copy,
                                                        QKeySequence::Cut,
                                                        QKeySequence::Paste,
                                                        QKeySequence::Undo,
                                                        QKeySequence::Redo,
                                                        QKeySequence::SelectAll,
                                                        QKeySequence::Delete,
                                                        QKeySequence::MoveToNextWord,
                                                        QKeySequence::MoveToPreviousWord,
                                                        QKeySequence::MoveToStartOfDocument,
                                                        QKeySequence::MoveToEndOfDocument,
                                                        QKeySequence::SelectNextWord,
                                                        QKeySequence::SelectPreviousWord,
                                                        QKeySequence::SelectStartOfDocument,
                                                        QKeySequence::SelectEndOfDocument,
                                                        QKeySequence::DeleteStartOfWord,
                                                        QKeySequence::DeleteEndOfWord};
        bool mine = typing || key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete ||
                    key->key() == Qt::Key_Home || key->key() == Qt::Key_End ||
                    key->key() == Qt::Key_Left || key->key() == Qt::Key_Right ||
                    key->key() == Qt::Key_Up || key->key() == Qt::Key_Down;
        for (const auto standard : own) mine = mine || key->matches(standard);
        if (mine) {
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

// Input that can throw, as text over the capacity does, goes through TApplication::run; dropping,
// composing and the middle button's paste do the same.
void TMemo::keyPressEvent(QKeyEvent* event) {
    TApplication::run([&] { handleKey(event); });
}

void TMemo::handleKey(QKeyEvent* event) {
    // AltGr is no Alt on X11, so the characters it types still go in; Ctrl+Alt
    // is left to the editor as it stands.
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if ((modifiers & Qt::AltModifier) && !(modifiers & Qt::ControlModifier) &&
        !event->text().isEmpty()) {
        event->ignore();
        return;
    }
    using K = QKeySequence;
    const auto move = [&](int position, bool select) {
        setCursorPosition(position, select ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
    };
    const int position = cursor_.position();
    const int end = document_->characterCount() - 1;
    if (event->matches(K::MoveToNextChar) || event->matches(K::MoveToPreviousChar)) {
        const bool next = event->matches(K::MoveToNextChar);
        // An arrow without Shift first gives up the selection and goes to its near edge, without
        // stepping a character further.
        if (cursor_.hasSelection()) {
            move(next ? cursor_.selectionEnd() : cursor_.selectionStart(), false);
        } else {
            move(graphemeStep(position, next ? 1 : -1), false);
        }
    } else if (event->matches(K::SelectNextChar)) {
        move(graphemeStep(position, 1), true);
    } else if (event->matches(K::SelectPreviousChar)) {
        move(graphemeStep(position, -1), true);
    } else if (event->matches(K::MoveToNextWord) || event->matches(K::SelectNextWord)) {
        move(wordStep(position, 1), event->matches(K::SelectNextWord));
    } else if (event->matches(K::MoveToPreviousWord) || event->matches(K::SelectPreviousWord)) {
        move(wordStep(position, -1), event->matches(K::SelectPreviousWord));
    } else if (event->matches(K::MoveToStartOfLine) || event->matches(K::SelectStartOfLine)) {
        move(rowAt(rowOfPosition(position)).start, event->matches(K::SelectStartOfLine));
    } else if (event->matches(K::MoveToEndOfLine) || event->matches(K::SelectEndOfLine)) {
        const Row row = rowAt(rowOfPosition(position));
        const QTextBlock block = document_->findBlock(row.start);
        const bool last = row.end == block.position() + block.length() - 1;
        // The end position of a wrapped row would show on the row below, so the cursor stops one
        // character before it. An empty row has no character to step back over.
        move(last || row.end == row.start ? row.end : graphemeStep(row.end, -1),
             event->matches(K::SelectEndOfLine));
    } else if (event->matches(K::MoveToStartOfDocument) ||
               event->matches(K::SelectStartOfDocument)) {
        move(0, event->matches(K::SelectStartOfDocument));
    } else if (event->matches(K::MoveToEndOfDocument) || event->matches(K::SelectEndOfDocument)) {
        move(end, event->matches(K::SelectEndOfDocument));
    } else if (event->matches(K::MoveToNextLine) || event->matches(K::SelectNextLine)) {
        moveVertically(1, event->matches(K::SelectNextLine) ? QTextCursor::KeepAnchor
                                                            : QTextCursor::MoveAnchor);
    } else if (event->matches(K::MoveToPreviousLine) || event->matches(K::SelectPreviousLine)) {
        moveVertically(-1, event->matches(K::SelectPreviousLine) ? QTextCursor::KeepAnchor
                                                                 : QTextCursor::MoveAnchor);
    } else if (event->matches(K::MoveToNextPage) || event->matches(K::SelectNextPage)) {
        // The view scrolls by a page first and the cursor then moves by as many rows, so it keeps
        // its height on screen unless the text's start or end is reached.
        const int page = verticalScrollBar()->pageStep();
        verticalScrollBar()->setValue(verticalScrollBar()->value() + page);
        moveVertically(page, event->matches(K::SelectNextPage) ? QTextCursor::KeepAnchor
                                                               : QTextCursor::MoveAnchor);
    } else if (event->matches(K::MoveToPreviousPage) || event->matches(K::SelectPreviousPage)) {
        const int page = verticalScrollBar()->pageStep();
        verticalScrollBar()->setValue(verticalScrollBar()->value() - page);
        moveVertically(-page, event->matches(K::SelectPreviousPage) ? QTextCursor::KeepAnchor
                                                                    : QTextCursor::MoveAnchor);
    } else if (event->matches(K::SelectAll)) {
        selectAll();
    } else if (event->matches(K::Copy)) {
        copy();
    } else if (event->matches(K::Cut)) {
        cut();
    } else if (event->matches(K::Paste)) {
        paste();
    } else if (event->matches(K::Undo)) {
        undo();
    } else if (event->matches(K::Redo)) {
        redo();
    } else if (readOnly_) {
        // The branches from here on change the text, so a read-only editor stops at this point.
        // Moving, selecting and copying come earlier and still work; cut, paste, undo and redo
        // check for read-only themselves.
        event->ignore();
        return;
    } else if (event->matches(K::DeleteStartOfWord) || event->matches(K::DeleteEndOfWord)) {
        removeText(position, wordStep(position, event->matches(K::DeleteEndOfWord) ? 1 : -1));
        afterEdit();
    } else if (event->key() == Qt::Key_Backspace && !(modifiers & ~Qt::ShiftModifier)) {
        // A character of two halves goes at once.
        const bool pair = position >= 2 && document_->characterAt(position - 1).isLowSurrogate() &&
                          document_->characterAt(position - 2).isHighSurrogate();
        // At position 0 both ends are 0 and nothing is removed. Backspace takes a combining mark
        // alone and leaves its letter, while Delete below takes everything up to the next
        // character boundary.
        removeText(std::max(0, position - (pair ? 2 : 1)), position);
        afterEdit();
    } else if (event->matches(K::Delete)) {
        removeText(position, graphemeStep(position, 1));
        afterEdit();
    } else if (event->matches(K::InsertParagraphSeparator) ||
               event->matches(K::InsertLineSeparator)) {
        insertText(QStringLiteral("\n"));
    } else if (event->key() == Qt::Key_Tab && !(modifiers & ~Qt::ShiftModifier) &&
               !tabChangesFocus_) {
        insertText(QStringLiteral("\t"));
    } else if (!event->text().isEmpty() &&
               (event->text().at(0).isPrint() || event->text().at(0) == u'\t') &&
               !(modifiers & Qt::ControlModifier)) {
        insertText(event->text());
    } else {
        event->ignore();
        return;
    }
    event->accept();
}

void TMemo::mousePressEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    mightDrag_ = false;
    if (event->button() == Qt::LeftButton) {
        // A third press counts when it comes before the timer of the double click runs out and
        // close to where that click was. It then selects the line.
        if (tripleClick_.isActive() &&
            (point - tripleClickPoint_).manhattanLength() < QApplication::startDragDistance()) {
            tripleClick_.stop();
            selecting_ = true;
            selectBy_ = SelectBy::Line;
            std::tie(unitStart_, unitEnd_) = unitAt(positionAt(point), SelectBy::Line);
            // The anchor is set quietly and the second call does the scrolling, repainting and
            // signalling, so listeners hear of the finished selection once.
            placeCursor(unitStart_, QTextCursor::MoveAnchor);
            setCursorPosition(unitEnd_, QTextCursor::KeepAnchor);
            return;
        }
        tripleClick_.stop();
        const bool shift = event->modifiers() & Qt::ShiftModifier;
        if (!shift && isOverSelection(point)) {
            // The selection stays until the mouse either drags it or lets go.
            mightDrag_ = true;
            dragStart_ = point;
            return;
        }
        selecting_ = true;
        selectBy_ = SelectBy::Character;
        setCursorPosition(positionAt(point),
                          shift ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
    } else if (event->button() == Qt::MiddleButton && !readOnly_ &&
               QApplication::clipboard()->supportsSelection()) {
        // Placing the cursor drops the editor's own selection, so the text goes in at the point
        // clicked and replaces nothing.
        setCursorPosition(positionAt(point), QTextCursor::MoveAnchor);
        TApplication::run([&] {
            insertFromMimeData(QApplication::clipboard()->mimeData(QClipboard::Selection));
        });
    }
}

void TMemo::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) return;
    const QPoint point = event->position().toPoint();
    if (mightDrag_) {
        if ((point - dragStart_).manhattanLength() >= QApplication::startDragDistance()) {
            mightDrag_ = false;
            TApplication::run([&] { startDrag(); });
        }
        return;
    }
    if (selecting_) {
        // Outside the viewport each mouse move scrolls by a row, and extendSelection then reads
        // the position from the rows as scrolled.
        if (point.y() < 0) verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
        if (point.y() > viewport()->height()) {
            verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        }
        extendSelection(point);
    }
}

void TMemo::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    if (mightDrag_) {
        // A click on the selection that dragged nothing puts the cursor there.
        mightDrag_ = false;
        setCursorPosition(positionAt(event->position().toPoint()), QTextCursor::MoveAnchor);
    } else if (selecting_) {
        selecting_ = false;
        // The selection is offered to the other programs when the button is let go, not on each
        // move, which would copy a growing text again and again.
        selectionToClipboard(QClipboard::Selection);
    }
}

void TMemo::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QPoint point = event->position().toPoint();
    mightDrag_ = false;
    tripleClick_.start(QApplication::doubleClickInterval(), this);
    tripleClickPoint_ = point;
    selecting_ = true;
    selectBy_ = SelectBy::Word;
    // The character under the point is used and not the nearest gap, because a click on the right
    // half of a word's last letter would otherwise land behind the word.
    std::tie(unitStart_, unitEnd_) = unitAt(positionAt(point, true), SelectBy::Word);
    placeCursor(unitStart_, QTextCursor::MoveAnchor);
    setCursorPosition(unitEnd_, QTextCursor::KeepAnchor);
    selectionToClipboard(QClipboard::Selection);
}

// Returns the range of the word or line around a position, the end being exclusive. In "one two",
// position 5 gives 4 to 7.
std::pair<int, int> TMemo::unitAt(int position, SelectBy unit) const {
    const QTextBlock block = document_->findBlock(position);
    if (!block.isValid() || unit == SelectBy::Character) return {position, position};
    // The length of the last block counts the separator that closes the document, where no cursor
    // can go past. For a last block at 100 of length 31 the sum is 131, and the minimum brings it
    // back to 130.
    if (unit == SelectBy::Line) {
        // A line goes with its line break, so that lines dragged elsewhere
        // stay lines.
        return {block.position(),
                std::min(block.position() + block.length(), document_->characterCount() - 1)};
    }
    // Only the characters around the position are looked at: a line can be
    // megabytes long. Past a line's end is its last word.
    int inBlock = position - block.position();
    if (inBlock > 0 && inBlock == block.length() - 1) --inBlock;
    const int from = std::max(0, inBlock - kAround),
              to = std::min(block.length() - 1, inBlock + kAround);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word,
                               textOf(*document_, block.position() + from, block.position() + to));
    finder.setPosition(inBlock - from);
    qsizetype start = finder.isAtBoundary() ? inBlock - from : finder.toPreviousBoundary();
    // Looking for the start may have moved the finder, so the end is sought from the position
    // again.
    finder.setPosition(inBlock - from);
    qsizetype stop = finder.toNextBoundary();
    // No boundary on one side means that the range goes to the edge of the characters looked at,
    // so a longer word is selected in part.
    if (start < 0) start = 0;
    if (stop < 0) stop = to - from;
    return {block.position() + from + int(start), block.position() + from + int(stop)};
}

void TMemo::extendSelection(const QPoint& point) {
    if (selectBy_ == SelectBy::Character) {
        setCursorPosition(positionAt(point), QTextCursor::KeepAnchor);
        return;
    }
    // The word or line first clicked stays selected whichever way the mouse
    // goes, and the selection grows by whole words or lines from it.
    const int at = positionAt(point, selectBy_ == SelectBy::Word);
    const auto [start, end] = unitAt(at, selectBy_);
    // The anchor changes sides with the mouse. With the word at 4 to 7 clicked first, going left
    // to a word at 0 puts the anchor at 7 and the cursor at 0; going right to a word that ends at
    // 13 puts them at 4 and 13.
    if (start < unitStart_) {
        placeCursor(unitEnd_, QTextCursor::MoveAnchor);
        setCursorPosition(start, QTextCursor::KeepAnchor);
    } else {
        placeCursor(unitStart_, QTextCursor::MoveAnchor);
        setCursorPosition(std::max(end, unitEnd_), QTextCursor::KeepAnchor);
    }
}

bool TMemo::isOverSelection(const QPoint& point) {
    if (!cursor_.hasSelection()) return false;
    const int at = positionAt(point, true);
    if (at < cursor_.selectionStart() || at >= cursor_.selectionEnd()) return false;
    // Below the last row, or past a row's end beyond where the selection is
    // painted, is no press on it.
    const int r =
        verticalScrollBar()->value() + int(std::floor((point.y() - kMargin) / rowHeight()));
    if (r < 0 || r >= rows_->totalRows()) return false;
    const Row row = rowAt(r);
    QTextLayout layout;
    layOutRow(layout, row);
    // A press on a selected line break counts as far as the space that paintEvent fills for it
    // behind the text.
    const qreal end = layout.lineAt(0).naturalTextWidth() +
                      (at == row.end ? QFontMetricsF(font()).horizontalAdvance(u' ') : 0);
    return point.x() - kMargin <= end;
}

// Both kinds of separator become line feeds, which is what other programs expect in plain text.
static QString plainText(const QTextCursor& selection) {
    QString text = selection.selectedText();
    text.replace(QChar::ParagraphSeparator, u'\n');
    text.replace(QChar::LineSeparator, u'\n');
    return text;
}

void TMemo::startDrag() {
    selecting_ = false;
    // exec runs an event loop, and a drop into this editor during it moves cursor_. The copy still
    // holds the dragged selection, and the document adjusts it to changes as it does any cursor.
    const QTextCursor dragged = cursor_;
    const QString text = plainText(dragged);
    auto* data = new QMimeData;
    data->setText(text);
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    // A read-only editor lets its text be copied out, never moved.
    const Qt::DropAction done = readOnly_
                                    ? drag->exec(Qt::CopyAction, Qt::CopyAction)
                                    : drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
    showDropAt(-1);
    // A drop into the editor itself has moved the text already.
    const QObject* target = drag->target();
    // The viewport counts as the editor, because a scroll area receives its drops there. Without
    // this test, text moved within the editor would be removed a second time.
    if (done != Qt::MoveAction || readOnly_ || target == this || target == viewport()) return;
    // The text moved to another program leaves the editor.
    cursor_ = dragged;
    removeText(0, 0);
    afterEdit();
}

// A position of -1 takes the mark away. The mark stays mostly where it is while the mouse moves,
// so an unchanged position costs no repaint.
void TMemo::showDropAt(int position) {
    if (position == dropAt_) return;
    dropAt_ = position;
    viewport()->update();
}

void TMemo::selectionToClipboard(QClipboard::Mode mode) {
    if (!cursor_.hasSelection()) return;
    QClipboard* clipboard = QApplication::clipboard();
    if (mode == QClipboard::Selection && !clipboard->supportsSelection()) return;
    clipboard->setText(plainText(cursor_), mode);
}

void TMemo::copy() { selectionToClipboard(QClipboard::Clipboard); }

void TMemo::cut() {
    if (readOnly_ || !cursor_.hasSelection()) return;
    // The copy must come first, since removing the text ends the selection.
    copy();
    removeText(0, 0);
    afterEdit();
}

void TMemo::paste() {
    if (readOnly_) return;
    insertFromMimeData(QApplication::clipboard()->mimeData(QClipboard::Clipboard));
}

void TMemo::undo() {
    if (readOnly_ || !document_->isUndoAvailable()) return;
    goToStep([&] { document_->undo(&cursor_); });
}

void TMemo::redo() {
    if (readOnly_ || !document_->isRedoAvailable()) return;
    goToStep([&] { document_->redo(&cursor_); });
}

void TMemo::goToStep(const std::function<void()>& change) {
    // Undo and redo go back to texts the editor took, each within the
    // capacity, whose bytes were kept.
    cursor_.beginEditBlock();
    // Unlike in placeCursor the signals are let through: the text does change here, and
    // textRevision_ and the view must follow it.
    change();
    cursor_.endEditBlock();
    // Text typed after an undo or redo starts a step of its own instead of joining the one before.
    joinRevision_ = -1;
    joinPosition_ = cursor_.position();
    // With the totals 10, -1 and 14, undoing one edit from step 2 to step 0 takes 10 from the
    // list. A step without a total is counted over the whole text instead.
    const auto step = std::size_t(document_->availableUndoSteps());
    if (step < bytesAtStep_.size() && bytesAtStep_[step] >= 0) {
        textBytes_ = bytesAtStep_[step];
    } else {
        TextBytes bytes;
        feedText(bytes, 0, document_->characterCount() - 1);
        textBytes_ = bytes.total();
    }
    afterEdit();
}

void TMemo::placeCursor(int position, QTextCursor::MoveMode mode) {
    // Inside an edit block the cursor does not look for its place in the
    // block's layout, which would itemize all of a long line. The block
    // changes nothing, and says nothing: no edit is made.
    const QSignalBlocker quiet(document_);
    cursor_.beginEditBlock();
    cursor_.setPosition(position, mode);
    cursor_.endEditBlock();
}

// The cursor goes to the text's end, but the view does not scroll there: ensureCursorVisible is
// left out on purpose of the two placeCursor calls, which only set positions.
void TMemo::selectAll() {
    placeCursor(0, QTextCursor::MoveAnchor);
    placeCursor(document_->characterCount() - 1, QTextCursor::KeepAnchor);
    selectionToClipboard(QClipboard::Selection);
    viewport()->update();
}

bool TMemo::canInsertFromMimeData(const QMimeData* source) const {
    return source != nullptr && source->hasText();
}

void TMemo::insertFromMimeData(const QMimeData* source) {
    // The clipboard can be empty, or offer no text, or offer formats the
    // editor would read as markup: only its plain text is taken. Text is read
    // once, since an owner that goes away leaves a clipboard whose contents
    // change while they are read.
    if (readOnly_ || source == nullptr || !source->hasText()) return;
    QString text = source->text();
    if (text.isEmpty()) return;
    // A line feed starts a new block when inserted, while U+2028 would stay inside its block as a
    // character.
    text.replace(QChar::LineSeparator, u'\n');
    insertText(text);
}

// The entries are enabled by how things stand when the menu opens. The clipboard may change while
// it is open, so the actions check their conditions again when chosen.
void TMemo::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    const bool selection = cursor_.hasSelection();
    menu.addAction(tr("&Undo"), this, handler(this, &TMemo::undo))
        ->setEnabled(!readOnly_ && document_->isUndoAvailable());
    menu.addAction(tr("&Redo"), this, handler(this, &TMemo::redo))
        ->setEnabled(!readOnly_ && document_->isRedoAvailable());
    menu.addSeparator();
    menu.addAction(tr("Cu&t"), this, handler(this, &TMemo::cut))
        ->setEnabled(!readOnly_ && selection);
    menu.addAction(tr("&Copy"), this, &TMemo::copy)->setEnabled(selection);
    const QMimeData* clipboard = QApplication::clipboard()->mimeData();
    menu.addAction(tr("&Paste"), this, handler(this, &TMemo::paste))
        ->setEnabled(!readOnly_ && canInsertFromMimeData(clipboard));
    menu.addAction(tr("Delete"), this,
                   [this] {
                       TApplication::run([this] {
                           if (readOnly_ || !cursor_.hasSelection()) return;
                           removeText(0, 0);
                           afterEdit();
                       });
                   })
        ->setEnabled(!readOnly_ && selection);
    menu.addSeparator();
    menu.addAction(tr("Select All"), this, &TMemo::selectAll)->setEnabled(!document_->isEmpty());
    menu.exec(event->globalPos());
}

void TMemo::inputMethodEvent(QInputMethodEvent* event) {
    TApplication::run([&] { handleInputMethod(event); });
}

void TMemo::handleInputMethod(QInputMethodEvent* event) {
    if (readOnly_) {
        event->ignore();
        return;
    }
    // The replaced range is given relative to the cursor: at 10, a start of -3 and a length of 3
    // give 7 to 10. Clamping keeps a range that reaches outside the text within it.
    const int replaceFrom = std::clamp(cursor_.position() + event->replacementStart(), 0,
                                       document_->characterCount() - 1);
    const int replaceTo = std::clamp(replaceFrom + event->replacementLength(), replaceFrom,
                                     document_->characterCount() - 1);
    // While text is still being composed there is nothing to commit, and no edit or undo step is
    // made. A commit without a replacement length goes in over the selection, if there is one.
    if (!event->commitString().isEmpty() || replaceTo > replaceFrom) {
        const bool replaces = event->replacementLength() > 0;
        const qint64 bytes = bytesAfterReplacing(replaces ? replaceFrom : cursor_.selectionStart(),
                                                 replaces ? replaceTo : cursor_.selectionEnd(),
                                                 event->commitString());
        edit(
            [&] {
                if (event->replacementLength() > 0) {
                    cursor_.setPosition(replaceFrom);
                    cursor_.setPosition(replaceTo, QTextCursor::KeepAnchor);
                }
                cursor_.insertText(event->commitString());
            },
            bytes, event->replacementLength() > 0 ? QString() : event->commitString());
        afterEdit();
    }
    // Composed text is kept beside the document: it adds no bytes, and layOutRow shows it at the
    // cursor.
    preedit_ = event->preeditString();
    viewport()->update();
    event->accept();
}

QVariant TMemo::inputMethodQuery(Qt::InputMethodQuery query) const {
    const QTextBlock block = cursor_.block();
    const int inBlock = cursor_.position() - block.position();
    // Text around the cursor only: a line can be megabytes long.
    const int from = std::max(0, inBlock - kAround);
    switch (query) {
        case Qt::ImEnabled:
            return !readOnly_;
        case Qt::ImCursorRectangle:
            return QRectF(cursorRect());
        case Qt::ImFont:
            return font();
        case Qt::ImCursorPosition:
            // Cursor and anchor are offsets into the surrounding text below, not into the line. At
            // 1000 in a long line that text is 744 to 1256 and the cursor is at 256; an anchor
            // outside it is moved to its nearer end.
            return inBlock - from;
        case Qt::ImAnchorPosition:
            return std::clamp(cursor_.anchor() - block.position(), from, from + 2 * kAround) - from;
        case Qt::ImSurroundingText:
            return textOf(*document_, block.position() + from,
                          block.position() + std::min(block.length() - 1, from + 2 * kAround));
        case Qt::ImCurrentSelection:
            return cursor_.selectedText().left(2 * kAround);
        case Qt::ImHints:
            return int(Qt::ImhMultiLine);
        default:
            return QAbstractScrollArea::inputMethodQuery(query);
    }
}

void TMemo::dragEnterEvent(QDragEnterEvent* event) {
    if (!readOnly_ && canInsertFromMimeData(event->mimeData())) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void TMemo::dragMoveEvent(QDragMoveEvent* event) {
    if (readOnly_ || !canInsertFromMimeData(event->mimeData())) {
        showDropAt(-1);
        event->ignore();
        return;
    }
    const QPoint point = event->position().toPoint();
    // Near the top or bottom edge the text scrolls, to drop beyond the rows
    // on screen.
    const qreal edge = rowHeight();
    if (point.y() < edge) verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    if (point.y() > viewport()->height() - edge) {
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    }
    // The position is read after the scrolling, so the mark stands on the row that is now under
    // the mouse.
    showDropAt(positionAt(point));
    event->acceptProposedAction();
}

void TMemo::dragLeaveEvent(QDragLeaveEvent* event) {
    showDropAt(-1);
    QAbstractScrollArea::dragLeaveEvent(event);
}

void TMemo::dropEvent(QDropEvent* event) {
    TApplication::run([&] { handleDrop(event); });
}

void TMemo::handleDrop(QDropEvent* event) {
    showDropAt(-1);
    if (readOnly_ || !canInsertFromMimeData(event->mimeData())) return;
    const int at = positionAt(event->position().toPoint());
    // startDrag names this editor as the source of its drag, which tells its own text from that of
    // another widget or program.
    const bool own = event->source() == this;
    if (own && cursor_.hasSelection() && at >= cursor_.selectionStart() &&
        at <= cursor_.selectionEnd()) {
        // The selection dropped onto itself stays as it was.
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    QString text = event->mimeData()->text();
    if (text.isEmpty()) return;
    text.replace(QChar::LineSeparator, u'\n');
    const bool moves = own && event->dropAction() == Qt::MoveAction && cursor_.hasSelection();
    qint64 bytes = 0;
    if (moves) {
        // Counted as the text without the selection, the text then put in.
        const int start = cursor_.selectionStart(), length = cursor_.selectionEnd() - start;
        // The text is not changed yet, so moved reads it as if the selection were gone. In
        // "abcdef" with 1 to 3 selected and a drop at 5, the length is 2 and the insertion point
        // becomes 3 in "adef", which gives "adebcf". The bytes are those after the removal plus
        // what inserting there adds.
        const qint64 removed = bytesAfterReplacing(start, start + length, {});
        const auto moved = [&](int position) {
            return document_->characterAt(position < start ? position : position + length)
                .unicode();
        };
        const auto feed = [&](TextBytes& counted, int from, int to) {
            for (int i = from; i < to; ++i) counted.add(moved(i));
        };
        const int to = at > start ? at - length : at;
        bytes = removed +
                bytesChange(moved, document_->characterCount() - 1 - length, to, to, text, feed);
        if (bytes > kEditorCapacity) refuseText();
    } else {
        bytes = bytesAfterReplacing(at, at, text);
    }
    // Text moved within the editor goes out and in as one step to undo.
    edit(
        [&] {
            // The document keeps this second cursor in step with the removal. In the example above
            // it goes from 5 to 3, so the text lands where it was dropped.
            QTextCursor insertion(document_);
            insertion.setPosition(at);
            if (moves) cursor_.removeSelectedText();
            cursor_.setPosition(insertion.position());
            cursor_.insertText(text);
        },
        bytes);
    afterEdit();
    event->acceptProposedAction();
}

}  // namespace quibbet

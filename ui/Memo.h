#pragma once

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QClipboard>
#include <QTextCursor>
#include <QTextOption>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class QMimeData;
class QTextDocument;
class QTextLayout;

namespace quibbet {

class EditorLines;
class TextBytes;

// The editor. Pasted and dropped text goes in as plain text, exactly as it
// was copied, and never holds a bare line separator (U+2028): line separators
// become line breaks, which is how the editor shows them and how Save writes
// them, so the text reads the same after Save and Load. Alt with a key types
// nothing: it is how a user reaches for a menu, and it must not change the
// text.
//
// The text, its undo and the selection are a QTextDocument's and a
// QTextCursor's; the rows are those EditorLines measures, the same the status
// bar counts. Only the rows on screen are laid out, each by a layout of its
// own made for the paint, so a line of any length opens at once.
class TMemo : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit TMemo(QWidget* parent = nullptr);
    ~TMemo() override;

    QTextDocument* document() const { return document_; }
    EditorLines* rows() const { return rows_; }

    // The bytes the text takes in a file, line breaks normalised: never more
    // than the capacity, kEditorCapacity. An edit that would take the text
    // past it is refused with "Text exceeds memo capacity" and changes
    // nothing.
    qint64 textBytes() const { return textBytes_; }

    QString toPlainText() const;
    // The text as a file holds it (encodeAnimationText()), made a piece at a
    // time without a copy of the whole text in between.
    std::string encodedText() const;
    // Throws Error: kTextExceedsCapacity.
    void setPlainText(const QString& text);
    void clear();
    int blockCount() const;

    QTextCursor textCursor() const { return cursor_; }
    void setTextCursor(const QTextCursor& cursor);
    void moveCursor(QTextCursor::MoveOperation operation,
                    QTextCursor::MoveMode mode = QTextCursor::MoveAnchor);

    bool isReadOnly() const { return readOnly_; }
    void setReadOnly(bool readOnly);
    bool tabChangesFocus() const { return tabChangesFocus_; }
    void setTabChangesFocus(bool changes) { tabChangesFocus_ = changes; }
    void setWordWrapMode(QTextOption::WrapMode mode);

    // The rectangle of the cursor on the viewport.
    QRect cursorRect() const;

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

    // These throw Error (kTextExceedsCapacity) where the text would grow past
    // the capacity; the editor's own keys, menu, drops and input methods
    // show it through the top-level error handler.
public slots:
    void paste();
    void copy();
    void cut();
    void undo();
    void redo();
    void selectAll();

signals:
    void textChanged();
    void cursorPositionChanged();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void changeEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

    bool canInsertFromMimeData(const QMimeData* source) const;
    void insertFromMimeData(const QMimeData* source);

private:
    // One row on screen: its block, and where it starts and ends in the text.
    struct Row {
        int block = 0;
        int start = 0;  // a document position
        int end = 0;    // the next row's start, or the block's end
    };

    void contentsChanged();
    void updateScrollBar();
    void relayout();
    qreal rowHeight() const;
    Row rowAt(int row);
    int rowOfPosition(int position);
    const std::vector<int>& startsOf(int block);
    QString rowText(const Row& row);
    void layOutRow(QTextLayout& layout, const Row& row, int preeditAt = -1);
    // The cursor position nearest to a point, or with `onCharacter` the
    // position of the character under it.
    int positionAt(const QPoint& point, bool onCharacter = false);
    qreal xOfPosition(int position);
    void ensureCursorVisible();
    void setCursorPosition(int position, QTextCursor::MoveMode mode);
    void placeCursor(int position, QTextCursor::MoveMode mode);
    int graphemeStep(int position, int direction) const;
    int wordStep(int position, int direction) const;
    void moveVertically(int rows, QTextCursor::MoveMode mode);
    void insertText(const QString& text);
    void handleKey(QKeyEvent* event);
    void handleInputMethod(QInputMethodEvent* event);
    void handleDrop(QDropEvent* event);
    // Removes the selection, or the text from `from` to `to` without one.
    void removeText(int from, int to);
    // What the text takes in bytes once the characters from `from` to `to`
    // are replaced by `inserted`; throws Error (kTextExceedsCapacity) when
    // that is more than the capacity. Only the characters around the change
    // are read, and those removed.
    qint64 bytesAfterReplacing(int from, int to, QStringView inserted) const;
    void feedText(TextBytes& bytes, int from, int to) const;
    // Makes a change through the cursor inside an edit block, where the
    // cursor does not look for its place in the block's layout after each
    // step (for a long line, itemizing megabytes). `bytes` is what the text
    // takes after it (bytesAfterReplacing()). `inserted` is the text a typing
    // change puts in at the cursor.
    void edit(const std::function<void()>& change, qint64 bytes,
              const QString& inserted = QString());
    void afterEdit();
    // Undoes or redoes, and takes the bytes of the text it goes back to.
    void goToStep(const std::function<void()>& change);
    void tellAssistiveTools(bool textChanged);
    void restartBlink();
    void selectionToClipboard(QClipboard::Mode mode);
    // What a drag after a double or triple click selects by: the word or the
    // line under the mouse, with the first one clicked.
    enum class SelectBy { Character, Word, Line };
    std::pair<int, int> unitAt(int position, SelectBy unit) const;
    void extendSelection(const QPoint& point);
    bool isOverSelection(const QPoint& point);
    void startDrag();
    void showDropAt(int position);

    QTextDocument* document_;
    EditorLines* rows_;
    qint64 textBytes_ = 0;
    // What the text took at each count of the undo history's changes that
    // undo and redo can go back to, or -1.
    std::vector<qint64> bytesAtStep_{0};
    QTextCursor cursor_;
    bool readOnly_ = false;
    bool tabChangesFocus_ = false;
    bool cursorShown_ = true;
    QBasicTimer blink_;
    // The x the cursor keeps when it goes up and down, or -1.
    qreal wantedX_ = -1;
    // The row starts of the block last asked for, kept until the text or the
    // width changes.
    int startsBlock_ = -1;
    int startsRevision_ = -1;
    // Counts the changes of the text (the document's revision counts edit
    // blocks that change nothing too).
    int textRevision_ = 0;
    qint64 startsWidth_ = -1;
    std::vector<int> starts_;
    QString preedit_;
    // Where the last inserted text ended, and the revision after it, while
    // text typed there may join its edit (or -1).
    int joinRevision_ = -1;
    int joinPosition_ = -1;
    bool selecting_ = false;
    SelectBy selectBy_ = SelectBy::Character;
    // The word or line a double or triple click selected, which a drag keeps.
    int unitStart_ = 0;
    int unitEnd_ = 0;
    // A click this soon after a double click, and near it, selects the line.
    QBasicTimer tripleClick_;
    QPoint tripleClickPoint_;
    // A press on the selection drags it once the mouse moves far enough.
    bool mightDrag_ = false;
    QPoint dragStart_;
    // Where dragged text would go, shown as a cursor while it is over the
    // editor, or -1.
    int dropAt_ = -1;
};

}  // namespace quibbet

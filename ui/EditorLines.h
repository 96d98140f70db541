#pragma once

#include <QFont>
#include <QObject>
#include <QStringView>
#include <array>
#include <vector>

#include "ScriptRows.h"

class QTextBlock;
class QTextDocument;

namespace quibbet {

// The rows of the editor's text: the status bar counts them (a wrapped line
// once per row, an empty last row not at all) and the editor shows them, so
// the two cannot disagree. Each block's rows are kept, so an edit recounts
// only the blocks it touched and a new width recounts them all at once.
//
// The editor's font is fixed-pitch, so a line of printable ASCII is measured
// without laying it out: every character has the same advance, and the rows
// break where a text layout breaks them, at the break opportunities of the
// line-breaking rules. A line of other characters that need no shaping (CJK,
// Hangul, kana, emoji, symbols, accented letters, tabs) is measured too, from
// each character's advance, looked up once. A line that needs shaping, and
// every line when the font is not one advance for all ASCII, is laid out
// alone, by a layout made for it and dropped. The count takes well under a
// second for tens of megabytes, so it is made at once, in the handler that
// asks for it.
class EditorLines : public QObject {
    Q_OBJECT

public:
    // Counts the rows of `document` at the width of a plain text edit's
    // layout when it has one, else at the width given to setTextWidth(), the
    // editor's viewport's, less the document's margins.
    explicit EditorLines(QTextDocument* document, QObject* parent = nullptr);

    void setTextWidth(qreal width);

    // The count at the editor's present width, brought up to date with the
    // edits made since the last call.
    int count();

    // After count(): the rows of each block, the empty last one included,
    // and where each block's rows start in the whole text's rows.
    int rowsOfBlock(int block) const { return rows_[std::size_t(block)]; }
    int totalRows() const { return int(total_); }
    int firstRowOf(int block);
    // The block a row of the whole text is in.
    int blockAtRow(int row);

    // Where each row of a block starts in its text, at the present width.
    std::vector<int> rowStarts(const QTextBlock& block);
    // The width of a row, in 1/64 pixels.
    qint64 rowWidth() const;

    // How many blocks were measured from their characters so far, and how many
    // had to be laid out.
    qint64 blocksMeasured() const { return measured_; }
    qint64 blocksLaidOut() const { return laidOut_; }

private:
    // What the row breaking needs of the font, in 1/64 pixels.
    struct AsciiMetrics {
        bool usable = false;
        qint64 advance = 0;
        // How far a glyph reaches past its advance (a negative right bearing).
        std::array<qint64, 95> overhang{};
        // The most any glyph of the font reaches past its advance.
        qint64 mostOverhang = 0;
    };

    // An edit of the kept line not measured yet: its characters from `from`,
    // `removed` of them, became `added` others.
    struct Edit {
        int from = -1;
        int removed = 0;
        int added = 0;
    };

    void noteChange(int position, int removed, int added);
    void noteKeptEdit(int from, int removed, int added);
    void countAll(qint64 width);
    int rowsOf(const QTextBlock& block, qint64 width, std::vector<int>* starts = nullptr);
    std::vector<int>* keptStarts(int block, qsizetype length);
    int remeasureKept(const QTextBlock& block, qint64 width);
    int remeasureAscii(const Edit& edit, qint64 width);
    // The rows of a line measured from its characters, or -1 when it must be laid out.
    int measuredRows(QStringView text, qint64 width, std::vector<int>* starts = nullptr);
    int laidOutRows(QStringView text, std::vector<int>* starts = nullptr);
    // A stretch of a long line laid out on its own: from where, to where,
    // and whether it starts inside a row that began before it.
    struct Stretch {
        int start = 0;
        int end = 0;
        bool continuing = false;
    };
    template <typename Begin, typename Take>
    void layOut(QStringView text, Stretch first, Begin begin, Take take,
                std::vector<Stretch>* stretches);
    void keepLaidOut(QStringView text);
    bool stillLaidOut(const Edit& edit);
    int remeasureLaidOut(const Edit& edit);
    static bool startsClean(QStringView text, int at);
    static std::size_t nextStretch(QStringView text, int from, const std::vector<int>& found,
                                   std::size_t kept);
    static int unmeasurableIn(QStringView text);
    int asciiRows(QStringView text, qint64 width, std::vector<int>* starts = nullptr,
                  std::vector<char>* unbroken = nullptr);
    // Where a row ends, and whether it fits in the width.
    struct Row {
        int next;
        bool fits;
    };
    // Where the row starting at `from` ends: broken at the line's break
    // opportunities, or anywhere when its first word is too wide for it. With
    // `unbroken`, whether the row's first word runs on past a row's width
    // with neither a space nor a break opportunity.
    int nextRow(QStringView text, int from, qint64 width, bool* unbroken = nullptr);
    // `noSpaces`: the caller knows there is no space in the row's reach.
    Row layOutRow(QStringView text, int from, qint64 width, bool anywhere, bool noSpaces = false);
    void startLine(int length);
    // Where the spaceless run that `p` is in ends, or `limit` when it goes on
    // past it.
    int runEndOf(QStringView text, int p, int limit);
    void findBreaks(QStringView text, int from, int to);
    void measureFont();

    QTextDocument* document_;
    qreal textWidth_ = 0;
    QFont measuredFont_;
    bool fontMeasured_ = false;
    AsciiMetrics metrics_;
    // Lines of other characters that need no shaping.
    ScriptRows scriptRows_;
    bool scriptsMeasured_ = false;
    // The width the rows were counted at, or -1 before the first count.
    qint64 countedWidth_ = -1;
    // Each block's rows; -1 for a block changed since the last count.
    std::vector<int> rows_;
    qint64 total_ = 0;
    bool changed_ = false;
    // How many blocks changed since the last count.
    qint64 changedBlocks_ = 0;
    // Where the line being measured may break, known from breaksFrom_ to
    // breaksTo_.
    std::vector<char> breakBefore_;
    std::vector<char> stretchBreaks_;
    int breaksFrom_ = 0;
    int breaksTo_ = 0;
    // A stretch of the line being measured known to hold no space, and
    // whether a space or the line's end follows it.
    int runFrom_ = 0;
    int runTo_ = 0;
    bool runClosed_ = false;
    // Whether the row layOutRow() last looked at, not anywhere, had a first
    // word running on past the row's width with no space or break opportunity.
    bool unbrokenRow_ = false;
    // Where each block's rows start, up to date while rowsStartValid_.
    std::vector<qint64> firstRows_;
    bool firstRowsValid_ = false;
    // The rows of the last long line counted, at a width, kept as its text
    // changes: each change inside it is noted and measured from where it can
    // change the rows; any other change to it drops them (keptBlock_ -1).
    // A line of printable ASCII keeps its text too, and for each row whether
    // its first word runs on unbroken past the row's width.
    int keptBlock_ = -1;
    qint64 keptWidth_ = -1;
    std::vector<int> keptStarts_;
    bool keptAscii_ = false;
    // A line of other characters measured from them keeps its text too, and
    // scriptRows_ what measuring it needs of each character.
    bool keptScript_ = false;
    // A kept line that must be laid out keeps its text too, and where it has
    // a character that cannot be measured (-1 when every line is laid out).
    bool keptLaidOut_ = false;
    int keptUnmeasurable_ = -1;
    std::vector<Stretch> keptStretches_;
    QString keptText_;
    std::vector<char> keptUnbroken_;
    Edit pendingEdit_;
    qint64 measured_ = 0;
    qint64 laidOut_ = 0;
};

}  // namespace quibbet

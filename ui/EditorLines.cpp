#include "EditorLines.h"

#include <QFontMetricsF>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "AsciiLineBreaks.h"

namespace quibbet {

namespace {

// The text layout splits a line into items of at most this many characters,
// and breaks differently where a run of spaces straddles two of them: longer
// lines are laid out.
constexpr int kLongestMeasuredLine = 4000;

// The text layout works in 1/64 pixels.
qint64 toFixed(qreal pixels) { return qint64(std::llround(pixels * 64)); }

}  // namespace

EditorLines::EditorLines(QPlainTextEdit* editor) : QObject(editor), editor_(editor) {
    connect(editor_->document(), &QTextDocument::contentsChange, this, &EditorLines::noteChange);
}

QPlainTextDocumentLayout* EditorLines::layout() const {
    return qobject_cast<QPlainTextDocumentLayout*>(editor_->document()->documentLayout());
}

void EditorLines::measureFont() {
    const QTextDocument* document = editor_->document();
    measuredFont_ = document->defaultFont();
    fontMeasured_ = true;
    metrics_ = AsciiMetrics();
    // The breaking below is that of left-aligned text wrapped at word
    // boundaries, or anywhere in a word too long for a row.
    const QTextOption option = document->defaultTextOption();
    scriptsMeasured_ = false;
    if (option.wrapMode() != QTextOption::WrapAtWordBoundaryOrAnywhere || option.flags() != 0 ||
        option.alignment() != Qt::AlignLeft) {
        return;
    }
    scriptRows_.setFont(measuredFont_, option.tabStopDistance());
    const QFontMetricsF font(measuredFont_);
    metrics_.advance = toFixed(font.horizontalAdvance(QLatin1Char('M')));
    metrics_.mostOverhang = std::max<qint64>(0, -toFixed(font.minRightBearing()));
    QString all;
    for (char16_t c = 0x20; c <= 0x7E; ++c) {
        const QChar ch(c);
        all += ch;
        if (toFixed(font.horizontalAdvance(ch)) != metrics_.advance) return;
        const qint64 overhang = std::max<qint64>(0, -toFixed(font.rightBearing(ch)));
        // The layout looks a glyph's bearing up only when the font's least
        // bearing could matter: a glyph past that is not measured the same.
        if (overhang > metrics_.mostOverhang) return;
        metrics_.overhang[c - 0x20] = overhang;
    }
    // No kerning or ligatures: the characters laid out together are as wide
    // as apart.
    QTextLayout together(all, measuredFont_);
    together.beginLayout();
    const QTextLine line = together.createLine();
    together.endLayout();
    if (!line.isValid() || toFixed(line.naturalTextWidth()) != metrics_.advance * all.size())
        return;
    metrics_.usable = metrics_.advance > 0 && asciiBreaksAsQtDoes();
    // Other lines are measured in a font without kerning, like this one.
    scriptsMeasured_ = metrics_.usable;
}

qint64 EditorLines::rowWidth() {
    // The editor lays its text out in rows of the width its first block got.
    const QTextBlock first = editor_->document()->firstBlock();
    layout()->ensureBlockLayout(first);
    const QTextLayout* blockLayout = first.layout();
    if (blockLayout == nullptr || blockLayout->lineCount() == 0) return 0;
    return toFixed(blockLayout->lineAt(0).width());
}

void EditorLines::noteChange(int position, int removed, int added) {
    Q_UNUSED(removed);
    if (countedWidth_ < 0) return;
    // The blocks from the change's first to its last now stand where the
    // blocks it replaced stood; the others are as they were.
    const QTextDocument* document = editor_->document();
    const int end = std::clamp(position + added, 0, document->characterCount() - 1);
    const int first = document->findBlock(std::min(position, end)).blockNumber();
    const int last = document->findBlock(end).blockNumber();
    const int replaced = (last - first + 1) - (document->blockCount() - int(rows_.size()));
    if (first < 0 || last < first || replaced < 0 || first + replaced > int(rows_.size())) {
        countedWidth_ = -1;
        return;
    }
    const auto from = rows_.begin() + first;
    for (auto it = from; it != from + replaced; ++it) {
        if (*it > 0) total_ -= *it;
    }
    const auto at = rows_.erase(from, from + replaced);
    rows_.insert(at, std::size_t(last - first + 1), -1);
    changed_ = true;
}

int EditorLines::count() {
    QTextDocument* document = editor_->document();
    if (!fontMeasured_ || document->defaultFont() != measuredFont_) {
        measureFont();
        countedWidth_ = -1;
    }
    const qint64 width = rowWidth();
    if (width != countedWidth_ || int(rows_.size()) != document->blockCount()) {
        countAll(width);
    } else if (changed_) {
        changed_ = false;
        for (int i = 0; i < int(rows_.size()); ++i) {
            if (rows_[std::size_t(i)] >= 0) continue;
            for (QTextBlock block = document->findBlockByNumber(i);
                 block.isValid() && rows_[std::size_t(i)] < 0; block = block.next(), ++i) {
                rows_[std::size_t(i)] = rowsOf(block, width);
                total_ += rows_[std::size_t(i)];
            }
        }
    }
    // An empty last row (the text ends with a line break, or is empty) does
    // not count.
    return int(total_ - (document->lastBlock().length() <= 1 ? 1 : 0));
}

void EditorLines::countAll(qint64 width) {
    QTextDocument* document = editor_->document();
    countedWidth_ = width;
    changed_ = false;
    const int blocks = document->blockCount();
    rows_.assign(std::size_t(blocks), 0);
    total_ = 0;
    // The whole text at once costs less than each block's text. The blocks of
    // a plain text are its paragraphs, one separator between two.
    const QString all = document->toRawText();
    QStringView rest(all);
    for (int i = 0; i < blocks; ++i) {
        const qsizetype end = rest.indexOf(QChar::ParagraphSeparator);
        int count = measuredRows(end < 0 ? rest : rest.first(end), width);
        if (count < 0) count = laidOutRows(document->findBlockByNumber(i));
        rows_[std::size_t(i)] = count;
        total_ += count;
        rest = end < 0 ? QStringView() : rest.sliced(end + 1);
    }
}

int EditorLines::rowsOf(const QTextBlock& block, qint64 width) {
    const int count = measuredRows(block.text(), width);
    return count >= 0 ? count : laidOutRows(block);
}

// The one test of whether a line can be measured.
int EditorLines::measuredRows(QStringView text, qint64 width) {
    if (width <= 0 || text.size() > kLongestMeasuredLine) return -1;
    int rows = -1;
    if (metrics_.usable && std::all_of(text.begin(), text.end(), isPrintableAscii)) {
        rows = asciiRows(text, width);
    } else if (scriptsMeasured_) {
        rows = scriptRows_.rows(text, width);
    }
    if (rows >= 0) ++measured_;
    return rows;
}

int EditorLines::laidOutRows(const QTextBlock& block) {
    ++laidOut_;
    layout()->ensureBlockLayout(block);
    return block.layout()->lineCount();
}

int EditorLines::asciiRows(QStringView text, qint64 width) {
    const int n = int(text.size());
    // An empty line takes a row, and so does a line narrower than a row with
    // room for its last glyph's overhang.
    if (n == 0 || n * metrics_.advance + metrics_.mostOverhang <= width) return 1;

    if (breakBefore_.size() < std::size_t(n) + 1) breakBefore_.resize(std::size_t(n) + 1);
    breaksOfLine_ = false;
    breaksFrom_ = -1;
    int rowCount = 0;
    for (int from = 0; from < n; from = nextRow(text, from, width)) ++rowCount;
    return rowCount;
}

// Marks where the spaceless run from `from` to `to` may break. Between two
// characters of a run the rules of the pair decide, unless both may belong to
// a number: a number's characters are not broken apart, and spaces do not end
// one, so there the whole line decides.
void EditorLines::findBreaks(QStringView text, int from, int to) {
    if (breaksOfLine_ || from == breaksFrom_) return;
    breaksFrom_ = from;
    const QChar* s = text.data();
    for (int p = from + 1; p < to; ++p) {
        const bool direct = asciiDirectBreak(s[p - 1], s[p]);
        if (direct && asciiMayBeInANumber(s[p - 1]) && asciiMayBeInANumber(s[p])) {
            asciiLineBreaks(text, breakBefore_);
            breaksOfLine_ = true;
            return;
        }
        breakBefore_[std::size_t(p)] = direct;
    }
}

int EditorLines::nextRow(QStringView text, int from, qint64 width) {
    const Row row = layOutRow(text, from, width, false);
    return row.fits ? row.next : layOutRow(text, from, width, true).next;
}

// Where the row starting at `from` ends, as the text layout breaks a line of
// one font, one item, no tabs: words (runs up to a space or a break
// opportunity) go onto the row while they fit, with the overhang of their last
// glyph; the spaces after a row's last word hang past its end. With
// `anywhere`, a word breaks after any character. The row does not fit when
// its first word is wider than the row.
EditorLines::Row EditorLines::layOutRow(QStringView text, int from, qint64 width, bool anywhere) {
    const QChar* s = text.data();
    const int n = int(text.size());
    const qint64 a = metrics_.advance;
    auto overhangOf = [this](QChar c) { return metrics_.overhang[c.unicode() - 0x20]; };

    qint64 rowWidth = 0;  // the words and spaces on the row so far
    int rowLength = 0;
    qint64 spaceWidth = 0;  // the spaces after them
    int spaceLength = 0;
    qint64 overhang = -1;  // of the row's last glyph, once looked up
    bool endsInSpace = false;
    int next = n;
    bool ended = false;  // before the end of the line
    int p = from;
    int runStart = from;  // the spaceless run p is in
    int runEnd = from;
    while (p < n && !ended) {
        overhang = -1;
        if (s[p] == u' ') {
            endsInSpace = true;
            for (; p < n && s[p] == u' '; ++p) {
                spaceWidth += a;
                ++spaceLength;
            }
            // Spaces wider than a whole row end it; they hang past its end.
            if (spaceWidth > width) {
                next = p;
                ended = true;
            }
            continue;
        }
        endsInSpace = false;
        const int start = p;
        if (anywhere) {
            ++p;
        } else {
            if (p >= runEnd) {
                // A row may start inside a run that the row before broke.
                for (runStart = p; runStart > 0 && s[runStart - 1] != u' ';) --runStart;
                for (runEnd = p + 1; runEnd < n && s[runEnd] != u' ';) ++runEnd;
            }
            if (rowWidth + spaceWidth + (runEnd - p) * a + metrics_.mostOverhang <= width) {
                // The rest of the run fits whatever its last glyph: where it
                // may break changes nothing.
                p = runEnd;
            } else {
                findBreaks(text, runStart, runEnd);
                do {
                    ++p;
                } while (p < runEnd && !breakBefore_[std::size_t(p)]);
            }
        }
        qint64 wanted = rowWidth + spaceWidth + (p - start) * a;
        if (wanted + metrics_.mostOverhang > width) {
            overhang = overhangOf(s[p - 1]);
            wanted += overhang;
        }
        if (rowLength > 0 && wanted > width) {
            // The word starts the next row; this one ends with the glyph before it.
            overhang = overhangOf(s[start - 1]);
            next = start;
            ended = true;
            continue;
        }
        rowWidth = wanted - std::max<qint64>(overhang, 0);
        rowLength += p - start + spaceLength;
        spaceWidth = 0;
        spaceLength = 0;
    }
    if (!ended) {
        // At the end of the line, its last spaces join the row when they fit.
        if (rowLength == 0 || rowWidth + spaceWidth + std::max<qint64>(overhang, 0) <= width) {
            rowWidth += spaceWidth;
        }
        if (overhang < 0 && !endsInSpace && p > 0) overhang = overhangOf(s[p - 1]);
    }
    return {next, anywhere || rowWidth + std::max<qint64>(overhang, 0) <= width};
}

}  // namespace quibbet

#include "EditorLines.h"

#include <QFontMetricsF>
#include <QPlainTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <algorithm>
#include <climits>
#include <cmath>

#include "AsciiLineBreaks.h"

namespace quibbet {

namespace {

// Lines at least this long keep their rows' starts when counted, and those that
// must be laid out are laid out a stretch at a time.
constexpr int kLongLine = 10000;

// The text layout works in 1/64 pixels.
qint64 toFixed(qreal pixels) { return qint64(std::llround(pixels * 64)); }

}  // namespace

EditorLines::EditorLines(QTextDocument* document, QObject* parent)
    : QObject(parent != nullptr ? parent : document), document_(document) {
    connect(document_, &QTextDocument::contentsChange, this, &EditorLines::noteChange);
}

void EditorLines::measureFont() {
    const QTextDocument* document = document_;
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

void EditorLines::setTextWidth(qreal width) { textWidth_ = width; }

qint64 EditorLines::rowWidth() const {
    // A plain text edit lays its text out in rows of the width its first
    // block got; the editor's own view gives its width.
    if (auto* plain = qobject_cast<QPlainTextDocumentLayout*>(document_->documentLayout())) {
        const QTextBlock first = document_->firstBlock();
        plain->ensureBlockLayout(first);
        const QTextLayout* blockLayout = first.layout();
        if (blockLayout == nullptr || blockLayout->lineCount() == 0) return 0;
        return toFixed(blockLayout->lineAt(0).width());
    }
    qreal width = textWidth_;
    if (width <= 0) width = qreal(INT_MAX);
    // A viewport narrower than its margins shows a character a row, as a row
    // of the least width does; laying the text out at no width at all would
    // look for the end of each word anew for each of its characters.
    return std::max<qint64>(1, toFixed(width - 2 * document_->documentMargin()));
}

void EditorLines::noteChange(int position, int removed, int added) {
    Q_UNUSED(removed);
    if (countedWidth_ < 0) return;
    // The blocks from the change's first to its last now stand where the
    // blocks it replaced stood; the others are as they were.
    const QTextDocument* document = document_;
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
    QTextDocument* document = document_;
    if (!fontMeasured_ || document->defaultFont() != measuredFont_) {
        measureFont();
        countedWidth_ = -1;
    }
    const qint64 width = rowWidth();
    if (width != countedWidth_ || int(rows_.size()) != document->blockCount()) {
        countAll(width);
    } else if (changed_) {
        changed_ = false;
        firstRowsValid_ = false;
        for (int i = 0; i < int(rows_.size()); ++i) {
            if (rows_[std::size_t(i)] >= 0) continue;
            for (QTextBlock block = document->findBlockByNumber(i);
                 block.isValid() && rows_[std::size_t(i)] < 0; block = block.next(), ++i) {
                rows_[std::size_t(i)] = rowsOf(block, width, keptStarts(i, block.length()));
                total_ += rows_[std::size_t(i)];
            }
        }
    }
    // An empty last row (the text ends with a line break, or is empty) does
    // not count.
    return int(total_ - (document->lastBlock().length() <= 1 ? 1 : 0));
}

int EditorLines::firstRowOf(int block) {
    if (!firstRowsValid_) {
        firstRows_.resize(rows_.size() + 1);
        qint64 row = 0;
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            firstRows_[i] = row;
            row += std::max(rows_[i], 0);
        }
        firstRows_[rows_.size()] = row;
        firstRowsValid_ = true;
    }
    return int(firstRows_[std::size_t(std::clamp<qsizetype>(block, 0, qsizetype(rows_.size())))]);
}

int EditorLines::blockAtRow(int row) {
    firstRowOf(0);
    const auto after = std::upper_bound(firstRows_.begin(), firstRows_.end() - 1, qint64(row));
    return std::max(0, int(after - firstRows_.begin()) - 1);
}

void EditorLines::countAll(qint64 width) {
    QTextDocument* document = document_;
    countedWidth_ = width;
    changed_ = false;
    firstRowsValid_ = false;
    const int blocks = document->blockCount();
    rows_.assign(std::size_t(blocks), 0);
    total_ = 0;
    // The whole text at once costs less than each block's text. The blocks of
    // a plain text are its paragraphs, one separator between two.
    const QString all = document->toRawText();
    QStringView rest(all);
    for (int i = 0; i < blocks; ++i) {
        const qsizetype end = rest.indexOf(QChar::ParagraphSeparator);
        const QStringView line = end < 0 ? rest : rest.first(end);
        int count = measuredRows(line, width, keptStarts(i, line.size()));
        if (count < 0) count = laidOutRows(line.toString());
        rows_[std::size_t(i)] = count;
        total_ += count;
        rest = end < 0 ? QStringView() : rest.sliced(end + 1);
    }
}

int EditorLines::rowsOf(const QTextBlock& block, qint64 width, std::vector<int>* starts) {
    const QString text = block.text();
    const int count = measuredRows(text, width, starts);
    if (count >= 0) return count;
    if (starts != nullptr) starts->clear();
    return laidOutRows(text, starts);
}

std::vector<int>* EditorLines::keptStarts(int block, qsizetype length) {
    // The rows of a long line are kept as they are counted, for the view to
    // show them without measuring the line again.
    if (length < kLongLine) return nullptr;
    keptBlock_ = block;
    keptRevision_ = document_->revision();
    keptWidth_ = countedWidth_;
    keptStarts_.clear();
    return &keptStarts_;
}

// The one test of whether a line can be measured.
int EditorLines::measuredRows(QStringView text, qint64 width, std::vector<int>* starts) {
    if (width <= 0) return -1;
    int rows = -1;
    if (metrics_.usable && std::all_of(text.begin(), text.end(), isPrintableAscii)) {
        rows = asciiRows(text, width, starts);
    } else if (scriptsMeasured_) {
        rows = scriptRows_.rows(text, width, starts);
    }
    if (rows >= 0) ++measured_;
    return rows;
}

int EditorLines::laidOutRows(const QString& text, std::vector<int>* starts) {
    ++laidOut_;
    const qreal width = qreal(countedWidth_ > 0 ? countedWidth_ : rowWidth()) / 64;
    // A layout of this line alone, made and dropped here: the document's own
    // layout keeps nothing. A long line is laid out a stretch at a time, all
    // of its rows but the last, which may go on past the stretch and starts
    // the next one: a layout of a whole line would look for the end of a word
    // with no break opportunity anew for each of its rows.
    const int n = int(text.size());
    // Stretches of some rows each: a stretch costs the square of its length.
    const qreal perRow =
        width / std::max<qreal>(1, QFontMetricsF(document_->defaultFont()).averageCharWidth());
    const int stretch = n > kLongLine ? int(std::clamp<qreal>(16 * perRow, 64, 4096)) : n;
    int rows = 0;
    int from = 0;
    bool continuing = false;  // the row before goes on in this stretch
    do {
        const int length = std::min(n - from, stretch);
        const bool last = from + length >= n;
        QTextLayout layout(length == n ? text : text.mid(from, length), document_->defaultFont());
        layout.setTextOption(document_->defaultTextOption());
        layout.beginLayout();
        std::vector<int> found;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            found.push_back(line.textStart());
        }
        layout.endLayout();
        if (found.empty()) found.push_back(0);
        // A row wider than the stretch goes on in the next one.
        const std::size_t kept = last ? found.size() : std::max<std::size_t>(1, found.size() - 1);
        for (std::size_t i = continuing ? 1 : 0; i < kept; ++i) {
            if (starts != nullptr) starts->push_back(from + found[i]);
            ++rows;
        }
        if (last) break;
        continuing = found.size() == 1;
        from += continuing ? length : found[kept];
    } while (from < n);
    return std::max(rows, 1);
}

std::vector<int> EditorLines::rowStarts(const QTextBlock& block) {
    if (block.blockNumber() == keptBlock_ && document_->revision() == keptRevision_ &&
        rowWidth() == keptWidth_ && !keptStarts_.empty()) {
        return keptStarts_;
    }
    std::vector<int> starts;
    const QString text = block.text();
    if (measuredRows(text, rowWidth(), &starts) < 0) {
        starts.clear();
        laidOutRows(text, &starts);
    }
    if (starts.empty()) starts.push_back(0);
    return starts;
}

int EditorLines::asciiRows(QStringView text, qint64 width, std::vector<int>* starts) {
    const int n = int(text.size());
    if (starts != nullptr) {
        starts->clear();
        starts->push_back(0);
    }
    // An empty line takes a row, and so does a line narrower than a row with
    // room for its last glyph's overhang.
    if (n == 0 || n * metrics_.advance + metrics_.mostOverhang <= width) return 1;

    if (breakBefore_.size() < std::size_t(n) + 1) breakBefore_.resize(std::size_t(n) + 1);
    breaksOfLine_ = false;
    breaksFrom_ = -1;
    runStart_ = runEnd_ = -1;
    int rowCount = 1;
    for (int from = nextRow(text, 0, width); from < n; from = nextRow(text, from, width)) {
        if (starts != nullptr) starts->push_back(from);
        ++rowCount;
    }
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
            // The characters that fit whatever their overhang go on at once.
            const qint64 room = width - metrics_.mostOverhang - rowWidth - spaceWidth - a;
            int fit = room >= 0 ? int(room / a) : 0;
            for (++p; fit > 0 && p < n && s[p] != u' '; --fit) ++p;
        } else {
            if (p >= runEnd && p >= runStart_ && p < runEnd_) {
                // A row may start inside a run that the row before broke.
                runStart = runStart_;
                runEnd = runEnd_;
            } else if (p >= runEnd) {
                for (runStart = p; runStart > 0 && s[runStart - 1] != u' ';) --runStart;
                for (runEnd = p + 1; runEnd < n && s[runEnd] != u' ';) ++runEnd;
                runStart_ = runStart;
                runEnd_ = runEnd;
            }
            if (rowWidth + spaceWidth + (runEnd - p) * a + metrics_.mostOverhang <= width) {
                // The rest of the run fits whatever its last glyph: where it
                // may break changes nothing.
                p = runEnd;
            } else {
                findBreaks(text, runStart, runEnd);
                // A first word wider than the row is broken anywhere: where it
                // ends matters no more.
                const int widest = rowLength > 0 ? n : start + int(width / a) + 1;
                do {
                    ++p;
                } while (p < runEnd && !breakBefore_[std::size_t(p)] && p <= widest);
                if (rowLength == 0 && spaceWidth + (p - start) * a > width) return {p, false};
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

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
    if (countedWidth_ < 0) {
        keptBlock_ = -1;
        return;
    }
    // The blocks from the change's first to its last now stand where the
    // blocks it replaced stood; the others are as they were.
    const QTextDocument* document = document_;
    const int end = std::clamp(position + added, 0, document->characterCount() - 1);
    const int first = document->findBlock(std::min(position, end)).blockNumber();
    const int last = document->findBlock(end).blockNumber();
    const int replaced = (last - first + 1) - (document->blockCount() - int(rows_.size()));
    if (first < 0 || last < first || replaced < 0 || first + replaced > int(rows_.size())) {
        countedWidth_ = -1;
        keptBlock_ = -1;
        return;
    }
    if (keptBlock_ >= first + replaced) {
        keptBlock_ += (last - first + 1) - replaced;
    } else if (keptBlock_ >= first) {
        if (first == last && replaced == 1 && (keptAscii_ || keptScript_ || keptLaidOut_)) {
            noteKeptEdit(position - document->findBlockByNumber(first).position(), removed, added);
        } else {
            keptBlock_ = -1;
        }
    }
    const auto from = rows_.begin() + first;
    for (auto it = from; it != from + replaced; ++it) {
        if (*it > 0) total_ -= *it;
    }
    const auto at = rows_.erase(from, from + replaced);
    rows_.insert(at, std::size_t(last - first + 1), -1);
    changed_ = true;
    changedBlocks_ += last - first + 1;
}

void EditorLines::noteKeptEdit(int from, int removed, int added) {
    Edit& pending = pendingEdit_;
    if (pending.from < 0) {
        pending = {from, removed, added};
        return;
    }
    // Two edits before a count make one, from the first character either
    // changed to the last, in the text before both and after both.
    const int start = std::min(pending.from, from);
    const int end = std::max(pending.from + pending.added, from + removed);
    const int endBefore = end - (pending.added - pending.removed);
    const int endAfter = end + (added - removed);
    pending = {start, endBefore - start, endAfter - start};
}

int EditorLines::count() {
    QTextDocument* document = document_;
    if (!fontMeasured_ || document->defaultFont() != measuredFont_) {
        measureFont();
        countedWidth_ = -1;
    }
    const qint64 width = rowWidth();
    // When most blocks changed (a text pasted into a short one), all of them
    // are counted again: reading the whole text at once costs less than
    // reading each block's.
    if (width != countedWidth_ || int(rows_.size()) != document->blockCount() ||
        (changedBlocks_ > 1000 && 2 * changedBlocks_ > qint64(rows_.size()))) {
        countAll(width);
    } else if (changed_) {
        changed_ = false;
        changedBlocks_ = 0;
        firstRowsValid_ = false;
        for (int i = 0; i < int(rows_.size()); ++i) {
            if (rows_[std::size_t(i)] >= 0) continue;
            for (QTextBlock block = document->findBlockByNumber(i);
                 block.isValid() && rows_[std::size_t(i)] < 0; block = block.next(), ++i) {
                rows_[std::size_t(i)] = i == keptBlock_ && pendingEdit_.from >= 0
                                            ? remeasureKept(block, width)
                                            : rowsOf(block, width, keptStarts(i, block.length()));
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
    changedBlocks_ = 0;
    firstRowsValid_ = false;
    keptBlock_ = -1;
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
        std::vector<int>* kept = keptStarts(i, line.size());
        int count = measuredRows(line, width, kept);
        if (count < 0) count = laidOutRows(line, kept);
        rows_[std::size_t(i)] = count;
        total_ += count;
        rest = end < 0 ? QStringView() : rest.sliced(end + 1);
    }
}

int EditorLines::rowsOf(const QTextBlock& block, qint64 width, std::vector<int>* starts) {
    const QString text = block.text();
    const int count = measuredRows(text, width, starts);
    if (count >= 0) return count;
    return laidOutRows(text, starts);
}

std::vector<int>* EditorLines::keptStarts(int block, qsizetype length) {
    // The rows of a long line are kept as they are counted, for the view to
    // show them without measuring the line again. A kept line edited shorter
    // is kept no more.
    if (length < kLongLine) {
        if (block == keptBlock_) keptBlock_ = -1;
        return nullptr;
    }
    keptBlock_ = block;
    keptWidth_ = countedWidth_;
    keptStarts_.clear();
    keptAscii_ = false;
    keptScript_ = false;
    scriptRows_.dropKept();
    keptLaidOut_ = false;
    keptText_.clear();
    keptUnbroken_.clear();
    pendingEdit_ = {};
    return &keptStarts_;
}

int EditorLines::remeasureKept(const QTextBlock& block, qint64 width) {
    const Edit edit = pendingEdit_;
    pendingEdit_ = {};
    // The kept text takes the edit's characters, read one by one: the
    // block's whole text would be a copy of megabytes.
    const int length = block.length() - 1;
    const bool known = edit.from >= 0 && edit.from + edit.removed <= int(keptText_.size()) &&
                       int(keptText_.size()) + edit.added - edit.removed == length;
    bool ascii = known && keptAscii_;
    if (known && edit.added <= kLongLine) {
        QString added(edit.added, Qt::Uninitialized);
        for (int i = 0; i < edit.added; ++i) {
            added[i] = document_->characterAt(block.position() + edit.from + i);
        }
        ascii = ascii && std::all_of(added.begin(), added.end(), isPrintableAscii);
        keptText_.replace(edit.from, edit.removed, added);
    } else if (known) {
        keptText_ = block.text();
        ascii = ascii && std::all_of(keptText_.begin() + edit.from,
                                     keptText_.begin() + edit.from + edit.added, isPrintableAscii);
    }
    if (known && keptScript_ && width > 0 && scriptsMeasured_) {
        const int rows = scriptRows_.keptRows(keptText_, edit.from, edit.removed, edit.added, width,
                                              &keptStarts_);
        if (rows >= 0) {
            ++measured_;
            return rows;
        }
    }
    if (ascii && width > 0 && metrics_.usable && keptUnbroken_.size() == keptStarts_.size()) {
        ++measured_;
        return remeasureAscii(edit, width);
    }
    if (known && keptLaidOut_ && length >= kLongLine && stillLaidOut(edit)) {
        ++laidOut_;
        return remeasureLaidOut(edit);
    }
    return rowsOf(block, width, keptStarts(block.blockNumber(), block.length()));
}

// Whether the kept line, laid out before the edit, must be laid out after it:
// every line must in this font, or it still has a character that cannot be
// measured, the one it had when away from the edit (half an emoji next to an
// edit may have become a whole one), else one found away from it.
bool EditorLines::stillLaidOut(const Edit& edit) {
    if (!metrics_.usable) return true;
    const int at = keptUnmeasurable_;
    if (at < 0) return false;
    if (edit.from + edit.removed < at) {
        keptUnmeasurable_ += edit.added - edit.removed;
        return true;
    }
    if (edit.from > at + 1) return true;
    const QStringView text(keptText_);
    keptUnmeasurable_ = unmeasurableIn(text.first(std::max(0, edit.from - 1)));
    if (keptUnmeasurable_ < 0) {
        int after = std::min(int(text.size()), edit.from + edit.added + 1);
        if (after > 0 && after < text.size() && text[after].isLowSurrogate() &&
            text[after - 1].isHighSurrogate()) {
            ++after;
        }
        const int found = unmeasurableIn(text.sliced(after));
        if (found >= 0) keptUnmeasurable_ = after + found;
    }
    return keptUnmeasurable_ >= 0;
}

// Where the first character of `text` that cannot be measured is, or -1.
int EditorLines::unmeasurableIn(QStringView text) {
    const int n = int(text.size());
    for (int i = 0; i < n; ++i) {
        char32_t code = text[i].unicode();
        if (code >= 0x20 && code <= 0x7E) continue;
        const int at = i;
        if (QChar::isHighSurrogate(code) && i + 1 < n && text[i + 1].isLowSurrogate()) {
            code = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        if (!ScriptRows::measurable(code)) return at;
    }
    return -1;
}

// The rows of the kept line that must be laid out, after an edit. The line is
// laid out a stretch at a time, each stretch from where the one before chose;
// so the stretches that ended before the edit stay as they were, and so do
// their rows. The layout goes on from the first that reached the edit, until
// a stretch past the edit starts where one started before, moved by the edit:
// from there on, the same text is laid out the same way.
int EditorLines::remeasureLaidOut(const Edit& edit) {
    const QStringView text(keptText_);
    const std::vector<int> old = std::move(keptStarts_);
    const std::vector<Stretch> oldStretches = std::move(keptStretches_);
    keptStarts_.clear();
    keptStretches_.clear();
    if (old.empty() || oldStretches.empty()) {
        laidOutRows(text, &keptStarts_);
        return int(keptStarts_.size());
    }
    std::size_t first = 0;
    while (first + 1 < oldStretches.size() && oldStretches[first].end < edit.from) ++first;
    const Stretch restart = oldStretches[first];
    keptStretches_.assign(oldStretches.begin(), oldStretches.begin() + std::ptrdiff_t(first));
    keptStarts_.assign(old.begin(), std::lower_bound(old.begin(), old.end(), restart.start));
    const int delta = edit.added - edit.removed;
    std::size_t m = first;
    auto begin = [&](const Stretch& stretch) {
        if (stretch.start < edit.from + edit.added) return true;
        const int was = stretch.start - delta;
        while (m < oldStretches.size() && oldStretches[m].start < was) ++m;
        if (m == oldStretches.size() || oldStretches[m].start != was ||
            oldStretches[m].continuing != stretch.continuing) {
            return true;
        }
        for (auto row = std::lower_bound(old.begin(), old.end(), was); row != old.end(); ++row) {
            keptStarts_.push_back(*row + delta);
        }
        for (; m < oldStretches.size(); ++m) {
            const Stretch& s = oldStretches[m];
            keptStretches_.push_back({s.start + delta, s.end + delta, s.continuing});
        }
        return false;
    };
    layOut(
        text, restart, begin, [&](int start) { keptStarts_.push_back(start); }, &keptStretches_);
    return int(keptStarts_.size());
}

// The rows of the kept line of printable ASCII after an edit. A row's end
// depends on the text from its start to at most a row's width past its end,
// and on the break opportunities there; so the rows ending well before the
// edit, where the breaks cannot have changed, stay. Past
// the edit, once a character that ends every context of the breaking rules
// has gone by, a row that starts where a row started before, moved by the
// edit, goes on as before. In between, a row inside a stretch where the rows
// before were words running on unbroken is broken anywhere at once.
int EditorLines::remeasureAscii(const Edit& edit, qint64 width) {
    const QStringView text(keptText_);
    const int n = int(text.size());
    const std::vector<int> old = std::move(keptStarts_);
    const std::vector<char> oldUnbroken = std::move(keptUnbroken_);
    keptStarts_.clear();
    keptUnbroken_.clear();
    const qint64 a = metrics_.advance;
    if (n == 0 || n * a + metrics_.mostOverhang <= width || old.empty()) {
        return asciiRows(text, width, &keptStarts_, &keptUnbroken_);
    }
    startLine(n);
    const int rowChars = int(width / a);
    // The break opportunities up to a character that ends every context stay
    // as they were when it comes before the edit (inside a number, a break
    // depends on how the number ends, however far on). The rows before the
    // last row that starts a row's width before it stay too.
    int stable = edit.from - 1;
    while (stable >= 0 && !asciiEndsContext(text[stable])) --stable;
    const auto stays = std::upper_bound(old.begin(), old.end(), stable - rowChars - 3);
    const std::size_t restart = stays == old.begin() ? 0 : std::size_t(stays - old.begin()) - 1;
    keptStarts_.assign(old.begin(), old.begin() + std::ptrdiff_t(restart));
    keptUnbroken_.assign(oldUnbroken.begin(), oldUnbroken.begin() + std::ptrdiff_t(restart));
    const int delta = edit.added - edit.removed;
    int settled = edit.from + edit.added;
    while (settled < n && !asciiEndsContext(text[settled])) ++settled;
    std::size_t o = restart;  // the first old row not before the one compared
    int from = old[restart];
    for (;;) {
        if (from >= settled) {
            const int was = from - delta;
            while (o < old.size() && old[std::size_t(o)] < was) ++o;
            if (o < old.size() && old[o] == was) {
                for (; o < old.size(); ++o) {
                    keptStarts_.push_back(old[o] + delta);
                    keptUnbroken_.push_back(oldUnbroken[o]);
                }
                break;
            }
            if (o > 0 && o < old.size() && oldUnbroken[o - 1] && oldUnbroken[o]) {
                // The two rows around were words running on with no space or
                // break opportunity for a row's width past their starts: so
                // is this one.
                keptStarts_.push_back(from);
                keptUnbroken_.push_back(1);
                from = layOutRow(text, from, width, true, true).next;
                if (from >= n) break;
                continue;
            }
        }
        bool unbroken = false;
        keptStarts_.push_back(from);
        from = nextRow(text, from, width, &unbroken);
        keptUnbroken_.push_back(unbroken);
        if (from >= n) break;
    }
    return int(keptStarts_.size());
}

// The one test of whether a line can be measured.
int EditorLines::measuredRows(QStringView text, qint64 width, std::vector<int>* starts) {
    if (width <= 0) return -1;
    int rows = -1;
    const bool kept = starts != nullptr && starts == &keptStarts_;
    if (metrics_.usable && std::all_of(text.begin(), text.end(), isPrintableAscii)) {
        rows = asciiRows(text, width, starts, kept ? &keptUnbroken_ : nullptr);
        if (kept) {
            keptAscii_ = true;
            keptText_ = text.toString();
        }
    } else if (scriptsMeasured_) {
        rows = scriptRows_.rows(text, width, starts, kept);
        if (kept && rows >= 0) {
            keptScript_ = true;
            keptText_ = text.toString();
        }
    }
    if (rows >= 0) ++measured_;
    return rows;
}

int EditorLines::laidOutRows(QStringView text, std::vector<int>* starts) {
    ++laidOut_;
    if (starts != nullptr) starts->clear();
    int rows = 0;
    const bool kept = starts == &keptStarts_;
    if (kept) keptStretches_.clear();
    layOut(
        text, Stretch(), [](const Stretch&) { return true; },
        [&](int start) {
            if (starts != nullptr) starts->push_back(start);
            ++rows;
        },
        kept ? &keptStretches_ : nullptr);
    if (kept) keepLaidOut(text);
    return std::max(rows, 1);
}

// A layout of the line alone, made and dropped here: the document's own
// layout keeps nothing. A long line is laid out a stretch at a time, all of
// its rows but the last, which may go on past the stretch and starts the next
// one: a layout of a whole line would look for the end of a word with no break
// opportunity anew for each of its rows. From the stretch `first`, each
// stretch is given to `begin` before it is laid out, and the layout stops
// when it returns false; each row's start goes to `take`, each stretch laid
// out to `stretches`.
template <typename Begin, typename Take>
void EditorLines::layOut(QStringView text, Stretch first, Begin begin, Take take,
                         std::vector<Stretch>* stretches) {
    int from = first.start;
    const qreal width = qreal(countedWidth_ > 0 ? countedWidth_ : rowWidth()) / 64;
    const int n = int(text.size());
    // Stretches of some rows each: a stretch costs the square of its length.
    const qreal perRow =
        width / std::max<qreal>(1, QFontMetricsF(document_->defaultFont()).averageCharWidth());
    const int stretch = n > kLongLine ? int(std::clamp<qreal>(16 * perRow, 64, 4096)) : n;
    bool continuing = first.continuing;  // the row before goes on in this stretch
    std::vector<int> found;
    do {
        if (!begin(Stretch{from, from, continuing})) return;
        int length = std::min(n - from, stretch);
        bool last = false;
        for (;;) {
            last = from + length >= n;
            QTextLayout layout(text.sliced(from, length).toString(), document_->defaultFont());
            layout.setTextOption(document_->defaultTextOption());
            layout.beginLayout();
            found.clear();
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                line.setLineWidth(width);
                found.push_back(line.textStart());
            }
            layout.endLayout();
            if (found.empty()) found.push_back(0);
            if (last || found.size() != 2) break;
            // Too few rows to keep any: a longer stretch.
            length = std::min(n - from, 2 * length);
        }
        // A row wider than the stretch goes on in the next one. Else the last
        // row may go on past the stretch, and where the row before it ends
        // depends on how long the word after it is, which the stretch may
        // cut short: the next stretch starts at the row before the last, or
        // before it at a row whose breaks the text before it cannot change,
        // when the stretch has one. So the rows are those of the text from
        // such a row on, wherever the layout started.
        std::size_t kept = last ? found.size() : std::max<std::size_t>(1, found.size() - 2);
        if (!last && found.size() > 2) kept = nextStretch(text, from, found, kept);
        for (std::size_t i = continuing ? 1 : 0; i < kept; ++i) take(from + found[i]);
        if (stretches != nullptr) stretches->push_back({from, from + length, continuing});
        if (last) break;
        continuing = found.size() == 1;
        from += continuing ? length : found[kept];
    } while (from < n);
}

// Which of the rows found in a stretch from `from`, at most the `kept`th, the
// next stretch starts at: one whose breaks the text before it cannot change,
// else the `kept`th. Among such rows in the stretch's second half, the one the
// text around its start picks, so that after an edit moved the rows of a
// stretch, its next starts where it did before, moved, as soon as can be.
std::size_t EditorLines::nextStretch(QStringView text, int from, const std::vector<int>& found,
                                     std::size_t kept) {
    std::size_t chosen = 0;
    std::uint32_t least = 0;
    for (std::size_t next = kept; next >= 1; --next) {
        const int at = from + found[next];
        if (!startsClean(text, at)) continue;
        if (next < kept / 2) {
            if (chosen == 0) chosen = next;
            break;
        }
        std::uint32_t hash = 2166136261u;
        for (const QChar c : text.sliced(at, std::min<qsizetype>(8, text.size() - at))) {
            hash = (hash ^ c.unicode()) * 16777619u;
        }
        if (chosen == 0 || hash < least) {
            chosen = next;
            least = hash;
        }
    }
    return chosen == 0 ? kept : chosen;
}

// Whether the breaks from `at` on are the same in a layout that starts there
// as in one of the whole line: it starts the line, or a letter that comes
// after a letter and the spaces after it, which end every context of the
// breaking rules (numbers, brackets and quotes before spaces). A layout that
// starts with a number breaks it where the line would not.
bool EditorLines::startsClean(QStringView text, int at) {
    if (at == 0) return true;
    if (at >= text.size() || !text[at].isLetter()) return false;
    int before = at - 1;
    while (before >= 0 && text[before] == u' ') --before;
    return before >= 0 && text[before].isLetter();
}

void EditorLines::keepLaidOut(QStringView text) {
    keptText_ = text.toString();
    keptUnmeasurable_ = unmeasurableIn(text);
    keptLaidOut_ = !metrics_.usable || keptUnmeasurable_ >= 0;
}

std::vector<int> EditorLines::rowStarts(const QTextBlock& block) {
    if (block.blockNumber() == keptBlock_ && pendingEdit_.from >= 0) count();
    if (block.blockNumber() == keptBlock_ && rowWidth() == keptWidth_ && !keptStarts_.empty()) {
        return keptStarts_;
    }
    std::vector<int> starts;
    const QString text = block.text();
    if (measuredRows(text, rowWidth(), &starts) < 0) laidOutRows(text, &starts);
    if (starts.empty()) starts.push_back(0);
    return starts;
}

void EditorLines::startLine(int length) {
    if (breakBefore_.size() < std::size_t(length) + 1) breakBefore_.resize(std::size_t(length) + 1);
    breaksFrom_ = breaksTo_ = 0;
    runFrom_ = runTo_ = 0;
    runClosed_ = false;
}

int EditorLines::asciiRows(QStringView text, qint64 width, std::vector<int>* starts,
                           std::vector<char>* unbroken) {
    const int n = int(text.size());
    if (starts != nullptr) {
        starts->clear();
        starts->push_back(0);
    }
    if (unbroken != nullptr) unbroken->clear();
    // An empty line takes a row, and so does a line narrower than a row with
    // room for its last glyph's overhang.
    if (n == 0 || n * metrics_.advance + metrics_.mostOverhang <= width) {
        if (unbroken != nullptr) unbroken->push_back(0);
        return 1;
    }

    startLine(n);
    int rowCount = 1;
    bool first = false;
    for (int from = nextRow(text, 0, width, &first); from < n;) {
        if (unbroken != nullptr) unbroken->push_back(first);
        if (starts != nullptr) starts->push_back(from);
        ++rowCount;
        from = nextRow(text, from, width, &first);
    }
    if (unbroken != nullptr) unbroken->push_back(first);
    return rowCount;
}

// Marks where the line may break from `from` + 1 to `to`, inside a spaceless
// run. Between two characters of a run the rules of the pair decide, unless
// both may belong to a number: a number's characters are not broken apart,
// and spaces do not end one, so there the rules run over the stretch around,
// from a character before it that ends every context to one after it.
void EditorLines::findBreaks(QStringView text, int from, int to) {
    if (from + 1 >= breaksFrom_ && to <= breaksTo_) return;
    const QChar* s = text.data();
    for (int p = from + 1; p < to; ++p) {
        const bool direct = asciiDirectBreak(s[p - 1], s[p]);
        if (direct && asciiMayBeInANumber(s[p - 1]) && asciiMayBeInANumber(s[p])) {
            const int n = int(text.size());
            int start = from;
            while (start > 0 && !asciiEndsContext(s[start])) --start;
            int end = to;
            while (end < n && !asciiEndsContext(s[end])) ++end;
            end = std::min(end + 1, n);
            asciiLineBreaks(text.sliced(start, end - start), stretchBreaks_);
            std::copy(stretchBreaks_.begin() + 1, stretchBreaks_.begin() + (end - start),
                      breakBefore_.begin() + start + 1);
            breaksFrom_ = start + 1;
            breaksTo_ = end;
            return;
        }
        breakBefore_[std::size_t(p)] = direct;
    }
    breaksFrom_ = from + 1;
    breaksTo_ = to;
}

int EditorLines::runEndOf(QStringView text, int p, int limit) {
    const int n = int(text.size());
    if (p < runFrom_ || p >= runTo_) {
        runFrom_ = p;
        runTo_ = p + 1;
        runClosed_ = false;
    }
    if (runClosed_ || runTo_ >= limit) return runClosed_ ? runTo_ : limit;
    const QChar* s = text.data();
    int q = runTo_;
    while (q < limit && q < n && s[q] != u' ') ++q;
    runTo_ = q;
    runClosed_ = q >= n || s[q] == u' ';
    return runClosed_ ? q : limit;
}

int EditorLines::nextRow(QStringView text, int from, qint64 width, bool* unbroken) {
    const Row row = layOutRow(text, from, width, false);
    if (unbroken != nullptr) *unbroken = unbrokenRow_;
    return row.fits ? row.next : layOutRow(text, from, width, true).next;
}

// Where the row starting at `from` ends, as the text layout breaks a line of
// one font, one item, no tabs: words (runs up to a space or a break
// opportunity) go onto the row while they fit, with the overhang of their last
// glyph; the spaces after a row's last word hang past its end. With
// `anywhere`, a word breaks after any character. The row does not fit when
// its first word is wider than the row.
EditorLines::Row EditorLines::layOutRow(QStringView text, int from, qint64 width, bool anywhere,
                                        bool noSpaces) {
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
    if (!anywhere) unbrokenRow_ = false;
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
            if (noSpaces) {
                p = std::min(n, p + 1 + fit);
            } else {
                for (++p; fit > 0 && p < n && s[p] != u' '; --fit) ++p;
            }
        } else {
            // A word wider than the room left is looked at no further than
            // that: it goes on the next row, or is broken anywhere on a row
            // of its own, wherever it ends.
            const int widest = rowLength > 0 ? start + int((width - rowWidth - spaceWidth) / a) + 1
                                             : start + int(width / a) + 1;
            const int runEnd = runEndOf(text, p, widest + 2);
            if (rowWidth + spaceWidth + (runEnd - p) * a + metrics_.mostOverhang <= width) {
                // The rest of the run fits whatever its last glyph: where it
                // may break changes nothing.
                p = runEnd;
            } else {
                findBreaks(text, p, std::min(runEnd, widest + 1));
                do {
                    ++p;
                } while (p < runEnd && !breakBefore_[std::size_t(p)] && p <= widest);
                if (rowLength == 0 && spaceWidth + (p - start) * a > width) {
                    unbrokenRow_ = spaceWidth == 0 && p == widest + 1;
                    return {p, false};
                }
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

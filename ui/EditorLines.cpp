#include "EditorLines.h"

#include <QFontMetricsF>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace quibbet {

namespace {

// The text layout splits a line into items of at most this many characters,
// and breaks differently where a run of spaces straddles two of them: longer
// lines are laid out.
constexpr int kLongestMeasuredLine = 4000;

// The text layout works in 1/64 pixels.
qint64 toFixed(qreal pixels) { return qint64(std::llround(pixels * 64)); }

bool isPrintableAscii(QChar c) { return c.unicode() >= 0x20 && c.unicode() <= 0x7E; }

// The line-breaking classes of printable ASCII, and the pair table of the
// line-breaking rules for them: whether a break may come between a character
// of one class and the next of another, directly (D), only after spaces (I),
// or never (P); "-" and "|" allow a break after them (D as well here, no
// Hebrew letter standing before them in ASCII).
enum Class : std::uint8_t { OP, CL, CP, QU, EX, SY, IS, PR, PO, NU, AL, HY, BA, SP };

constexpr char kClasses[] =
    // space to "/", "0" to "?", "@" to "O", "P" to "_", "`" to "o", "p" to "~"
    "\x0D\x04\x03\x0A\x07\x08\x0A\x03\x00\x02\x0A\x07\x06\x0B\x06\x05"
    "\x09\x09\x09\x09\x09\x09\x09\x09\x09\x09\x06\x06\x0A\x0A\x0A\x04"
    "\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A"
    "\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x00\x07\x02\x0A\x0A"
    "\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A"
    "\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x00\x0C\x01\x0A";

Class classOf(QChar c) { return Class(kClasses[c.unicode() - 0x20]); }

constexpr const char* kPairs[] = {
    //          OP CL CP QU EX SY IS PR PO NU AL HY BA
    /* OP */ "PPPPPPPPPPPPP",
    /* CL */ "DPPIPPPDDDDII",
    /* CP */ "DPPIPPPDDIIII",
    /* QU */ "PPPIPPPIIIIII",
    /* EX */ "DPPIPPPDDDDII",
    /* SY */ "DPPIPPPDDDDII",
    /* IS */ "DPPIPPPDDDIII",
    /* PR */ "DPPIPPPDDIIII",
    /* PO */ "DPPIPPPDDIIII",
    /* NU */ "IPPIPPPIIIIII",
    /* AL */ "IPPIPPPIIIIII",
    /* HY */ "DPPIPPPDDIDII",
    /* BA */ "DPPIPPPDDDDII",
};

// The classes the rule for numbers, (PR|PO)? (OP|HY)? NU (NU|SY|IS)* (CL|CP)?
// (PR|PO)?, tells apart; "<", "=", ">" and "~", being mathematical symbols,
// count as SY there.
enum NumberClass : std::uint8_t { XX, PRPO, OPHY, NUM, SYIS, CLCP };
enum NumberAction : std::uint8_t { None, Start, Continue, End };

NumberClass numberClassOf(QChar c) {
    switch (classOf(c)) {
        case PR:
        case PO:
            return PRPO;
        case OP:
        case HY:
            return OPHY;
        case NU:
            return NUM;
        case SY:
        case IS:
            return SYIS;
        case CL:
        case CP:
            return CLCP;
        default:
            return c == u'<' || c == u'=' || c == u'>' || c == u'~' ? SYIS : XX;
    }
}

constexpr NumberAction kNumberActions[6][6] = {
    // XX, PRPO, OPHY, NUM, SYIS, CLCP
    {None, Start, Start, Start, None, None},        // XX
    {None, Start, Continue, Continue, None, None},  // PRPO
    {None, Start, Start, Continue, None, None},     // OPHY
    {End, End, End, Continue, Continue, Continue},  // NUM
    {End, End, End, Continue, Continue, Continue},  // SYIS
    {End, Continue, End, End, End, End},            // CLCP
};

bool directBreak(QChar before, QChar after) {
    return kPairs[classOf(before)][classOf(after)] == 'D';
}

bool mayBeInANumber(QChar c) { return numberClassOf(c) != XX; }

}  // namespace

void asciiLineBreaks(QStringView line, std::vector<char>& breakBefore) {
    const int n = int(line.size());
    breakBefore.assign(std::size_t(n) + 1, 0);
    if (n == 0) return;
    // A number's characters are not broken apart; spaces do not end one.
    int numberStart = 0;
    NumberClass numberLast = XX;
    // The class of the last character that is not a space; leading spaces
    // count as a letter before what follows them.
    Class last = classOf(line[0]) == SP ? AL : classOf(line[0]);
    bool afterSpace = line[0] == u' ';
    // Written to avoid branches the processor cannot foresee: character art
    // mixes the classes at random.
    static const auto rules = [] {
        std::array<std::array<std::array<char, 2>, 13>, 13> table{};
        for (int x = 0; x < 13; ++x) {
            for (int y = 0; y < 13; ++y) {
                table[x][y] = {kPairs[x][y] == 'D', kPairs[x][y] != 'P'};
            }
        }
        return table;
    }();
    static const auto numberClasses = [] {
        std::array<NumberClass, 95> table{};
        for (char16_t c = 0x20; c <= 0x7E; ++c) table[c - 0x20] = numberClassOf(QChar(c));
        return table;
    }();
    const QChar* s = line.data();
    char* out = breakBefore.data();
    for (int i = 1; i < n; ++i) {
        const int c = s[i].unicode() - 0x20;
        const Class next = Class(kClasses[c]);
        if (next == SP) {
            afterSpace = true;
            continue;
        }
        const NumberClass number = numberClasses[std::size_t(c)];
        const NumberAction action = kNumberActions[numberLast][number];
        if (Q_UNLIKELY(action == End)) std::fill(out + numberStart + 1, out + i, 0);
        numberStart = action == Start ? i : numberStart;
        numberLast = action == Start || action == Continue ? number : XX;
        out[i] = rules[last][next][afterSpace];
        last = next;
        afterSpace = false;
    }
    if (kNumberActions[numberLast][XX] == End) {
        std::fill(breakBefore.begin() + numberStart + 1, breakBefore.begin() + n, 0);
    }
}

namespace {

// Whether the rules above are those of this Qt's line breaking: every pair of
// characters, and numbers with their signs and brackets, are broken alike.
bool breaksAsQtDoes() {
    QString probe = QStringLiteral("$(1,000.50)% -12 1/2 a-b (x) [3]+ 4 , 5 x$-6 <7> ~8 \"9\" ");
    for (char16_t x = 0x21; x <= 0x7E; ++x) {
        for (char16_t y = 0x21; y <= 0x7E; ++y) {
            probe += QChar(x);
            probe += QChar(y);
            probe += u' ';
        }
    }
    std::vector<char> ours;
    asciiLineBreaks(probe, ours);
    ours.back() = 0;
    std::vector<char> qts(ours.size(), 0);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, probe);
    for (qsizetype p = finder.toNextBoundary(); p >= 0 && p < probe.size();
         p = finder.toNextBoundary()) {
        qts[std::size_t(p)] = 1;
    }
    return ours == qts;
}

}  // namespace

TEditorLines::TEditorLines(QPlainTextEdit* editor) : QObject(editor), editor_(editor) {
    connect(editor_->document(), &QTextDocument::contentsChange, this, &TEditorLines::noteChange);
}

QPlainTextDocumentLayout* TEditorLines::layout() const {
    return qobject_cast<QPlainTextDocumentLayout*>(editor_->document()->documentLayout());
}

void TEditorLines::measureFont() {
    const QTextDocument* document = editor_->document();
    measuredFont_ = document->defaultFont();
    fontMeasured_ = true;
    metrics_ = AsciiMetrics();
    // The breaking below is that of left-aligned text wrapped at word
    // boundaries, or anywhere in a word too long for a row.
    const QTextOption option = document->defaultTextOption();
    if (option.wrapMode() != QTextOption::WrapAtWordBoundaryOrAnywhere || option.flags() != 0 ||
        option.alignment() != Qt::AlignLeft) {
        return;
    }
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
    static const bool sameBreaks = breaksAsQtDoes();
    metrics_.usable = metrics_.advance > 0 && sameBreaks;
}

qint64 TEditorLines::rowWidth() {
    // The editor lays its text out in rows of the width its first block got.
    const QTextBlock first = editor_->document()->firstBlock();
    layout()->ensureBlockLayout(first);
    const QTextLayout* blockLayout = first.layout();
    if (blockLayout == nullptr || blockLayout->lineCount() == 0) return 0;
    return toFixed(blockLayout->lineAt(0).width());
}

void TEditorLines::noteChange(int position, int removed, int added) {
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

int TEditorLines::count() {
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

void TEditorLines::countAll(qint64 width) {
    QTextDocument* document = editor_->document();
    countedWidth_ = width;
    changed_ = false;
    const int blocks = document->blockCount();
    rows_.assign(std::size_t(blocks), 0);
    total_ = 0;
    // The whole text at once costs less than each block's text, and the
    // blocks are its paragraphs: one pass finds each and whether it is ASCII.
    const QString all = document->toRawText();
    const QChar* s = all.constData();
    const qsizetype size = all.size();
    const bool measurable = metrics_.usable && width > 0;
    qsizetype start = 0;
    int paragraphs = 0;
    while (paragraphs < blocks) {
        qsizetype end = start;
        bool ascii = true;
        for (; end < size && s[end] != QChar::ParagraphSeparator; ++end) {
            ascii &= isPrintableAscii(s[end]);
        }
        int count = -1;
        if (measurable && ascii && end - start <= kLongestMeasuredLine) {
            ++measured_;
            count = asciiRows(QStringView(s + start, end - start), width);
        } else {
            count = laidOutRows(document->findBlockByNumber(paragraphs));
        }
        rows_[std::size_t(paragraphs++)] = count;
        total_ += count;
        start = end + 1;
        if (end >= size) break;
    }
    if (paragraphs == blocks && start == size + 1) return;
    total_ = 0;
    int i = 0;
    for (QTextBlock block = document->firstBlock(); block.isValid() && i < blocks;
         block = block.next(), ++i) {
        rows_[std::size_t(i)] = rowsOf(block, width);
        total_ += rows_[std::size_t(i)];
    }
}

int TEditorLines::rowsOf(const QTextBlock& block, qint64 width) {
    const int count = measuredRows(block.text(), width);
    return count >= 0 ? count : laidOutRows(block);
}

int TEditorLines::measuredRows(QStringView text, qint64 width) {
    if (!metrics_.usable || width <= 0 || text.size() > kLongestMeasuredLine ||
        !std::all_of(text.begin(), text.end(), isPrintableAscii)) {
        return -1;
    }
    ++measured_;
    return asciiRows(text, width);
}

int TEditorLines::laidOutRows(const QTextBlock& block) {
    ++laidOut_;
    layout()->ensureBlockLayout(block);
    return block.layout()->lineCount();
}

int TEditorLines::asciiRows(QStringView text, qint64 width) {
    const int n = int(text.size());
    // An empty line takes a row, and so does a line narrower than a row with
    // room for its last glyph's overhang.
    if (n == 0 || n * metrics_.advance + metrics_.mostOverhang <= width) return 1;

    if (breakBefore_.size() < std::size_t(n) + 1) breakBefore_.resize(std::size_t(n) + 1);
    breaksOfLine_ = false;
    breaksFrom_ = -1;
    int rowCount = 0;
    for (int from = 0; from < n; from = nextRow(text, from, width, false)) ++rowCount;
    return rowCount;
}

// Marks where the spaceless run from `from` to `to` may break. Between two
// characters of a run the rules of the pair decide, unless both may belong to
// a number: a number's characters are not broken apart, and spaces do not end
// one, so there the whole line decides.
void TEditorLines::findBreaks(QStringView text, int from, int to) {
    if (breaksOfLine_ || from == breaksFrom_) return;
    breaksFrom_ = from;
    const QChar* s = text.data();
    for (int p = from + 1; p < to; ++p) {
        const bool direct = directBreak(s[p - 1], s[p]);
        if (direct && mayBeInANumber(s[p - 1]) && mayBeInANumber(s[p])) {
            asciiLineBreaks(text, breakBefore_);
            breaksOfLine_ = true;
            return;
        }
        breakBefore_[std::size_t(p)] = direct;
    }
}

// Where the row starting at `from` ends, as the text layout breaks a line of
// one font, one item, no tabs: words (runs up to a space or a break
// opportunity) go onto the row while they fit, with the overhang of their last
// glyph; the spaces after a row's last word hang past its end. A row whose
// first word does not fit is broken again anywhere, a character at a time.
int TEditorLines::nextRow(QStringView text, int from, qint64 width, bool anywhere) {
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
    int p = from;
    int runStart = from;  // the spaceless run p is in
    int runEnd = from;
    while (p < n) {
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
                goto rowEnds;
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
            goto rowEnds;
        }
        rowWidth = wanted - std::max<qint64>(overhang, 0);
        rowLength += p - start + spaceLength;
        spaceWidth = 0;
        spaceLength = 0;
    }
    // At the end of the line, its last spaces join the row when they fit.
    if (rowLength == 0 || rowWidth + spaceWidth + std::max<qint64>(overhang, 0) <= width) {
        rowWidth += spaceWidth;
    }
    if (overhang < 0 && !endsInSpace && p > 0) overhang = overhangOf(s[p - 1]);
rowEnds:
    if (!anywhere && rowWidth + std::max<qint64>(overhang, 0) > width) {
        return nextRow(text, from, width, true);
    }
    return next;
}

}  // namespace quibbet

#include "ScriptRows.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace quibbet {

namespace {

// The text layout works in 1/64 pixels.
std::int64_t toFixed(qreal pixels) { return std::int64_t(std::llround(pixels * 64)); }

bool measurableScript(int script) {
    switch (script) {
        case QChar::Script_Common:
        case QChar::Script_Latin:
        case QChar::Script_Greek:
        case QChar::Script_Cyrillic:
        case QChar::Script_Han:
        case QChar::Script_Hangul:
        case QChar::Script_Hiragana:
        case QChar::Script_Katakana:
        case QChar::Script_Bopomofo:
            return true;
        default:
            return false;
    }
}

// A character of each script, for measuring a character of no script of its
// own (punctuation, symbols, emoji) as it is drawn among that script: the
// font that draws it depends on the script around it.
char32_t anchorOf(int script) {
    switch (script) {
        case QChar::Script_Greek:
            return U'\u03B1';
        case QChar::Script_Cyrillic:
            return U'\u0430';
        case QChar::Script_Han:
            return U'\u4E00';
        case QChar::Script_Hangul:
            return U'\uAC00';
        case QChar::Script_Hiragana:
            return U'\u3042';
        case QChar::Script_Katakana:
            return U'\u30A2';
        case QChar::Script_Bopomofo:
            return U'\u3105';
        default:
            return 0;
    }
}

// Latin text is drawn with the fonts of text of no script.
int fontScript(int script) { return script <= QChar::Script_Latin ? QChar::Script_Common : script; }

}  // namespace

bool ScriptRows::measurable(char32_t c) {
    if (c == u'\t' || (c >= 0x20 && c <= 0x7E)) return true;
    if (c < 0xA0) return false;
    // Conjoining jamo build syllables, regional indicators flags, and emoji
    // modifiers change the emoji before them; the object replacement character
    // stands for an object.
    // CJK punctuation, the prolonged sound mark and the full-width forms are
    // kerned against their neighbours in the CJK fonts.
    if ((c >= 0x3000 && c <= 0x303F) || c == 0x30FB || c == 0x30FC ||
        (c >= 0xFF00 && c <= 0xFFEF)) {
        return false;
    }
    if ((c >= 0x1100 && c <= 0x11FF) || (c >= 0xA960 && c <= 0xA97F) ||
        (c >= 0xD7B0 && c <= 0xD7FF) || (c >= 0x1F1E6 && c <= 0x1F1FF) ||
        (c >= 0x1F3FB && c <= 0x1F3FF) || c == 0xFFFC) {
        return false;
    }
    switch (QChar::category(c)) {
        case QChar::Letter_Uppercase:
        case QChar::Letter_Lowercase:
        case QChar::Letter_Titlecase:
        case QChar::Letter_Modifier:
        case QChar::Letter_Other:
        case QChar::Number_DecimalDigit:
        case QChar::Number_Letter:
        case QChar::Number_Other:
        case QChar::Punctuation_Connector:
        case QChar::Punctuation_Dash:
        case QChar::Punctuation_Open:
        case QChar::Punctuation_Close:
        case QChar::Punctuation_InitialQuote:
        case QChar::Punctuation_FinalQuote:
        case QChar::Punctuation_Other:
        case QChar::Symbol_Math:
        case QChar::Symbol_Currency:
        case QChar::Symbol_Other:
            break;
        default:
            // Marks, other spaces, separators, control and format characters,
            // surrogates, private and unassigned code points.
            return false;
    }
    switch (QChar::direction(c)) {
        case QChar::DirL:
        case QChar::DirEN:
        case QChar::DirES:
        case QChar::DirET:
        case QChar::DirCS:
        case QChar::DirON:
            break;
        default:
            return false;
    }
    return measurableScript(QChar::script(c));
}

void ScriptRows::setFont(const QFont& font, qreal tabStopDistance) {
    font_ = font;
    dropKept();
    glyphTable_.clear();
    glyphs_.clear();
    recent_.fill({});
    tab_ = toFixed(tabStopDistance);
    if (tab_ <= 0) tab_ = 80 * 64;
    mostOverhang_ = std::max<std::int64_t>(0, -toFixed(QFontMetricsF(font).minRightBearing()));
}

ScriptRows::Glyph ScriptRows::measure(char32_t code, int script) const {
    // Laid out alone, or after a character of the script it is drawn among.
    QString text;
    const char32_t anchor = anchorOf(script);
    if (anchor != 0 && QChar::script(code) != script) text = QString::fromUcs4(&anchor, 1);
    const int anchorLength = int(text.size());
    text += QString::fromUcs4(&code, 1);
    QTextLayout layout(text, font_);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    Glyph glyph;
    if (!line.isValid()) return glyph;
    // One glyph for each character, and one the font has.
    qsizetype glyphs = 0;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        const QList<quint32> indexes = run.glyphIndexes();
        if (std::find(indexes.begin(), indexes.end(), 0u) != indexes.end()) return glyph;
        glyphs += indexes.size();
    }
    if (glyphs != (anchorLength > 0 ? 2 : 1)) return glyph;
    const std::int64_t before = toFixed(line.cursorToX(anchorLength));
    const std::int64_t after = toFixed(line.cursorToX(int(text.size())));
    glyph.advance = std::int32_t(after - before);
    glyph.overhang =
        std::int32_t(std::max<std::int64_t>(0, toFixed(line.naturalTextWidth()) - after));
    glyph.usable = glyph.advance >= 0;
    return glyph;
}

const ScriptRows::Glyph& ScriptRows::glyphOf(char32_t code, int script) {
    const std::uint64_t key = std::uint64_t(fontScript(script)) << 32 | code;
    Recent& recent = recent_[(code ^ std::uint32_t(script) << 7) % recent_.size()];
    if (recent.glyph != nullptr && recent.key == key) return *recent.glyph;
    auto found = glyphs_.find(key);
    if (found == glyphs_.end())
        found = glyphs_.emplace(key, measure(code, fontScript(script))).first;
    recent = {key, &found->second};
    return found->second;
}

void ScriptRows::Prepared::clear() {
    glyphs.clear();
    flags.clear();
    itemStarts.clear();
    pairs.clear();
    advance = 0;
    length = 0;
}

int ScriptRows::Prepared::positionOf(int i) const {
    return i + int(std::lower_bound(pairs.begin(), pairs.end(), i) - pairs.begin());
}

int ScriptRows::Prepared::charAt(int position) const {
    if (pairs.empty()) return std::min(position, size());
    int low = 0;
    int high = size();
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (positionOf(middle) < position) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low;
}

namespace {

char32_t codeAt(QStringView text, int position) {
    const char16_t c = text[position].unicode();
    if (QChar::isHighSurrogate(c) && position + 1 < int(text.size()) &&
        text[position + 1].isLowSurrogate()) {
        return QChar::surrogateToUcs4(c, text[position + 1].unicode());
    }
    return c;
}

// Whether the breaks after a character no longer depend on what came before
// it, nor those before it on what comes after, and it has a script of its
// own: a letter or an ideograph, which no number takes in, and no space.
// Hangul syllables and compatibility jamo break as letters do.
bool endsContext(char32_t c) {
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')) return true;
    if ((c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
        (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x3FFFD)) {
        return QChar::script(c) == QChar::Script_Han;
    }
    if ((c >= 0xAC00 && c <= 0xD7A3) || (c >= 0x3131 && c <= 0x318E)) {
        return QChar::script(c) == QChar::Script_Hangul;
    }
    // Kana, but the small ones, which do not start a row.
    if ((c >= 0x3041 && c <= 0x3096) || (c >= 0x30A1 && c <= 0x30F6)) {
        switch ((c >= 0x30A1 ? c - 0x60 : c) & 0xFF) {
            case 0x41:
            case 0x43:
            case 0x45:
            case 0x47:
            case 0x49:
            case 0x63:
            case 0x83:
            case 0x85:
            case 0x87:
            case 0x8E:
            case 0x95:
            case 0x96:
                return false;
            default:
                return true;
        }
    }
    return false;
}

// Puts `added` in place of `count` entries of `v` from `at`.
template <typename T>
void splice(std::vector<T>& v, std::size_t at, std::size_t count, const std::vector<T>& added) {
    const auto first = v.begin() + std::ptrdiff_t(at);
    if (added.size() > count) {
        v.insert(first + std::ptrdiff_t(count), added.size() - count, T{});
    } else if (added.size() < count) {
        v.erase(first + std::ptrdiff_t(added.size()), first + std::ptrdiff_t(count));
    }
    std::copy(added.begin(), added.end(), v.begin() + std::ptrdiff_t(at));
}

}  // namespace

// The characters of the text from `from` to `to`, with each one's script as
// the layout finds it: characters of no script take that of the run before
// them, or at the start that of the run after; and where the layout starts an
// item (one for each run of a script, one for each tab).
bool ScriptRows::splitChars(QStringView text, int from, int to, int runScript) {
    chars_.clear();
    for (int i = from; i < to; ++i) {
        char32_t code = text[i].unicode();
        const int position = i;
        if (QChar::isHighSurrogate(code) && i + 1 < int(text.size()) &&
            text[i + 1].isLowSurrogate()) {
            code = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        if (!measurable(code)) return false;
        chars_.push_back({position, code, QChar::Script_Common, false});
    }
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < chars_.size(); ++i) {
        const int script = QChar::script(chars_[i].code);
        if (script <= QChar::Script_Common || script == runScript) continue;
        if (runScript > QChar::Script_Common) {
            chars_[i].itemStart = true;
            for (std::size_t j = runStart; j < i; ++j) chars_[j].script = runScript;
            runStart = i;
        }
        runScript = script;
    }
    for (std::size_t j = runStart; j < chars_.size(); ++j) chars_[j].script = runScript;
    for (std::size_t i = 0; i < chars_.size(); ++i) {
        // A tab is an item of its own.
        if (chars_[i].code == u'\t' || (i > 0 && chars_[i - 1].code == u'\t')) {
            chars_[i].itemStart = true;
        }
    }
    return true;
}

void ScriptRows::findBreaks(QStringView line, int from, int to, std::uint8_t* flags) {
    const int count = int(chars_.size());
    // The layout breaks Korean at spaces only: its syllables and jamo break
    // as letters do.
    QStringView breaking = line.sliced(from, to - from);
    const int n = int(breaking.size());
    bool korean = false;
    for (int i = 0; i < n; ++i) {
        const char16_t c = breaking[i].unicode();
        if ((c >= 0xAC00 && c <= 0xD7A3) || (c >= 0x3130 && c <= 0x318F)) {
            if (!korean) korean_ = breaking.toString();
            korean = true;
            korean_[i] = u'a';
        }
    }
    if (korean) breaking = QStringView(korean_);
    for (int i = 1; i < count; ++i) flags[i] &= std::uint8_t(~kBreakBefore);
    finderBuffer_.resize(std::max(finderBuffer_.size(), std::size_t(n) + 1));
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, breaking.data(), n, finderBuffer_.data(),
                               qsizetype(finderBuffer_.size()));
    int at = 0;
    for (qsizetype p = finder.toNextBoundary(); p > 0 && p < n; p = finder.toNextBoundary()) {
        while (at < count && chars_[std::size_t(at)].position - from < p) ++at;
        if (at < count && chars_[std::size_t(at)].position - from == p) flags[at] |= kBreakBefore;
    }
}

void ScriptRows::markRegular(Prepared& prepared, int from, int to) const {
    const int n = prepared.size();
    for (int i = std::max(from, 0); i < to && i < n; ++i) {
        std::uint8_t& flags = prepared.flags[std::size_t(i)];
        flags &= std::uint8_t(~(kRegular | kCommon | kFlat));
        if (flags & kTab) continue;
        const Glyph* glyph = glyphTable_[prepared.glyphs[std::size_t(i)]];
        if (glyph->advance == prepared.advance) flags |= kCommon;
        if (glyph->overhang == 0) flags |= kFlat;
        if ((flags & (kCommon | kSpace)) == kCommon && i + 1 < n &&
            (prepared.flags[std::size_t(i) + 1] & kBreakBefore) != 0) {
            flags |= kRegular;
        }
    }
}

// Splits the line into its characters with what breaking them needs: the
// items the text layout makes of it, each character's glyph, and where the
// line may break.
bool ScriptRows::prepare(QStringView line, Prepared& prepared) {
    prepared.clear();
    const int n = int(line.size());
    prepared.length = n;
    if (!splitChars(line, 0, n, QChar::Script_Common)) return false;
    for (const Char& c : chars_) {
        if (c.itemStart || prepared.itemStarts.empty()) {
            prepared.itemStarts.push_back(int(&c - chars_.data()));
        }
    }
    if (!takeChars(prepared, 0)) return false;
    // The advance most characters have, found by a majority vote.
    std::int32_t advance = 0;
    std::size_t votes = 0;
    for (std::size_t i = 0; i < chars_.size(); ++i) {
        if (prepared.flags[i] & kTab) continue;
        const std::int32_t a = glyphTable_[prepared.glyphs[i]]->advance;
        if (votes == 0) advance = a;
        votes = a == advance ? votes + 1 : votes - 1;
    }
    prepared.advance = advance;
    findBreaks(line, 0, n, prepared.flags.data());
    markRegular(prepared, 0, int(chars_.size()));
    // A long line's characters are not kept twice.
    if (chars_.size() > 65536) std::vector<Char>().swap(chars_);
    return true;
}

std::uint32_t ScriptRows::idOf(const Glyph& glyph) {
    if (glyph.id == 0) {
        glyphTable_.push_back(&glyph);
        glyph.id = std::uint32_t(glyphTable_.size());
    }
    return glyph.id - 1;
}

// Each character's glyph, whether it is a space or a tab, and which take two
// code units, from chars_ into `prepared`, which holds nothing yet but its
// item starts; `first` is the first one's place in the line.
bool ScriptRows::takeChars(Prepared& prepared, int first) {
    const std::size_t count = chars_.size();
    prepared.glyphs.resize(count);
    prepared.flags.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const Char& c = chars_[i];
        if (c.code > 0xFFFF) prepared.pairs.push_back(first + int(i));
        if (c.code == u'\t') {
            prepared.glyphs[i] = std::uint32_t(-1);
            prepared.flags[i] = kTab;
            continue;
        }
        const Glyph& glyph = glyphOf(c.code, c.script);
        if (!glyph.usable) return false;
        prepared.glyphs[i] = idOf(glyph);
        prepared.flags[i] = c.code == u' ' ? kSpace : 0;
    }
    return true;
}

void ScriptRows::dropKept() {
    keptValid_ = false;
    kept_ = Prepared();
    keptRowChars_.clear();
    keptReach_.clear();
}

int ScriptRows::rows(QStringView line, std::int64_t width, std::vector<int>* starts, bool keep) {
    if (starts != nullptr) starts->clear();
    if (keep) dropKept();
    if (width <= 0) return -1;
    Prepared& prepared = keep ? kept_ : line_;
    if (!prepare(line, prepared)) {
        if (keep) dropKept();
        return -1;
    }
    keptValid_ = keep;
    return walk(prepared, width, starts, keep);
}

// The kept line after an edit: the characters from a character before the
// edit to one after it, both of which end every context of the breaking rules
// and have a script of their own, are prepared again, and the rest move. What
// lies outside is as it was: a character's script is that of the run it is in,
// which starts at a character with a script of its own, and its item starts
// where the script changes or at a tab; the breaks there depend on nothing
// past such a character.
int ScriptRows::keptRows(QStringView line, int from, int removed, int added, std::int64_t width,
                         std::vector<int>* starts) {
    // The rows before, some of which may stay.
    std::vector<int> keptOld;
    if (starts != nullptr) keptOld.swap(*starts);
    Prepared& kept = kept_;
    const int n = kept.size();
    const int delta = added - removed;
    if (!keptValid_ || width <= 0 || n == 0 || from < 0 || removed < 0 ||
        from + removed > kept.length || kept.length + delta != int(line.size())) {
        dropKept();
        return -1;
    }
    // The characters the edit touched, from `first` to `last`.
    int first = kept.charAt(from);
    if (first > 0 && kept.positionOf(first) > from) --first;
    const int last = kept.charAt(from + removed);
    int lo = first - 1;
    while (lo >= 0 && !endsContext(codeAt(line, kept.positionOf(lo)))) --lo;
    const bool fromStart = lo < 0;
    if (fromStart) lo = 0;
    int hi = last;
    while (hi < n && !endsContext(codeAt(line, kept.positionOf(hi) + delta))) ++hi;
    const int oldEnd = hi < n ? hi + 1 : n;  // the old characters replaced end here
    const int textFrom = kept.positionOf(lo);
    const int textTo = oldEnd < n ? kept.positionOf(oldEnd) + delta : int(line.size());
    if (!splitChars(line, textFrom, textTo, QChar::Script_Common)) {
        dropKept();
        return -1;
    }

    Prepared& stretch = stretch_;
    stretch.clear();
    const std::size_t count = chars_.size();
    const bool loItem =
        fromStart || std::binary_search(kept.itemStarts.begin(), kept.itemStarts.end(), lo);
    for (std::size_t i = 0; i < count; ++i) {
        if (i == 0 ? loItem : chars_[i].itemStart) stretch.itemStarts.push_back(lo + int(i));
    }
    if (!takeChars(stretch, lo)) {
        dropKept();
        return -1;
    }
    if (count > 0) {
        // The break before the first character stays: it comes before the edit.
        const std::uint8_t before =
            fromStart ? 0 : std::uint8_t(kept.flags[std::size_t(lo)] & kBreakBefore);
        findBreaks(line, textFrom, textTo, stretch.flags.data());
        stretch.flags[0] = std::uint8_t((stretch.flags[0] & ~kBreakBefore) | before);
    }

    // The new characters in place of the old, and those after moved.
    const std::size_t at = std::size_t(lo);
    const std::size_t replaced = std::size_t(oldEnd - lo);
    splice(kept.glyphs, at, replaced, stretch.glyphs);
    splice(kept.flags, at, replaced, stretch.flags);
    const int moved = int(count) - int(replaced);
    for (std::vector<int>* list : {&kept.itemStarts, &kept.pairs}) {
        const std::vector<int>& fresh = list == &kept.pairs ? stretch.pairs : stretch.itemStarts;
        const auto listFrom = std::lower_bound(list->begin(), list->end(), lo);
        const auto listTo = std::lower_bound(listFrom, list->end(), oldEnd);
        for (auto p = listTo; p != list->end(); ++p) *p += moved;
        const std::size_t listAt = std::size_t(listFrom - list->begin());
        splice(*list, listAt, std::size_t(listTo - listFrom), fresh);
    }
    kept.length = int(line.size());
    if (kept.size() == 0) {
        dropKept();
        return -1;
    }
    // Whether a character is a word of its own depends on the break after it.
    markRegular(kept, lo - 1, lo + int(count) + 1);
    // The rows that looked at nothing from the first character prepared again
    // on stay.
    std::size_t firstRow = 0;
    if (starts != nullptr && width == keptWidth_ && keptOld.size() == keptRowChars_.size()) {
        firstRow = std::size_t(std::lower_bound(keptReach_.begin(), keptReach_.end(), lo) -
                               keptReach_.begin());
    }
    if (firstRow == 0) {
        if (starts != nullptr) {
            keptOld.clear();
            starts->swap(keptOld);
        }
        return walk(kept, width, starts, true);
    }
    const int rowFrom = keptRowChars_[firstRow];
    keptOld.resize(firstRow);
    *starts = std::move(keptOld);
    return walk(kept, width, starts, true, firstRow, rowFrom);
}

int ScriptRows::walk(const Prepared& prepared, std::int64_t width, std::vector<int>* starts,
                     bool kept, std::size_t firstRow, int from) {
    const int n = prepared.size();
    int count = int(firstRow);
    const std::vector<int>& itemStarts = prepared.itemStarts;
    const std::vector<int>& pairs = prepared.pairs;
    std::size_t item = std::size_t(std::upper_bound(itemStarts.begin(), itemStarts.end(), from) -
                                   itemStarts.begin());
    item = item > 0 ? item - 1 : 0;
    // The first character of two code units not before `from`.
    std::size_t pair =
        std::size_t(std::lower_bound(pairs.begin(), pairs.end(), from) - pairs.begin());
    if (kept) {
        keptWidth_ = width;
        keptRowChars_.resize(firstRow);
        keptReach_.resize(firstRow);
    }
    int reach = firstRow > 0 ? keptReach_[firstRow - 1] : 0;
    do {
        if (starts != nullptr) {
            while (pair < pairs.size() && pairs[pair] < from) ++pair;
            starts->push_back(from < n ? from + int(pair) : 0);
        }
        ++count;
        bool fits = true;
        const int rowFrom = from;
        int next = rowEnd(prepared, from, width, false, &fits, item, reach);
        if (!fits) next = rowEnd(prepared, from, width, true, &fits, item, reach);
        if (kept) {
            keptRowChars_.push_back(rowFrom);
            keptReach_.push_back(reach);
        }
        from = next;
    } while (from < n);
    return count;
}

// Where the row starting at character `from` ends, found as the text layout
// finds it: the words (runs up to a space, a tab or a break opportunity, or
// with `anywhere` single characters) go onto the row while they fit with the
// overhang of their last glyph, which is looked up only when it could matter;
// the spaces after them hang past the row's end. The row does not fit when its
// first word, with its last glyph's overhang, is wider than the row.
int ScriptRows::rowEnd(const Prepared& prepared, int from, std::int64_t width, bool anywhere,
                       bool* fits, std::size_t& itemOfFrom, int& reach) {
    const int n = prepared.size();
    const std::uint8_t* flags = prepared.flags.data();
    const std::uint32_t* glyphs = prepared.glyphs.data();
    const Glyph* const* table = glyphTable_.data();
    const std::vector<int>& itemStarts = prepared.itemStarts;
    const std::int64_t advance = prepared.advance;
    // A glyph's right bearing, at most 0, or kUnknown before it is looked up.
    constexpr std::int64_t kUnknown = 1;
    std::int64_t rowWidth = 0;
    int rowLength = 0;
    std::int64_t wordWidth = 0;  // the word being added
    int wordLength = 0;
    std::int64_t spaceWidth = 0;  // the spaces before it
    int spaceLength = 0;
    std::int64_t bearing = kUnknown;
    int previousGlyph = -1;  // the character whose glyph ends the row so far, if any
    bool endsInSpace = true;
    // The item the character being looked at is in, found on from that of
    // the row before.
    while (itemOfFrom + 1 < itemStarts.size() && itemStarts[itemOfFrom + 1] <= from) ++itemOfFrom;
    std::size_t item = itemOfFrom;
    int itemFirst = from;
    int itemEnd = from;
    auto enterItem = [&](int p) {
        while (item + 1 < itemStarts.size() && itemStarts[item + 1] <= p) ++item;
        itemFirst = itemStarts[item];
        itemEnd = item + 1 < itemStarts.size() ? itemStarts[item + 1] : n;
    };
    int p = from;
    int looked = from;  // the last character looked at but p

    auto overhang = [&] { return bearing == kUnknown ? 0 : -bearing; };
    // Most characters' advance and overhang are known from their flags, without
    // reading their glyph.
    auto advanceOf = [&](int i) {
        return (flags[i] & kCommon) ? advance : std::int64_t(table[glyphs[i]]->advance);
    };
    auto bearingOf = [&](int i) {
        return (flags[i] & kFlat) ? 0 : -std::int64_t(table[glyphs[i]]->overhang);
    };
    // Adds the word and the spaces before it to the row, or says the row is
    // full without them.
    auto full = [&] {
        if (rowLength > 0 && rowWidth + wordWidth + spaceWidth + overhang() > width) return true;
        rowWidth += wordWidth + spaceWidth;
        rowLength += wordLength + spaceLength;
        wordWidth = spaceWidth = 0;
        wordLength = spaceLength = 0;
        return false;
    };
    // The layout finds the glyph before a position by its place in its item,
    // among the glyphs of the item the position is in.
    auto glyphBefore = [&](int i) {
        if (i <= 0) return -1;
        const int beforeFirst = i - 1 >= itemFirst ? itemFirst : itemStarts[item - 1];
        const int glyph = itemFirst + (i - 1 - beforeFirst);
        looked = std::max(looked, glyph);
        return glyph < itemEnd && (flags[glyph] & kTab) == 0 ? glyph : -1;
    };

    while (p < n) {
        bearing = kUnknown;
        if (p >= itemEnd) enterItem(p);
        const std::uint8_t flag = flags[p];
        if (flag & kTab) {
            endsInSpace = true;
            if (full()) goto found;
            const std::int64_t x = rowWidth + wordWidth + spaceWidth;
            // The next tab stop, past where the row stands divided by the
            // stops' distance rounded to 1/64.
            spaceWidth += (((x * 64 + tab_ / 2) / tab_ >> 6) + 1) * tab_ - x;
            ++spaceLength;
            ++p;
            if (full()) goto found;
        } else if (flag & kSpace) {
            endsInSpace = true;
            for (; p < itemEnd && (flags[p] & kSpace); ++p) {
                spaceWidth += advanceOf(p);
                ++spaceLength;
            }
            if (spaceWidth > width) {
                spaceWidth = width;
                goto found;
            }
        } else {
            endsInSpace = false;
            if (wordLength == 0 && (flag & kRegular) && advance > 0) {
                // Characters of the common advance, each a word of its own,
                // go on at once while they fit whatever their overhang.
                const std::int64_t room = width - mostOverhang_ - rowWidth - spaceWidth;
                const int fit = room > 0 ? int(std::min<std::int64_t>(room / advance, n - p)) : 0;
                int taken = 0;
                while (taken < fit && (flags[p + taken] & kRegular)) ++taken;
                if (taken > 0) {
                    rowWidth += spaceWidth + taken * advance;
                    rowLength += spaceLength + taken;
                    spaceWidth = 0;
                    spaceLength = 0;
                    p += taken;
                    previousGlyph = p - 1;
                    enterItem(p - 1);
                    continue;
                }
            }
            bool breaks = false;
            previousGlyph = glyphBefore(p);
            do {
                wordWidth += advanceOf(p);
                ++wordLength;
                ++p;
                // A first word wider than the row is broken anywhere: where
                // it ends matters no more.
                if (!anywhere && rowLength == 0 && spaceWidth + wordWidth > width) {
                    *fits = false;
                    reach = std::max({reach, looked, p});
                    return p;
                }
                if (p >= n || (flags[p] & (kSpace | kTab | kBreakBefore))) {
                    breaks = true;
                    break;
                }
            } while (!anywhere && p < itemEnd);
            if (breaks || anywhere) {
                const std::int64_t previousBearing = bearing;
                if (rowWidth + wordWidth + spaceWidth + overhang() + mostOverhang_ > width) {
                    bearing = std::min<std::int64_t>(bearingOf(p - 1), 0);
                }
                if (full()) {
                    if (previousBearing != kUnknown) {
                        bearing = previousBearing;
                    } else if (previousGlyph >= 0) {
                        bearing = std::min<std::int64_t>(bearingOf(previousGlyph), 0);
                    }
                    goto found;
                }
                previousGlyph = p - 1;
            }
        }
    }
    full();
found:
    if (bearing == kUnknown && !endsInSpace && p > 0) {
        bearing = std::min<std::int64_t>(bearingOf(p - 1), 0);
    }
    rowWidth += overhang();
    if (rowLength == 0) {
        rowWidth += wordWidth;
        rowLength += wordLength;
    }
    *fits = anywhere || rowWidth <= width;
    reach = std::max({reach, looked, p});
    return from + rowLength + spaceLength;
}

}  // namespace quibbet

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

// Splits the line into its characters with what breaking them needs: the
// items the text layout makes of it (one for each run of a script, one for
// each tab), each character's glyph, and where the line may break.
bool ScriptRows::prepare(QStringView line) {
    chars_.clear();
    const int n = int(line.size());
    for (int i = 0; i < n; ++i) {
        char32_t code = line[i].unicode();
        const int position = i;
        if (QChar::isHighSurrogate(code) && i + 1 < n && line[i + 1].isLowSurrogate()) {
            code = QChar::surrogateToUcs4(line[i], line[i + 1]);
            ++i;
        }
        if (!measurable(code)) return false;
        chars_.push_back({position, code, false, 0, 0, nullptr});
    }

    // Each character's script as the layout finds it: characters of no script
    // take that of the run before them, or at the start that of the run after.
    std::vector<int>& scripts = scripts_;
    scripts.assign(chars_.size(), QChar::Script_Common);
    int runScript = QChar::Script_Common;
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < chars_.size(); ++i) {
        const int script = QChar::script(chars_[i].code);
        if (script <= QChar::Script_Common || script == runScript) continue;
        if (runScript > QChar::Script_Common) {
            chars_[i].itemStart = true;
            std::fill(scripts.begin() + std::ptrdiff_t(runStart),
                      scripts.begin() + std::ptrdiff_t(i), runScript);
            runStart = i;
        }
        runScript = script;
    }
    std::fill(scripts.begin() + std::ptrdiff_t(runStart), scripts.end(), runScript);

    int itemFirst = 0;
    for (std::size_t i = 0; i < chars_.size(); ++i) {
        Char& c = chars_[i];
        // A tab is an item of its own.
        if (c.code == u'\t' || (i > 0 && chars_[i - 1].code == u'\t')) c.itemStart = true;
        if (i == 0 || c.itemStart) itemFirst = int(i);
        c.itemStart = c.itemStart || i == 0;
        c.itemFirst = itemFirst;
        if (c.code == u'\t') continue;
        c.glyph = &glyphOf(c.code, scripts[i]);
        if (!c.glyph->usable) return false;
    }

    for (int i = int(chars_.size()) - 1, end = int(chars_.size()); i >= 0; --i) {
        chars_[std::size_t(i)].itemEnd = end;
        if (chars_[std::size_t(i)].itemStart) end = i;
    }

    // The layout breaks Korean at spaces only: its syllables and jamo break
    // as letters do.
    breakBefore_.assign(chars_.size() + 1, 0);
    bool korean = false;
    for (int i = 0; i < n; ++i) {
        const char16_t c = line[i].unicode();
        if ((c >= 0xAC00 && c <= 0xD7A3) || (c >= 0x3130 && c <= 0x318F)) {
            if (!korean) korean_ = line.toString();
            korean = true;
            korean_[i] = u'a';
        }
    }
    const QStringView breaking = korean ? QStringView(korean_) : line;
    finderBuffer_.resize(std::max(finderBuffer_.size(), std::size_t(n) + 1));
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, breaking.data(), int(breaking.size()),
                               finderBuffer_.data(), qsizetype(finderBuffer_.size()));
    std::size_t at = 0;
    for (qsizetype p = finder.toNextBoundary(); p > 0 && p < n; p = finder.toNextBoundary()) {
        while (at < chars_.size() && chars_[at].position < p) ++at;
        if (at < chars_.size() && chars_[at].position == p) breakBefore_[at] = 1;
    }
    return true;
}

int ScriptRows::rows(QStringView line, std::int64_t width, std::vector<int>* starts) {
    if (starts != nullptr) starts->clear();
    if (width <= 0) return -1;
    if (!prepare(line)) return -1;
    const int n = int(chars_.size());
    int count = 0;
    int from = 0;
    do {
        if (starts != nullptr) starts->push_back(from < n ? chars_[std::size_t(from)].position : 0);
        ++count;
        bool fits = true;
        int next = rowEnd(from, width, false, &fits);
        if (!fits) next = rowEnd(from, width, true, &fits);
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
int ScriptRows::rowEnd(int from, std::int64_t width, bool anywhere, bool* fits) {
    const int n = int(chars_.size());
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
    int itemFirst = from;
    int itemEnd = from;
    int p = from;

    auto overhang = [&] { return bearing == kUnknown ? 0 : -bearing; };
    auto bearingOf = [&](int i) { return -std::int64_t(chars_[std::size_t(i)].glyph->overhang); };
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
        const Char& before = chars_[std::size_t(i - 1)];
        const int glyph = itemFirst + (i - 1 - before.itemFirst);
        return glyph < itemEnd && chars_[std::size_t(glyph)].code != u'\t' ? glyph : -1;
    };

    while (p < n) {
        bearing = kUnknown;
        if (p >= itemEnd) {
            itemFirst = chars_[std::size_t(p)].itemFirst;
            itemEnd = chars_[std::size_t(p)].itemEnd;
        }
        const char32_t code = chars_[std::size_t(p)].code;
        if (code == u'\t') {
            endsInSpace = true;
            if (full()) goto found;
            const std::int64_t x = rowWidth + wordWidth + spaceWidth;
            // The next tab stop, past where the row stands divided by the
            // stops' distance rounded to 1/64.
            spaceWidth += (((x * 64 + tab_ / 2) / tab_ >> 6) + 1) * tab_ - x;
            ++spaceLength;
            ++p;
            if (full()) goto found;
        } else if (code == u' ') {
            endsInSpace = true;
            for (; p < itemEnd && chars_[std::size_t(p)].code == u' '; ++p) {
                spaceWidth += chars_[std::size_t(p)].glyph->advance;
                ++spaceLength;
            }
            if (spaceWidth > width) {
                spaceWidth = width;
                goto found;
            }
        } else {
            endsInSpace = false;
            bool breaks = false;
            previousGlyph = glyphBefore(p);
            do {
                wordWidth += chars_[std::size_t(p)].glyph->advance;
                ++wordLength;
                ++p;
                // A first word wider than the row is broken anywhere: where
                // it ends matters no more.
                if (!anywhere && rowLength == 0 && spaceWidth + wordWidth > width) {
                    *fits = false;
                    return p;
                }
                if (p >= n || chars_[std::size_t(p)].code == u' ' ||
                    chars_[std::size_t(p)].code == u'\t' || breakBefore_[std::size_t(p)]) {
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
    return from + rowLength + spaceLength;
}

}  // namespace quibbet

#pragma once

#include <QFont>
#include <QString>
#include <QStringView>
#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace quibbet {

// Breaks a line of any script that needs no shaping into the rows the text
// layout gives it, without laying it out: CJK, Hangul syllables, kana, emoji,
// box drawing, Latin, Greek and Cyrillic letters with their accents built in,
// punctuation, symbols, spaces and tabs. Each character's advance is looked up
// once per font and kept; the rows break where the layout breaks them, at the
// break opportunities of the line-breaking rules, or anywhere in a word too
// wide for a row.
//
// A line that needs shaping (right-to-left and complex scripts, combining
// marks, joiners, variation selectors, emoji modifiers and flags, conjoining
// jamo, other spaces, control and format characters), or holds characters a
// font kerns against their neighbours (CJK punctuation, full-width forms), is
// not measured: rows() says so, and the caller lays it out.
class ScriptRows {
public:
    // The font, the tab stops and the rows' wrapping: left-aligned text
    // wrapped at word boundaries, or anywhere in a word too long for a row.
    void setFont(const QFont& font, qreal tabStopDistance);

    // The rows of `line` at `width` (1/64 pixels), or -1 when it must be laid
    // out. With `starts`, the text position where each row starts. With
    // `keep`, what the line's measuring needs of each character is kept, for
    // keptRows() to measure it again after an edit.
    int rows(QStringView line, std::int64_t width, std::vector<int>* starts = nullptr,
             bool keep = false);

    // The rows of the line kept by rows() after an edit made it `line`: its
    // characters from `from`, `removed` of them (UTF-16), became `added`
    // others. Only what the edit can change is looked at again. -1 when the
    // line must be laid out, or measured again whole (nothing is kept then).
    int keptRows(QStringView line, int from, int removed, int added, std::int64_t width,
                 std::vector<int>* starts = nullptr);
    bool hasKept() const { return keptValid_; }
    void dropKept();

    // Whether a character can be measured at all, whatever is around it.
    static bool measurable(char32_t c);

private:
    struct Glyph {
        std::int32_t advance = 0;
        std::int32_t overhang = 0;  // how far it reaches past its advance
        bool usable = false;
        // Its place in glyphTable_, plus one, once it has one.
        mutable std::uint32_t id = 0;
    };
    // What measuring a line needs of its characters, one entry for each.
    struct Prepared {
        std::vector<std::uint32_t> glyphs;  // places in glyphTable_, none for a tab
        std::vector<std::uint8_t> flags;
        // The characters where the text layout starts an item, in order; the
        // first character's among them.
        std::vector<int> itemStarts;
        // The characters that take two UTF-16 code units, in order.
        std::vector<int> pairs;
        // The advance most characters have, for kCommon.
        std::int32_t advance = 0;
        int length = 0;  // of the line's text

        int size() const { return int(flags.size()); }
        // Where a character starts in the line's text.
        int positionOf(int i) const;
        // The first character that starts at or after `position`.
        int charAt(int position) const;
        void clear();
    };
    enum Flag : std::uint8_t {
        kBreakBefore = 1,  // the line may break before it
        kSpace = 2,
        kTab = 4,
        // It has the common advance, is no space, and a break may follow it: a
        // word of its own.
        kRegular = 8,
        kCommon = 16,  // it has the common advance
        kFlat = 32,    // it reaches no further than its advance
    };
    // A character of a stretch being prepared.
    struct Char {
        int position;
        char32_t code;
        int script;
        bool itemStart;
    };

    const Glyph& glyphOf(char32_t code, int script);
    Glyph measure(char32_t code, int script) const;
    bool prepare(QStringView line, Prepared& prepared);
    // Splits `text` into characters from `from` on, to `to` or the line's end,
    // with their scripts as the layout finds them, given that of the run
    // before (Script_Common for none); false when one cannot be measured.
    bool splitChars(QStringView text, int from, int to, int runScript);
    // Marks in `flags` where the stretch of `line` from `from` to `to` may break, as the
    // line-breaking rules see it when it starts the text: the breaks after its
    // first character, `flags` indexed from the stretch's first character.
    void findBreaks(QStringView line, int from, int to, std::uint8_t* flags);
    // The characters of chars_ in `prepared`, from its start.
    bool takeChars(Prepared& prepared, int first);
    std::uint32_t idOf(const Glyph& glyph);
    void markRegular(Prepared& prepared, int from, int to) const;
    // The rows from the one that starts at character `from`, the `firstRow`th,
    // on. With `kept`, the kept line's, whose rows' first characters and reach
    // are kept too.
    int walk(const Prepared& prepared, std::int64_t width, std::vector<int>* starts,
             bool kept = false, std::size_t firstRow = 0, int from = 0);
    // `itemOfFrom`: the item of a character at or before `from`, made that of
    // `from`. `reach` becomes at least the last character looked at.
    int rowEnd(const Prepared& prepared, int from, std::int64_t width, bool anywhere, bool* fits,
               std::size_t& itemOfFrom, int& reach);

    QFont font_;
    std::int64_t tab_ = 80 * 64;
    std::int64_t mostOverhang_ = 0;
    std::unordered_map<std::uint64_t, Glyph> glyphs_;
    // The glyphs last looked up, by a hash of their character and script.
    struct Recent {
        std::uint64_t key = 0;
        const Glyph* glyph = nullptr;
    };
    std::array<Recent, 4096> recent_{};
    // The glyphs of the lines prepared, by their id.
    std::vector<const Glyph*> glyphTable_;
    // The line being measured, and the kept one.
    Prepared line_;
    Prepared kept_;
    bool keptValid_ = false;
    // The kept line's rows at keptWidth_: the character each starts with, and
    // the last character any row up to it looked at, which an edit after it
    // leaves as it was.
    std::int64_t keptWidth_ = 0;
    std::vector<int> keptRowChars_;
    std::vector<int> keptReach_;
    // Kept from line to line, to spare allocations.
    std::vector<Char> chars_;
    QString korean_;
    std::vector<unsigned char> finderBuffer_;
    Prepared stretch_;
};

}  // namespace quibbet

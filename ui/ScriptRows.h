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
    // out. With `starts`, the text position where each row starts.
    int rows(QStringView line, std::int64_t width, std::vector<int>* starts = nullptr);

    // Whether a character can be measured at all, whatever is around it.
    static bool measurable(char32_t c);

private:
    struct Glyph {
        std::int32_t advance = 0;
        std::int32_t overhang = 0;  // how far it reaches past its advance
        bool usable = false;
    };
    // One character of the line being measured.
    struct Char {
        int position;  // in the line's UTF-16 text
        char32_t code;
        bool itemStart;  // the text layout starts an item here
        int itemFirst;   // where its item starts
        int itemEnd;     // and ends
        const Glyph* glyph;
    };

    const Glyph& glyphOf(char32_t code, int script);
    Glyph measure(char32_t code, int script) const;
    bool prepare(QStringView line);
    int rowEnd(int from, std::int64_t width, bool anywhere, bool* fits);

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
    // The line being measured.
    std::vector<Char> chars_;
    std::vector<char> breakBefore_;
    // Kept from line to line, to spare allocations.
    std::vector<int> scripts_;
    QString korean_;
    std::vector<unsigned char> finderBuffer_;
};

}  // namespace quibbet

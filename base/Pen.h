#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quibbet {

// A colour as SGR names it: the default one, one of the 256 indexed ones
// (0-7 from 30-37, 8-15 from 90-97), or 24-bit.
struct Colour {
    enum Kind : std::uint8_t { kDefault, kIndexed, kRgb };
    Kind kind = kDefault;
    // The index of an indexed colour, the parts of a 24-bit one; 0 otherwise,
    // so that equal colours compare equal.
    std::uint8_t index = 0;
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;

    static constexpr Colour indexed(std::uint8_t n) { return {kIndexed, n, 0, 0, 0}; }
    static constexpr Colour rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        return {kRgb, 0, r, g, b};
    }
    friend bool operator==(const Colour& a, const Colour& b) {
        return a.kind == b.kind && a.index == b.index && a.red == b.red && a.green == b.green &&
               a.blue == b.blue;
    }
    friend bool operator!=(const Colour& a, const Colour& b) { return !(a == b); }
};

// The colours and attributes text is written in. Reverse and hidden are
// kept as they are, not applied to the colours: whoever draws applies them.
struct Pen {
    enum Attribute : std::uint8_t {
        kBold = 1,
        kFaint = 2,
        kItalic = 4,
        kUnderline = 8,
        kBlink = 16,
        kReverse = 32,
        kHidden = 64,
        kStrike = 128,
    };
    Colour foreground;
    Colour background;
    std::uint8_t attributes = 0;

    bool has(Attribute a) const { return (attributes & a) != 0; }
    bool isDefault() const { return *this == Pen(); }
    friend bool operator==(const Pen& a, const Pen& b) {
        return a.foreground == b.foreground && a.background == b.background &&
               a.attributes == b.attributes;
    }
    friend bool operator!=(const Pen& a, const Pen& b) { return !(a == b); }
};

// The parameters of one SGR sequence, as a terminal's parser collects them:
// `values[i]` is -1 where a parameter is empty, and `colonAfter[i]` says
// whether a colon (not a semicolon) follows it, which makes the next one its
// sub-parameter.
struct SgrParameters {
    const int* values;
    const bool* colonAfter;
    int count;
};

// Applies an SGR sequence to the pen, as xterm does: no parameter at all,
// or an empty one, is 0; 21 underlines (xterm's double underline, drawn
// single); 22 ends bold and faint. A colour (38, 48) takes its numbers from
// the sub-parameters after its colon (`38:5:n`, `38:2:r:g:b`, `38:2:id:r:g:b`)
// or from the parameters after it (`38;5;n`, `38;2;r;g;b`); one that is cut
// short or out of range takes what it claims and changes nothing (xterm
// takes the numbers missing at the end of a sequence as 0s; here a colour
// that was not all written is no colour), and so does the underline's
// colour (58) always. Unknown numbers change nothing; the
// sub-parameters of any other number are skipped (but `4:0`, no underline).
// The work is linear in the count.
void applySgr(Pen& pen, SgrParameters parameters);

// An SGR sequence that turns text written in `from` into text written in
// `to`, appended to `out`: what is new alone, or a reset and the whole pen
// when an attribute ends; nothing when they are equal.
void appendSgrChange(const Pen& from, const Pen& to, std::string& out);

// Text written in one pen.
struct StyledRun {
    Pen pen;
    std::string text;

    friend bool operator==(const StyledRun& a, const StyledRun& b) {
        return a.pen == b.pen && a.text == b.text;
    }
    friend bool operator!=(const StyledRun& a, const StyledRun& b) { return !(a == b); }
};

// A frame's text as runs of one pen each, starting in the default pen: only
// `ESC [ digits, ';' and ':' m` is SGR and leaves the text; any other escape
// sequence or control character stays in it, byte for byte. Consecutive runs
// are never in the same pen, and none is empty. Parameters past the 32nd of a
// sequence are ignored, as the terminal ignores them; the work is linear in
// the bytes.
std::vector<StyledRun> styledRuns(std::string_view frame);

}  // namespace quibbet

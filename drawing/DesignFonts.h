#pragma once

#include <QFont>
#include <QStringList>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace quibbet {

enum class FontKind {
    Form,   // the windows' own font
    Fixed,  // the editor and the play area
    About,  // the About box's labels
};

// The designed font: its family first, then a face of the same kind and pixel
// size that Linux has, since fontconfig left to itself may pick one that is
// proportional where a fixed pitch is wanted. A character none of them has
// comes from the system's fallback fonts, which Qt merges in: the window and
// the exporter draw alike, since both ask fontconfig for the same QFont.
QFont designFont(FontKind kind);

// Gives `font` these families, then the colour emoji font when it is
// installed. The system's fallback fonts come after all of them, and would
// draw some emoji from a monochrome face that has them (DejaVu's smiley) and
// others in colour: this way every emoji is drawn in colour, in the window and
// the pictures alike. The given families still draw every character they have.
void setFontFamilies(QFont& font, QStringList families);

// Which characters text drawn in a font shows as glyphs: those of the font
// itself and of the fallback fonts merged in for what it lacks. Any other
// character comes out as the font's empty box. Each character is looked up
// once.
//
// Qt asks every fallback font for the font's own style, and where a family's
// slanted face lacks a script that its upright face has (no installed italic
// face has Arabic), that script would come out as boxes: a slanted font draws
// such characters from its upright face instead (drawsUpright()).
class FontCoverage {
public:
    explicit FontCoverage(const QFont& font);

    // Whether `c` is drawn as a glyph. Characters no font could draw (line
    // breaks and other controls, formatting characters, the bytes of text that
    // is not UTF-8) count as drawn: installing a font changes nothing for them.
    bool draws(char32_t c);

    // Whether `c` is drawn from the upright face, which uprightFont() gives:
    // the font's style has no glyph for it, and the upright face has one.
    bool drawsUpright(char32_t c);

    const QFont& uprightFont() const { return upright_; }

private:
    enum Known : std::uint8_t { kUnknown, kDrawn, kUpright, kMissing };

    Known known(char32_t c);
    Known looksUp(char32_t c) const;

    QFont font_;
    QFont upright_;
    bool slanted_;
    std::vector<Known> basic_;  // the Basic Multilingual Plane
    std::unordered_map<char32_t, Known> others_;
};

}  // namespace quibbet

/*
 * Builds the designed fonts and tells, character by character, whether a font shows a glyph or an
 * empty box. The answer comes from shaping the character as real text, so that fallback fonts
 * count, and a slanted font gets a second try with its upright face. FontCoverage remembers the
 * answers, since shaping costs far more than a lookup.
 */
#include "DesignFonts.h"

#include <QFontInfo>
#include <QGlyphRun>
#include <QList>
#include <QStringList>
#include <QTextLayout>

namespace quibbet {

namespace {

// fonts-noto-color-emoji's family.
constexpr auto kColourEmojiFamily = "Noto Color Emoji";

}  // namespace

void setFontFamilies(QFont& font, QStringList families) {
    const QString emoji = QString::fromLatin1(kColourEmojiFamily);
    // Removing it first keeps the emoji family last and listed once, even when the caller has
    // already named it.
    families.removeAll(emoji);
    families.append(emoji);
    font.setFamilies(families);
}

QFont designFont(FontKind kind) {
    QFont font;
    switch (kind) {
        case FontKind::Form:
            setFontFamilies(font, {QStringLiteral("MS Sans Serif"), QStringLiteral("DejaVu Sans")});
            font.setStyleHint(QFont::SansSerif);
            font.setPixelSize(11);
            break;
        case FontKind::Fixed:
            setFontFamilies(font, {QStringLiteral("Fixedsys"), QStringLiteral("DejaVu Sans Mono")});
            font.setStyleHint(QFont::TypeWriter);
            font.setFixedPitch(true);
            font.setPixelSize(12);
            break;
        case FontKind::About:
            setFontFamilies(font,
                            {QStringLiteral("Lucida Console"), QStringLiteral("DejaVu Sans Mono")});
            font.setStyleHint(QFont::TypeWriter);
            font.setFixedPitch(true);
            font.setPixelSize(9);
            break;
    }
    return font;
}

namespace {

// Whether a glyph that no font merged in has comes out of `text`, shaped as
// drawText shapes it: that is glyph 0 of the first font, its empty box.
bool drawsABox(const QString& text, const QFont& font) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    for (const QGlyphRun& run : layout.glyphRuns()) {
        if (run.glyphIndexes().contains(0)) return true;
    }
    return false;
}

}  // namespace

// The slant is that of the font actually found, which can differ from the style asked for. The
// table for characters below U+10000 is allocated in full here.
FontCoverage::FontCoverage(const QFont& font)
    : font_(font),
      upright_(font),
      slanted_(QFontInfo(font).style() != QFont::StyleNormal),
      basic_(0x10000, kUnknown) {
    upright_.setStyle(QFont::StyleNormal);
    // A style name takes precedence over the style in font matching, so one left in place could
    // keep the face slanted.
    upright_.setStyleName(QString());
}

FontCoverage::Known FontCoverage::known(char32_t c) {
    if (c < 0x10000) {
        Known& known = basic_[c];
        // looksUp() never returns kUnknown, so that value reliably marks an entry not yet tried.
        if (known == kUnknown) known = looksUp(c);
        return known;
    }
    const auto found = others_.find(c);
    if (found != others_.end()) return found->second;
    return others_.emplace(c, looksUp(c)).first->second;
}

bool FontCoverage::draws(char32_t c) { return known(c) != kMissing; }

bool FontCoverage::drawsUpright(char32_t c) { return known(c) == kUpright; }

FontCoverage::Known FontCoverage::looksUp(char32_t c) const {
    switch (QChar::category(c)) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Other_Surrogate:
            return kDrawn;
        default:
            break;
    }
    const char32_t code[] = {c};
    const QString text = QString::fromUcs4(code, 1);
    if (!drawsABox(text, font_)) return kDrawn;
    // For a font that is not slanted, the upright face would only repeat the test that just
    // failed, so the character is missing at once.
    return slanted_ && !drawsABox(text, upright_) ? kUpright : kMissing;
}

}  // namespace quibbet

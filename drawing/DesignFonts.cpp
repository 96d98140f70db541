#include "DesignFonts.h"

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

FontCoverage::FontCoverage(const QFont& font) : font_(font), basic_(0x10000, kUnknown) {}

bool FontCoverage::draws(char32_t c) {
    if (c < 0x10000) {
        Known& known = basic_[c];
        if (known == kUnknown) known = looksUp(c) ? kDrawn : kMissing;
        return known == kDrawn;
    }
    const auto found = others_.find(c);
    if (found != others_.end()) return found->second;
    return others_.emplace(c, looksUp(c)).first->second;
}

bool FontCoverage::looksUp(char32_t c) const {
    switch (QChar::category(c)) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Other_Surrogate:
            return true;
        default:
            break;
    }
    // Shaped as drawText shapes it: a glyph that no font merged in has is
    // glyph 0 of the first font, its empty box.
    const char32_t text[] = {c};
    QTextLayout layout(QString::fromUcs4(text, 1), font_);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    for (const QGlyphRun& run : layout.glyphRuns()) {
        if (run.glyphIndexes().contains(0)) return false;
    }
    return true;
}

}  // namespace quibbet

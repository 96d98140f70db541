#include "DesignFonts.h"

#include <QStringList>

namespace quibbet {

QFont designFont(FontKind kind) {
    QFont font;
    switch (kind) {
        case FontKind::Form:
            font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("DejaVu Sans")});
            font.setStyleHint(QFont::SansSerif);
            font.setPixelSize(11);
            break;
        case FontKind::Fixed:
            font.setFamilies({QStringLiteral("Fixedsys"), QStringLiteral("DejaVu Sans Mono")});
            font.setStyleHint(QFont::TypeWriter);
            font.setFixedPitch(true);
            font.setPixelSize(12);
            break;
        case FontKind::About:
            font.setFamilies(
                {QStringLiteral("Lucida Console"), QStringLiteral("DejaVu Sans Mono")});
            font.setStyleHint(QFont::TypeWriter);
            font.setFixedPitch(true);
            font.setPixelSize(9);
            break;
    }
    return font;
}

}  // namespace quibbet

#include "ViewerFonts.h"

#include "DesignFonts.h"

namespace quibbet::exporting {

QStringList viewerFamilies(const QFont& font) {
    // Linux, macOS and Windows each have one of the first three, which draw
    // box drawing and blocks in their cells; the last draws CJK in two cells
    // where fonts-noto-cjk is installed.
    static const QStringList kCommon = {QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Menlo"),
                                        QStringLiteral("Consolas"),
                                        QStringLiteral("Noto Sans Mono CJK SC")};
    const QStringList own = font.families();
    QStringList families;
    if (!own.isEmpty() && own != designFont(FontKind::Fixed).families()) families += own.first();
    for (const QString& family : kCommon + own) {
        if (!families.contains(family)) families += family;
    }
    return families;
}

}  // namespace quibbet::exporting

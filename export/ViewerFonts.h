#pragma once

#include <QFont>
#include <QStringList>

namespace quibbet::exporting {

// The font families, first choice first, that a viewer of an SVG or a page
// draws the frames in, before the generic monospace that ends every stack.
// The play area's own font (a bitmap font that only one system has) comes
// after monospace fonts that viewers have and that draw box drawing and CJK
// well; a font the user names comes first.
QStringList viewerFamilies(const QFont& font);

}  // namespace quibbet::exporting

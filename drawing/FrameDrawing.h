#pragma once

#include <QColor>
#include <QFont>

class QPainter;
class QRect;
class QString;

namespace quibbet {

// How a frame looks: the play area's font and its two colours.
struct FrameStyle {
    QFont font;
    QColor background;  // the face colour
    QColor text;        // the window-text colour
};

// Paints a frame into `area` as the play area shows it: the background
// filled, the text from the top-left, wrapped at word boundaries, tabs
// expanded, "&" taken as a mnemonic prefix and everything clipped at the
// area's edges. The window's play area and the exporter both draw through
// here, so what is exported is what Play shows.
void drawFrame(QPainter& painter, const QRect& area, const QString& frame,
               const FrameStyle& style);

}  // namespace quibbet

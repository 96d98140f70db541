#include "FrameDrawing.h"

#include <QPainter>
#include <QRect>
#include <QString>

namespace quibbet {

void drawFrame(QPainter& painter, const QRect& area, const QString& frame,
               const FrameStyle& style) {
    painter.save();
    painter.setClipRect(area);
    painter.fillRect(area, style.background);
    painter.setFont(style.font);
    painter.setPen(style.text);
    painter.drawText(
        area,
        Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap | Qt::TextShowMnemonic | Qt::TextExpandTabs,
        frame);
    painter.restore();
}

}  // namespace quibbet

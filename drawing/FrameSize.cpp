#include "FrameSize.h"

#include <QFontMetrics>
#include <QRect>
#include <QString>

namespace quibbet {

QSize frameSizeWithoutWrapping(const QString& frame, const QFont& font) {
    if (frame.isEmpty()) return {0, 0};
    const QFontMetrics metrics(font);
    constexpr int kUnbounded = 1 << 24;
    return metrics
        .boundingRect(QRect(0, 0, kUnbounded, kUnbounded),
                      Qt::AlignLeft | Qt::AlignTop | Qt::TextShowMnemonic | Qt::TextExpandTabs,
                      frame)
        .size();
}

}  // namespace quibbet

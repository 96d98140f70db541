#pragma once

#include <QFont>
#include <QHash>
#include <QSize>
#include <QString>
#include <memory>

namespace quibbet {

class LineFont;

// The smallest play area that shows whole frames without wrapping a line: the
// widest line, measured as drawFrame measures it to decide where to wrap (and
// wider where a last glyph's ink overhangs), by the lines' spacing (and taller
// where a glyph of a fallback font reaches below the last line).
// Animations repeat their lines, so each line is measured once.
class FrameMeasure {
public:
    explicit FrameMeasure(const QFont& font);
    ~FrameMeasure();

    QSize size(const QString& frame);

private:
    struct LineSize {
        int width;
        int inkBottom;  // below the line's top
    };
    LineSize lineSize(const QString& line);

    std::unique_ptr<LineFont> font_;
    QHash<QString, LineSize> sizes_;
    int lineSpacing_;
    qreal ascent_;
};

}  // namespace quibbet

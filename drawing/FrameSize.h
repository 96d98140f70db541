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
// wider where a last glyph's ink overhangs), by the lines' spacing.
// Animations repeat their lines, so each line is measured once.
class FrameMeasure {
public:
    explicit FrameMeasure(const QFont& font);
    ~FrameMeasure();

    QSize size(const QString& frame);

private:
    int lineWidth(const QString& line);

    std::unique_ptr<LineFont> font_;
    QHash<QString, int> widths_;
    int lineSpacing_;
};

}  // namespace quibbet

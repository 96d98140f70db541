#pragma once

#include <QFont>
#include <QHash>
#include <QSize>
#include <QString>

namespace quibbet {

// The smallest play area that shows whole frames without wrapping a line: the
// widest line by the number of lines, measured as drawFrame lays them out
// (tabs expanded, "&" taken as a mnemonic prefix). Animations repeat their
// lines, so each line is measured once.
class FrameMeasure {
public:
    explicit FrameMeasure(const QFont& font);

    QSize size(const QString& frame);

private:
    int lineWidth(const QString& line);
    int height(int lines);

    QFont font_;
    QHash<QString, int> widths_;
    QHash<int, int> heights_;
};

// One frame's size, as FrameMeasure gives it.
QSize frameSizeWithoutWrapping(const QString& frame, const QFont& font);

}  // namespace quibbet

#pragma once

#include <QFont>
#include <QString>
#include <QStringList>
#include <climits>

namespace quibbet {

// frameLines() the slow, literal way, to check it against: every part of a
// line that ends where the line may break is measured on its own by the
// advances of what drawText shows for it, and a line shown runs to the last
// of the parts that fit one after another (or to the first part, however
// wide).
QStringList referenceFrameLines(const QString& frame, const QFont& font, int width,
                                int maxLines = INT_MAX);

}  // namespace quibbet

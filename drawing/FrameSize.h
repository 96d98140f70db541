#pragma once

#include <QSize>

class QFont;
class QString;

namespace quibbet {

// The smallest play area that shows the whole frame without wrapping a line:
// the widest line by the number of lines, measured as drawFrame lays it out
// (tabs expanded, "&" taken as a mnemonic prefix).
QSize frameSizeWithoutWrapping(const QString& frame, const QFont& font);

}  // namespace quibbet

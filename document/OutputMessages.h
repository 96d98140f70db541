#pragma once

#include <QString>

#include "SafeOutput.h"

namespace quibbet {

// The output a command writes: `path` as decodeFileName() gives a name, or
// "-" for the standard output. Throws OutputError (Create).
SafeOutput openOutput(const QString& path);

// What an OutputError says, its names shown as shownFileName() shows them:
// "Cannot create file out.txt: Permission denied", "Cannot write file
// out.txt: No space left on device".
QString outputErrorText(const OutputError& error);

}  // namespace quibbet

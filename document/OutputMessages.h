#pragma once

#include <QByteArrayView>
#include <QString>

#include "Error.h"
#include "SafeOutput.h"

namespace quibbet {

// The output a command writes: `path` as decodeFileName() gives a name, or
// "-" for the standard output. Throws OutputError (Create).
SafeOutput openOutput(const QString& path);

// What an OutputError says, its names shown as shownFileName() shows them:
// "Cannot create file out.txt: Permission denied", "Cannot write file
// out.txt: No space left on device".
QString outputErrorText(const OutputError& error);

// An output that could not be written, its message outputErrorText()'s.
class OutputFailure : public Error {
public:
    explicit OutputFailure(const OutputError& error)
        : Error(outputErrorText(error).toStdString()) {}
};

// Writes `bytes` as the whole content of openOutput(path).
// Throws OutputFailure, leaving the file as it was.
void writeOutputFile(const QString& path, QByteArrayView bytes);

}  // namespace quibbet

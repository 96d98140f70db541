#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <vector>

#include "Check.h"

class QIODevice;

namespace quibbet::cli {

// "FILE: N frames, T ms", then formatDiagnostics(). UTF-8.
QByteArray formatPlain(const QString& file, const CheckReport& report);

// One "FILE:LINE:COLUMN: warning: MESSAGE" (or "error:") line for each
// diagnostic. UTF-8.
QByteArray formatDiagnostics(const QString& file, const std::vector<Diagnostic>& diagnostics);

// Checks `text` and writes JSON Lines to `out`: one object per frame, then one
// closing object for the file.
CheckReport checkAsJson(const QString& file, QByteArrayView text, QIODevice& out);

}  // namespace quibbet::cli

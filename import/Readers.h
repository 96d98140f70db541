#pragma once

#include <QFile>
#include <QString>
#include <memory>

#include "Recording.h"

namespace quibbet::importing {

// The readers behind openRecording(), one for each format.
std::unique_ptr<RecordingReader> openCast(const QString& path);
std::unique_ptr<RecordingReader> openTtyrec(const QString& path);
std::unique_ptr<RecordingReader> openScript(const QString& path, const QString& timingPath);

// Opens `file` for reading or throws the ImportError that says it cannot.
void openForReading(QFile& file);

// Microseconds from a number of seconds that was checked to lie between 0 and
// kLongestTimeSeconds.
std::int64_t microseconds(double seconds);
inline constexpr double kLongestTimeSeconds = 1e9;

}  // namespace quibbet::importing

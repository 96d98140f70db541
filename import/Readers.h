#pragma once

#include <QIODevice>
#include <QString>
#include <cstdint>
#include <limits>
#include <memory>

#include "Recording.h"

namespace quibbet::importing {

// The readers behind openRecording(), one for each format.
std::unique_ptr<RecordingReader> openCast(RecordingSource input);
std::unique_ptr<RecordingReader> openTtyrec(RecordingSource input);
std::unique_ptr<RecordingReader> openScript(RecordingSource input, RecordingSource timing);

// `count` bytes of `device`, fewer only where it ends. They are read in
// pieces, so that a length the input does not have costs no memory.
QByteArray readUpTo(QIODevice& device, qint64 count);

// The size of what `device` holds, or 0 when a pipe does not say.
qint64 knownSize(const QIODevice& device);

// Microseconds from a number of seconds that was checked to lie between 0 and
// kLongestTimeSeconds.
std::int64_t microseconds(double seconds);
inline constexpr double kLongestTimeSeconds = 1e9;

// What some editors put before UTF-8 text, and JSON does not allow.
inline constexpr char kUtf8ByteOrderMark[] = "\xEF\xBB\xBF";

// `a + b` for times of 0 or more, at most the largest time there is rather
// than wrapping round.
inline std::int64_t addTimes(std::int64_t a, std::int64_t b) {
    return b > std::numeric_limits<std::int64_t>::max() - a
               ? std::numeric_limits<std::int64_t>::max()
               : a + b;
}

}  // namespace quibbet::importing

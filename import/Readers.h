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

// The most bytes one event of a recording may take: an asciicast line (and
// an asciicast v1 file, one JSON object), a ttyrec record, the output of a
// script(1) timing line. Recorders write an event for each read of the
// terminal, a few KiB; 64 MiB, the editor's whole capacity, is a damaged
// file, and holding a reader to it bounds what it keeps in memory.
inline constexpr qint64 kLongestEvent = qint64(64) * 1024 * 1024;

// The lines of a device, read in blocks: QFile reads a pipe's lines a byte
// at a time.
class LineReader {
public:
    // Lines past `longest` bytes are not read whole.
    LineReader(QIODevice& device, qint64 longest) : device_(device), longest_(longest) {}

    // The next line into `line`, its '\n' kept (a last line may lack it), or
    // false at the end. A `line` longer than `longest` goes on past it, and
    // nothing after it is read.
    bool next(QByteArray& line);
    // What follows the lines read, up to `count` bytes; no line comes after.
    QByteArray rest(qint64 count);

private:
    QIODevice& device_;
    qint64 longest_;
    QByteArray buffer_;
    // Where the next line starts in `buffer_`, and how far it was searched
    // for its end.
    qsizetype at_ = 0;
    qsizetype searched_ = 0;
    qsizetype block_ = 4 * 1024;
    bool end_ = false;
};

// "FILE:LINE: error: the line is longer than N MiB, the most WHAT may hold".
ImportError lineTooLong(const QString& file, qint64 line, qint64 longest, const QString& what);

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

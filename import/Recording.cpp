/*
 * Turns a path or bytes in memory into a source, chooses the format's reader for it, and holds the
 * bounded reading that readers share. A source owns its device, and openRecording() moves it into
 * the reader, which then has it to itself. detectFormat() only peeks, so the same source can be
 * handed to openRecording() afterwards. LineReader and readUpTo() both grow their reads as input
 * arrives, and both take a failed read for the end of the input.
 */
#include "Recording.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>

#include "AnimationFile.h"
#include "Readers.h"
#include "TextCodec.h"

namespace quibbet::importing {

ImportError malformedLine(const QString& file, qint64 line, const QString& expected) {
    return ImportError(QStringLiteral("%1:%2: error: expected %3")
                           .arg(shownFileName(file))
                           .arg(line)
                           .arg(expected));
}

RecordingSource openSource(const QString& path) {
    auto file = std::make_unique<QFile>();
    bool open = false;
    if (path == QLatin1String("-")) {
        // Opened without AutoCloseHandle, so standard input stays open when the QFile goes.
        open = file->open(STDIN_FILENO, QIODevice::ReadOnly);
    } else {
        // By the name's bytes, and without waiting for a named pipe's writer.
        struct stat info {};
        const int fd = openForReading(path, info);
        open = fd >= 0 && file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
        // The QFile owns the descriptor only once its open succeeded; until then it has to be
        // closed by hand.
        if (fd >= 0 && !open) ::close(fd);
    }
    if (!open) throw ImportError(QString::fromUtf16(kCannotOpenFile).arg(shownFileName(path)));
    return {std::move(file), path};
}

RecordingSource sourceOf(const QByteArray& bytes, const QString& name) {
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    return {std::move(buffer), name};
}

QByteArray readUpTo(QIODevice& device, qint64 count) {
    // Pieces that double from 64 KiB, so that a length far beyond the input
    // costs no more than the input.
    constexpr qint64 kFirstPiece = 64 * 1024;
    QByteArray data;
    // For 200 KiB the pieces are 64, 64 and 72 KiB when each read is filled. A short read does not
    // end the loop; only a read of nothing or an error does, and what came before is kept.
    while (data.size() < count) {
        const qsizetype at = data.size();
        const qint64 piece = std::min(count - at, std::max<qint64>(at, kFirstPiece));
        data.resize(at + qsizetype(piece));
        const qint64 got = device.read(data.data() + at, piece);
        data.resize(at + qsizetype(std::max<qint64>(got, 0)));
        if (got <= 0) break;
    }
    return data;
}

// A line or record at its limit is exactly as large as the editor's capacity, so the two constants
// have to change together.
static_assert(kLongestEvent == kEditorCapacity);

bool LineReader::next(QByteArray& line) {
    // Blocks that grow from 4 KiB to 64 KiB, so that a short recording
    // costs little.
    constexpr qsizetype kLargestBlock = 64 * 1024;
    for (;;) {
        const qsizetype found = buffer_.indexOf('\n', searched_);
        if (found >= 0) {
            line = buffer_.mid(at_, found + 1 - at_);
            at_ = searched_ = found + 1;
            return true;
        }
        // No line end up to here, so the next pass searches only the new block and a long line is
        // not scanned again from its start.
        searched_ = buffer_.size();
        // This sees only lines whose end is not in the buffer yet. A line whose '\n' came with the
        // last block is returned above even when it is over the limit, so callers check the size
        // themselves.
        if (buffer_.size() - at_ > longest_) {
            // Only the start of the line is kept, and the rest, which can
            // be as long, not copied.
            buffer_.remove(0, at_);
            // One byte over the limit is what tells the caller that the line was too long: 1048577
            // bytes for a limit of 1 MiB.
            buffer_.truncate(qsizetype(longest_) + 1);
            line = std::move(buffer_);
            buffer_ = QByteArray();
            at_ = searched_ = 0;
            end_ = true;
            return true;
        }
        if (end_) {
            if (at_ == buffer_.size()) return false;
            line = buffer_.mid(at_);
            at_ = searched_ = buffer_.size();
            return true;
        }
        // The lines given go, so that the buffer holds one line and a block.
        buffer_.remove(0, at_);
        // Both positions move with the bytes: with "ab\ncd" buffered, at_ 3 and searched_ 5 become
        // 0 and 2.
        searched_ -= at_;
        at_ = 0;
        const qsizetype size = buffer_.size();
        buffer_.resize(size + block_);
        const qint64 got = device_.read(buffer_.data() + size, block_);
        block_ = std::min(2 * block_, kLargestBlock);
        buffer_.resize(size + qsizetype(std::max<qint64>(got, 0)));
        if (got <= 0) end_ = true;
    }
}

QByteArray LineReader::rest(qint64 count) {
    // The device is already past the buffered bytes, so they come first and the device gives only
    // what is still lacking. Buffered bytes beyond `count` are dropped.
    QByteArray rest = buffer_.mid(at_, qsizetype(std::min<qint64>(count, buffer_.size() - at_)));
    at_ = searched_ = buffer_.size();
    if (!end_) rest += readUpTo(device_, count - rest.size());
    end_ = true;
    return rest;
}

ImportError lineTooLong(const QString& file, qint64 line, qint64 longest, const QString& what) {
    return ImportError(QStringLiteral("%1:%2: error: the line is longer than %3 MiB, the most %4 "
                                      "may hold")
                           .arg(shownFileName(file))
                           .arg(line)
                           .arg(longest / (1024 * 1024))
                           .arg(what));
}

qint64 knownSize(const QIODevice& device) { return device.isSequential() ? 0 : device.size(); }

// Rounded, not cut off, so that a product just below a whole microsecond does not lose one. The
// largest time allowed gives 1e15, far within 64 bits.
std::int64_t microseconds(double seconds) { return std::llround(seconds * 1e6); }

std::unique_ptr<RecordingReader> openRecording(RecordingFormat format, RecordingSource input,
                                               RecordingSource timing) {
    switch (format) {
        case RecordingFormat::Cast:
            return openCast(std::move(input));
        case RecordingFormat::Ttyrec:
            return openTtyrec(std::move(input));
        case RecordingFormat::Script:
            break;
    }
    return openScript(std::move(input), std::move(timing));
}

std::unique_ptr<RecordingReader> openRecording(RecordingFormat format, const QString& path,
                                               const QString& timingPath) {
    RecordingSource input = openSource(path);
    RecordingSource timing;
    // Without a path the timing source keeps a null device, which openScript() reports as a
    // missing timing file.
    if (!timingPath.isEmpty()) timing = openSource(timingPath);
    return openRecording(format, std::move(input), std::move(timing));
}

namespace {

// A first record header as ttyrec writes it: microseconds below a million and
// a length a terminal's output could have.
bool looksLikeTtyrec(const QByteArray& head) {
    if (head.size() < 12) return false;
    // Little-endian, whatever the machine; the quint8 casts keep bytes of 0x80 and up from being
    // sign-extended. Bytes 3F 42 0F 00 give 999999, which passes as microseconds, and 40 42 0F 00
    // give 1000000, which does not.
    const auto word = [&](int at) {
        return quint32(quint8(head[at])) | quint32(quint8(head[at + 1])) << 8 |
               quint32(quint8(head[at + 2])) << 16 | quint32(quint8(head[at + 3])) << 24;
    };
    return word(4) < 1000000 && word(8) < (1u << 24);
}

}  // namespace

// The order of the tests decides when name and content disagree: a file that starts with '{' is a
// cast even if it is called "a.ttyrec". The header check comes last because it is the loosest,
// resting on two numbers being small enough.
RecordingFormat detectFormat(const RecordingSource& input, bool hasTiming) {
    if (hasTiming) return RecordingFormat::Script;
    const QString& path = input.name;
    QByteArray head = input.device->peek(64);
    const QString suffix = QFileInfo(path).suffix().toLower();
    // A byte order mark is no JSON, but says what was meant: the cast reader
    // tells that it is there.
    if (head.startsWith(kUtf8ByteOrderMark)) head.remove(0, 3);
    if (head.trimmed().startsWith('{') || suffix == QLatin1String("cast")) {
        return RecordingFormat::Cast;
    }
    if (head.startsWith("Script started on ") || suffix == QLatin1String("typescript") ||
        suffix == QLatin1String("script")) {
        return RecordingFormat::Script;
    }
    if (suffix == QLatin1String("ttyrec") || suffix == QLatin1String("tty") ||
        looksLikeTtyrec(head)) {
        return RecordingFormat::Ttyrec;
    }
    throw ImportError(QStringLiteral("cannot tell what kind of recording %1 is; "
                                     "--format cast, ttyrec or script says it")
                          .arg(shownFileName(path)));
}

RecordingFormat detectFormat(const QString& path, bool hasTiming) {
    // Answered before the path is opened, so that with a timing file no input is touched here.
    if (hasTiming) return RecordingFormat::Script;
    return detectFormat(openSource(path), hasTiming);
}

}  // namespace quibbet::importing

// ttyrec: records of seconds, microseconds and a length, each a 32-bit
// little-endian number, then that many bytes of output. Times are the
// clock's, so the first record is the start.
#include <QtEndian>

#include "Readers.h"
#include "TextCodec.h"

namespace quibbet::importing {
namespace {

// Reads a terminal recording record by record and hands each one out as an event. A caller keeps
// calling next() until it returns false. Each call reads the 12-byte header, checks it, reads the
// output bytes and turns the record's clock time into the pause since the record before. A file
// cut short gives a warning and ends the reading, while a header with impossible numbers throws.
// The byte and record counts kept along the way also locate the messages.
class TtyrecReader : public RecordingReader {
public:
    explicit TtyrecReader(RecordingSource input)
        : device_(std::move(input.device)), name_(std::move(input.name)) {
        // Asks device_ and not input.device, which the initialiser list has already moved from.
        size_ = knownSize(*device_);
    }

    const RecordingHeader& header() const override { return header_; }
    qint64 bytesRead() const override { return bytesRead_; }
    qint64 size() const override { return size_; }
    QString name() const override { return name_; }

    bool next(RecordingEvent& event) override {
        // Taken before anything is read, so that messages name the first byte of the record.
        const qint64 at = bytesRead_;
        const QByteArray head = readUpTo(*device_, 12);
        bytesRead_ += head.size();
        // No bytes at all is the normal end, so neither a warning nor a record number is spent on
        // it.
        if (head.isEmpty()) return false;
        ++record_;
        // A recording whose recorder was stopped mid-write: players show the
        // records before the cut, and so does the import.
        if (head.size() != 12) {
            warn(cut(at, QStringLiteral("%1 of the 12 bytes of its header").arg(head.size())));
            return false;
        }
        const quint32 seconds = qFromLittleEndian<quint32>(head.constData());
        const quint32 micro = qFromLittleEndian<quint32>(head.constData() + 4);
        const quint32 length = qFromLittleEndian<quint32>(head.constData() + 8);
        if (micro >= 1000000) {
            throw malformed(at, QStringLiteral("microseconds below 1000000, not %1").arg(micro));
        }
        // Checked before the read, since a 32-bit length could otherwise ask for almost 4 GiB at
        // once.
        if (length > kLongestEvent) {
            throw malformed(at, QStringLiteral("a record of at most %1 bytes (%2 MiB), not %3")
                                    .arg(kLongestEvent)
                                    .arg(kLongestEvent / (1024 * 1024))
                                    .arg(length));
        }
        event = RecordingEvent{};
        event.data = readUpTo(*device_, length);
        bytesRead_ += event.data.size();
        // The event already holds the partial output here; the false return tells the caller not
        // to use it.
        if (event.data.size() != qsizetype(length)) {
            warn(cut(
                at,
                QStringLiteral("%1 of its %2 bytes of output").arg(event.data.size()).arg(length)));
            return false;
        }
        // Widened to 64 bits before multiplying, as 32 bits would overflow after 4294 seconds. 5
        // seconds and 250000 microseconds give 5250000.
        const std::int64_t time = std::int64_t(seconds) * 1000000 + micro;
        // A clock set back during the recording gives no negative pause.
        event.intervalUs = record_ == 1 ? 0 : std::max<std::int64_t>(time - lastTimeUs_, 0);
        // Keeps the record's own time even after a step back: times of 10, 4 and 6 seconds give
        // pauses of 0, 0 and 2 seconds.
        lastTimeUs_ = time;
        return true;
    }

private:
    QString where(qint64 at) const {
        return QStringLiteral("%1: record %2 at byte %3")
            .arg(shownFileName(name_))
            .arg(record_)
            .arg(at);
    }

    ImportError malformed(qint64 at, const QString& expected) const {
        return ImportError(QStringLiteral("%1: error: expected %2").arg(where(at), expected));
    }

    QString cut(qint64 at, const QString& got) const {
        return QStringLiteral(
                   "%1: warning: the file ends inside this record, after %2; the "
                   "records before it are imported")
            .arg(where(at), got);
    }

    std::unique_ptr<QIODevice> device_;
    QString name_;
    qint64 size_ = 0;
    qint64 bytesRead_ = 0;
    // Raised once a header has at least one byte, so messages count records from 1.
    qint64 record_ = 0;
    std::int64_t lastTimeUs_ = 0;
    RecordingHeader header_;
};

}  // namespace

std::unique_ptr<RecordingReader> openTtyrec(RecordingSource input) {
    return std::make_unique<TtyrecReader>(std::move(input));
}

}  // namespace quibbet::importing

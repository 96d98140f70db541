// ttyrec: records of seconds, microseconds and a length, each a 32-bit
// little-endian number, then that many bytes of output. Times are the
// clock's, so the first record is the start.
#include <QtEndian>

#include "Readers.h"
#include "TextCodec.h"

namespace quibbet::importing {
namespace {

// A record longer than this is no terminal output but a damaged file.
constexpr quint32 kLongestRecord = 64u * 1024 * 1024;

class TtyrecReader : public RecordingReader {
public:
    explicit TtyrecReader(const QString& path) : path_(path), file_(path) {
        openForReading(file_);
        size_ = file_.size();
    }

    const RecordingHeader& header() const override { return header_; }
    qint64 bytesRead() const override { return file_.pos(); }
    qint64 size() const override { return size_; }

    bool next(RecordingEvent& event) override {
        const qint64 at = file_.pos();
        char head[12];
        const qint64 got = file_.read(head, sizeof head);
        if (got == 0) return false;
        ++record_;
        if (got != qint64(sizeof head)) {
            throw malformed(at, QStringLiteral("a record header of 12 bytes, but the file ends "
                                               "after %1")
                                    .arg(got));
        }
        const quint32 seconds = qFromLittleEndian<quint32>(head);
        const quint32 micro = qFromLittleEndian<quint32>(head + 4);
        const quint32 length = qFromLittleEndian<quint32>(head + 8);
        if (micro >= 1000000) {
            throw malformed(at, QStringLiteral("microseconds below 1000000, not %1").arg(micro));
        }
        if (length > kLongestRecord) {
            throw malformed(at, QStringLiteral("a record of at most %1 bytes, not %2")
                                    .arg(kLongestRecord)
                                    .arg(length));
        }
        event = RecordingEvent{};
        event.data = file_.read(length);
        if (event.data.size() != qsizetype(length)) {
            throw malformed(at, QStringLiteral("%1 bytes of output, but the file ends after %2")
                                    .arg(length)
                                    .arg(event.data.size()));
        }
        const std::int64_t time = std::int64_t(seconds) * 1000000 + micro;
        // A clock set back during the recording gives no negative pause.
        event.intervalUs = record_ == 1 ? 0 : std::max<std::int64_t>(time - lastTimeUs_, 0);
        lastTimeUs_ = time;
        return true;
    }

private:
    ImportError malformed(qint64 at, const QString& expected) const {
        return ImportError(QStringLiteral("%1: record %2 at byte %3: error: expected %4")
                               .arg(shownFileName(path_))
                               .arg(record_)
                               .arg(at)
                               .arg(expected));
    }

    QString path_;
    QFile file_;
    qint64 size_ = 0;
    qint64 record_ = 0;
    std::int64_t lastTimeUs_ = 0;
    RecordingHeader header_;
};

}  // namespace

std::unique_ptr<RecordingReader> openTtyrec(const QString& path) {
    return std::make_unique<TtyrecReader>(path);
}

}  // namespace quibbet::importing

// Feeds arbitrary bytes to the recording readers: asciicast (v1, v2, v3),
// ttyrec, and script(1) with its timing file, or to whichever the format
// detection picks. The first byte chooses; for script, the timing file is
// what comes before the first NUL and the typescript the rest.
//
// Each recording is read twice, from memory and from a pipe-like stream
// that can neither seek nor tell its size: both must give the same header,
// events, warnings and error. A reader may throw only ImportError, and its
// events must hold what the import relies on; a cast said to be cut must end
// without a line break. Built and run by tests/fuzz.sh.
#include <QBuffer>
#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Readers.h"
#include "Recording.h"

namespace {

using namespace quibbet::importing;

// Bytes handed out as a pipe hands them: in order, once, no size known.
class Pipe : public QIODevice {
public:
    explicit Pipe(const QByteArray& bytes) : bytes_(bytes) { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override {
        return bytes_.size() - at_ + QIODevice::bytesAvailable();
    }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        const qint64 count = std::min<qint64>(maxSize, bytes_.size() - at_);
        std::memcpy(data, bytes_.constData() + at_, size_t(count));
        at_ += count;
        return count;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray bytes_;
    qsizetype at_ = 0;
};

RecordingSource source(const QByteArray& bytes, const QString& name, bool piped) {
    if (!piped) return sourceOf(bytes, name);
    return {std::make_unique<Pipe>(bytes), name};
}

// All a reader gave, to compare one reading with the other.
struct Reading {
    QByteArray log;
    qint64 bytesRead = 0;
};

[[noreturn]] void fail(const char* what, const QByteArray& input) {
    std::fprintf(stderr, "%s for the input %s\n", what, input.toHex(' ').constData());
    std::abort();
}

Reading read(std::uint8_t choice, const QByteArray& recording, const QByteArray& timing, bool piped,
             const QByteArray& input) {
    Reading reading;
    QByteArray& log = reading.log;
    try {
        RecordingSource in = source(recording, QStringLiteral("rec"), piped);
        RecordingSource timed;
        RecordingFormat format = RecordingFormat::Cast;
        switch (choice % 4) {
            case 0:
                break;
            case 1:
                format = RecordingFormat::Ttyrec;
                break;
            case 2:
                format = RecordingFormat::Script;
                timed = source(timing, QStringLiteral("timing"), piped);
                break;
            default:
                format = detectFormat(in, false);
        }
        const auto reader = openRecording(format, std::move(in), std::move(timed));
        const RecordingHeader& header = reader->header();
        if (header.columns < 1 || header.columns > kLargestTerminal || header.rows < 1 ||
            header.rows > kLargestTerminal) {
            fail("A header's size is out of range", input);
        }
        if ((header.idleLimitSeconds && !(*header.idleLimitSeconds > 0)) ||
            (header.durationUs && *header.durationUs < 0)) {
            fail("A header's time is negative", input);
        }
        log += QByteArray::number(header.columns) + 'x' + QByteArray::number(header.rows) + ' ' +
               QByteArray::number(header.idleLimitSeconds.value_or(-1)) + ' ' +
               QByteArray::number(header.durationUs.value_or(-1)) + '\n';
        RecordingEvent event;
        while (reader->next(event)) {
            if (event.intervalUs < 0) fail("An event's interval is negative", input);
            if (event.kind == RecordingEvent::Kind::Resize &&
                (event.columns < 1 || event.columns > kLargestTerminal || event.rows < 1 ||
                 event.rows > kLargestTerminal)) {
                fail("A resize is out of range", input);
            }
            if (reader->bytesRead() > recording.size()) fail("More bytes read than given", input);
            log += QByteArray::number(int(event.kind)) + ' ' +
                   QByteArray::number(event.intervalUs) + ' ' + QByteArray::number(event.columns) +
                   'x' + QByteArray::number(event.rows) + ' ' + event.data.toHex() + '\n';
        }
        // A cast is cut only inside its last line, which has no line break.
        if (format == RecordingFormat::Cast && !reader->warnings().isEmpty() &&
            recording.endsWith('\n')) {
            fail("A cast that ends with a line break is said to be cut", input);
        }
        for (const QString& warning : reader->warnings()) log += warning.toUtf8() + '\n';
        reading.bytesRead = reader->bytesRead();
    } catch (const ImportError& e) {
        log += "error: " + QByteArray::fromStdString(e.message()) + '\n';
    }
    return reading;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    QByteArray recording = input.mid(1);
    QByteArray timing;
    if (data[0] % 4 == 2) {
        const qsizetype split = recording.indexOf('\0');
        if (split >= 0) {
            timing = recording.left(split);
            recording.remove(0, split + 1);
        }
    }
    const Reading fromMemory = read(data[0], recording, timing, false, input);
    const Reading fromPipe = read(data[0], recording, timing, true, input);
    if (fromMemory.log != fromPipe.log || fromMemory.bytesRead != fromPipe.bytesRead) {
        std::fprintf(stderr, "From memory:\n%s\nFrom a pipe:\n%s\n", fromMemory.log.constData(),
                     fromPipe.log.constData());
        fail("A pipe reads otherwise than memory", input);
    }
    return 0;
}

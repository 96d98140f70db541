#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>

#include "Error.h"

namespace quibbet::importing {

// A recording that cannot be imported. The message says where and what was
// expected ("rec.cast:3: error: expected ...") or what is wrong.
class ImportError : public Error {
public:
    explicit ImportError(const QString& message) : Error(message.toStdString()) {}
};

// "FILE:LINE: error: expected WHAT", the form of a malformed line.
ImportError malformedLine(const QString& file, qint64 line, const QString& expected);

enum class RecordingFormat { Cast, Ttyrec, Script };

// What the recording says about itself before its first event.
struct RecordingHeader {
    int columns = 80;
    int rows = 24;
    // The recorder's cap on pauses, for players.
    std::optional<double> idleLimitSeconds;
    // The recording's length from its start, when it gives one.
    std::optional<std::int64_t> durationUs;
};

struct RecordingEvent {
    enum class Kind {
        Output,  // bytes for the terminal
        Resize,  // the terminal is now `columns` x `rows`
        Marker,  // a place the author marked; `data` is its label
        Exit,    // the recorded program ended
        Other,   // input and the like: only its time counts
    };
    Kind kind = Kind::Output;
    // Microseconds since the previous event, or since the start for the first.
    std::int64_t intervalUs = 0;
    QByteArray data;
    int columns = 0;
    int rows = 0;
};

// Reads a recording one event at a time, so that a long one is never held
// whole. Throws ImportError on a malformed header or event.
class RecordingReader {
public:
    virtual ~RecordingReader() = default;
    virtual const RecordingHeader& header() const = 0;
    // The next event, or false at the end.
    virtual bool next(RecordingEvent& event) = 0;
    // Bytes of the recording read so far, and its size, for progress; the
    // size is 0 when it is not known (a pipe).
    virtual qint64 bytesRead() const = 0;
    virtual qint64 size() const = 0;
    // The recording's name as messages give it.
    virtual QString name() const = 0;

    // What was wrong but did not stop the reading ("rec: record 3 at byte 40:
    // warning: ..."), in the order met.
    const QStringList& warnings() const { return warnings_; }

protected:
    void warn(const QString& message) { warnings_.append(message); }

private:
    QStringList warnings_;
};

// A recording's bytes, from a file, standard input or memory, and the name
// messages give them.
struct RecordingSource {
    std::unique_ptr<QIODevice> device;
    QString name;
};

// Opens `path` for reading, "-" meaning standard input. Throws ImportError.
RecordingSource openSource(const QString& path);
// Bytes held in memory as a recording called `name`.
RecordingSource sourceOf(const QByteArray& bytes, const QString& name);

// The largest terminal a recording may ask for, in columns and in rows.
inline constexpr int kLargestTerminal = 1000;

// Reads `input` as the given format. `timing` is the timing file of a
// script(1) recording and is needed for it. Throws ImportError.
std::unique_ptr<RecordingReader> openRecording(RecordingFormat format, RecordingSource input,
                                               RecordingSource timing = {});
// The same for files; "-" is standard input.
std::unique_ptr<RecordingReader> openRecording(RecordingFormat format, const QString& path,
                                               const QString& timingPath = {});

// The format from the input's first bytes, which are left to be read, else
// from the name's extension (".cast", ".ttyrec" or ".tty", ".typescript" or
// ".script"); a timing file means script(1). Throws ImportError when neither
// tells.
RecordingFormat detectFormat(const RecordingSource& input, bool hasTiming);
RecordingFormat detectFormat(const QString& path, bool hasTiming);

}  // namespace quibbet::importing

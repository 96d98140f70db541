#include "Recording.h"

#include <QFileInfo>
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

void openForReading(QFile& file) {
    if (!file.open(QIODevice::ReadOnly)) {
        throw ImportError(QString::fromUtf16(kCannotOpenFile).arg(shownFileName(file.fileName())));
    }
}

std::int64_t microseconds(double seconds) { return std::llround(seconds * 1e6); }

std::unique_ptr<RecordingReader> openRecording(RecordingFormat format, const QString& path,
                                               const QString& timingPath) {
    switch (format) {
        case RecordingFormat::Cast:
            return openCast(path);
        case RecordingFormat::Ttyrec:
            return openTtyrec(path);
        case RecordingFormat::Script:
            break;
    }
    return openScript(path, timingPath);
}

namespace {

// A first record header as ttyrec writes it: microseconds below a million and
// a length a terminal's output could have.
bool looksLikeTtyrec(const QByteArray& head) {
    if (head.size() < 12) return false;
    const auto word = [&](int at) {
        return quint32(quint8(head[at])) | quint32(quint8(head[at + 1])) << 8 |
               quint32(quint8(head[at + 2])) << 16 | quint32(quint8(head[at + 3])) << 24;
    };
    return word(4) < 1000000 && word(8) < (1u << 24);
}

}  // namespace

RecordingFormat detectFormat(const QString& path, bool hasTiming) {
    if (hasTiming) return RecordingFormat::Script;
    QFile file(path);
    openForReading(file);
    const QByteArray head = file.read(64);
    const QString suffix = QFileInfo(path).suffix().toLower();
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

}  // namespace quibbet::importing

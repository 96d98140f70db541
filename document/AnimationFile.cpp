#include "AnimationFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace quibbet {
namespace {

[[noreturn]] void fail(const char16_t* message) { throw FileError(QString::fromUtf16(message)); }

[[noreturn]] void fail(const char16_t* message, const QString& path) {
    throw FileError(QString::fromUtf16(message).arg(path));
}

qsizetype countLoneBreaks(QByteArrayView bytes) {
    const char* p = bytes.data();
    const qsizetype n = bytes.size();
    qsizetype lone = 0;
    for (qsizetype i = 0; i < n; ++i) {
        if (p[i] == '\r') {
            if (i + 1 < n && p[i + 1] == '\n') {
                ++i;
            } else {
                ++lone;
            }
        } else if (p[i] == '\n') {
            ++lone;
        }
    }
    return lone;
}

// The copy with `lone` more bytes, one for each lone CR or LF.
QByteArray normalisedCopy(QByteArrayView bytes, qsizetype lone) {
    const char* p = bytes.data();
    const qsizetype n = bytes.size();
    QByteArray out(n + lone, Qt::Uninitialized);
    char* o = out.data();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = p[i];
        if (c == '\r' || c == '\n') {
            *o++ = '\r';
            *o++ = '\n';
            if (c == '\r' && i + 1 < n && p[i + 1] == '\n') ++i;
        } else {
            *o++ = c;
        }
    }
    return out;
}

// As normaliseLineBreaks, but hands back `bytes` itself when nothing changes,
// which is the common case of a file that already has CR LF breaks.
QByteArray normalised(QByteArray bytes) {
    const qsizetype lone = countLoneBreaks(bytes);
    if (lone == 0) return bytes;
    if (bytes.size() + lone > kEditorCapacity) fail(kTextExceedsCapacity);
    return normalisedCopy(bytes, lone);
}

// Writes every byte; false when a write stops short.
bool writeAll(QFileDevice& file, QByteArrayView bytes) {
    const char* p = bytes.data();
    qint64 left = bytes.size();
    while (left > 0) {
        const qint64 written = file.write(p, left);
        if (written <= 0) return false;
        p += written;
        left -= written;
    }
    return true;
}

}  // namespace

QByteArray normaliseLineBreaks(QByteArrayView bytes) {
    return normalisedCopy(bytes, countLoneBreaks(bytes));
}

QByteArray readAnimationFile(const QString& path) {
    QFile file(path);
    // Qt refuses to open a directory, but say so plainly rather than rely on it.
    if (path.isEmpty() || QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly)) {
        fail(kCannotOpenFile, path);
    }
    // A pipe or device has no size to check beforehand; it is read up to one
    // byte past the capacity instead.
    if (!file.isSequential() && file.size() > kEditorCapacity) {
        fail(kTextExceedsCapacity);
    }
    const qint64 expected = file.isSequential() ? 0 : file.size();
    QByteArray bytes(expected, Qt::Uninitialized);
    qint64 have = 0;
    while (have < expected) {
        const qint64 got = file.read(bytes.data() + have, expected - have);
        if (got < 0) fail(kStreamReadError);
        if (got == 0) break;
        have += got;
    }
    bytes.truncate(have);
    // Whatever comes past the size seen at opening: all of a pipe, or a file
    // that grew meanwhile.
    char chunk[64 * 1024];
    for (;;) {
        const qint64 got = file.read(chunk, sizeof chunk);
        if (got < 0) fail(kStreamReadError);
        if (got == 0) break;
        if (bytes.size() + got > kEditorCapacity) fail(kTextExceedsCapacity);
        bytes.append(chunk, got);
    }
    return normalised(std::move(bytes));
}

void writeAnimationFile(const QString& path, QByteArrayView bytes) {
    const auto cannotCreate = [&path] { fail(kCannotCreateFile, path); };
    const QFileInfo target(path);
    if (path.isEmpty() || target.isDir()) cannotCreate();

    // A device or a named pipe is written in place: it holds no text to keep,
    // and a replacement would leave a plain file where it stood.
    if (target.exists() && !target.isFile()) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) cannotCreate();
        if (!writeAll(file, bytes)) fail(kStreamWriteError);
        return;
    }

    QSaveFile file(path);
    // Unbuffered, so that the count write() returns is what reached the file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) cannotCreate();
    // After a short write (a full disk, the file size limit) QSaveFile would
    // still commit the cut-off text, so every byte is accounted for here.
    if (!writeAll(file, bytes)) {
        file.cancelWriting();
        fail(kStreamWriteError);
    }
    if (!file.commit()) {
        if (file.error() == QFileDevice::RenameError) cannotCreate();
        fail(kStreamWriteError);
    }
}

}  // namespace quibbet

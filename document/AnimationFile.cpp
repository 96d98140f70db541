#include "AnimationFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QSaveFile>
#include <cerrno>
#include <functional>

#include "TextCodec.h"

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

// Writes all of `bytes` at `offset` and on; the count that reached the file.
qint64 writeAt(int fd, QByteArrayView bytes, qint64 offset) {
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            pwrite(fd, bytes.data() + done, size_t(bytes.size() - done), offset + done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    return done;
}

// The whole content of an open file, or false when it cannot be read.
bool readAll(int fd, QByteArray& content) {
    content.clear();
    char chunk[64 * 1024];
    for (qint64 offset = 0;;) {
        const ssize_t n = pread(fd, chunk, sizeof chunk, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        content.append(chunk, n);
        offset += n;
    }
}

// Writes over the file where it stands, for when replacing it would change
// what it is: its other names (hard links), its owner or group, or a folder
// that takes no temporary file. Its old content is read first and kept in
// memory; the new text is written over it from the start and the file then
// cut to the new length, and if any of that fails, the old content is written
// back and the file given its old length, before the error is reported.
void writeInPlace(const QByteArray& name, QByteArrayView bytes,
                  const std::function<void()>& cannotCreate) {
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) cannotCreate();
    QByteArray old;
    if (!readAll(fd, old)) {
        ::close(fd);
        cannotCreate();
    }
    const bool written =
        writeAt(fd, bytes, 0) == bytes.size() && ftruncate(fd, bytes.size()) == 0 && fsync(fd) == 0;
    if (!written) {
        writeAt(fd, old, 0);
        [[maybe_unused]] const int cut = ftruncate(fd, old.size());
        fsync(fd);
    }
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) fail(kStreamWriteError);
}

// Replaces the file through a temporary file beside it, which takes the old
// file's owner and group, and permissions, before it takes its place. False,
// with nothing changed, when the folder takes no temporary file or the owner
// or group cannot be kept.
bool replaceThroughTemporaryFile(const QString& path, const struct stat* old, QByteArrayView bytes,
                                 const std::function<void()>& cannotCreate) {
    QSaveFile file(path);
    // Unbuffered, so that the count write() returns is what reached the file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return false;
    if (old != nullptr) {
        struct stat made {};
        if (fstat(int(file.handle()), &made) != 0 ||
            ((made.st_uid != old->st_uid || made.st_gid != old->st_gid) &&
             fchown(int(file.handle()), old->st_uid, old->st_gid) != 0)) {
            file.cancelWriting();
            return false;
        }
    }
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
    return true;
}

}  // namespace

QByteArray normaliseLineBreaks(QByteArrayView bytes) {
    return normalisedCopy(bytes, countLoneBreaks(bytes));
}

QByteArray readAnimationFile(const QString& path) {
    const auto cannotOpen = [&path] { fail(kCannotOpenFile, shownFileName(path)); };
    if (path.isEmpty()) cannotOpen();
    // Opened by the name's bytes, which need not be UTF-8.
    const int fd = ::open(encodeFileName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) cannotOpen();
    struct stat info {};
    QFile file;
    if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode) ||
        !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        cannotOpen();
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
    const std::function<void()> cannotCreate = [&path] {
        fail(kCannotCreateFile, shownFileName(path));
    };
    if (path.isEmpty()) cannotCreate();
    const QByteArray name = encodeFileName(path);
    struct stat info {};
    const bool exists = ::stat(name.constData(), &info) == 0;
    if (exists && S_ISDIR(info.st_mode)) cannotCreate();

    // A device or a named pipe is written in place: it holds no text to keep,
    // and a replacement would leave a plain file where it stood.
    if (exists && !S_ISREG(info.st_mode)) {
        QFile file;
        const int fd = ::open(name.constData(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) cannotCreate();
        if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered,
                       QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            cannotCreate();
        }
        if (!writeAll(file, bytes)) fail(kStreamWriteError);
        return;
    }

    // Qt's save file takes the name as Unicode, which a name that is not
    // UTF-8 is not; such a name is written in place.
    const bool unicodeName = QFile::encodeName(path) == name;
    const bool hardLinked = exists && info.st_nlink > 1;
    if (unicodeName && !hardLinked &&
        replaceThroughTemporaryFile(path, exists ? &info : nullptr, bytes, cannotCreate)) {
        return;
    }
    if (!exists && unicodeName) cannotCreate();
    writeInPlace(name, bytes, cannotCreate);
}

}  // namespace quibbet

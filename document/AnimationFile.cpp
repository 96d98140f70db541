#include "AnimationFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QSaveFile>
#include <algorithm>
#include <cerrno>
#include <limits>

#include "TextCodec.h"

namespace quibbet {
namespace {

// What reading or writing a file came to. The helpers below return it, and
// the two public functions raise the FileError it stands for.
enum class Outcome {
    Done,
    CannotOpen,
    CannotCreate,
    TooLong,
    ReadError,
    WriteError,
    // Replacing the file through a temporary file would change what it is;
    // nothing was written.
    NotReplaced,
};

[[noreturn]] void raise(Outcome outcome, const QString& path) {
    const auto message = [](const char16_t* text) { return QString::fromUtf16(text); };
    switch (outcome) {
        case Outcome::CannotOpen:
            throw FileError(message(kCannotOpenFile).arg(shownFileName(path)));
        case Outcome::CannotCreate:
            throw FileError(message(kCannotCreateFile).arg(shownFileName(path)));
        case Outcome::TooLong:
            throw FileError(message(kTextExceedsCapacity));
        case Outcome::ReadError:
            throw FileError(message(kStreamReadError));
        case Outcome::Done:
        case Outcome::NotReplaced:
        case Outcome::WriteError:
            break;
    }
    throw FileError(message(kStreamWriteError));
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

// As normaliseLineBreaks, in place, and without a copy when nothing changes,
// which is the common case of a file that already has CR LF breaks.
Outcome normalise(QByteArray& bytes) {
    const qsizetype lone = countLoneBreaks(bytes);
    if (lone == 0) return Outcome::Done;
    if (bytes.size() + lone > kEditorCapacity) return Outcome::TooLong;
    bytes = normalisedCopy(bytes, lone);
    return Outcome::Done;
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

// Appends what is left to read of an open file to `bytes`, straight into
// their room; TooLong once they would hold more than `limit`.
Outcome readToEnd(int fd, QByteArray& bytes, qint64 limit) {
    constexpr qsizetype kChunk = 64 * 1024;
    qsizetype have = bytes.size();
    for (;;) {
        const qsizetype room = std::max(bytes.capacity() - have, kChunk);
        bytes.resize(have + room);
        const ssize_t n = ::read(fd, bytes.data() + have, size_t(room));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            bytes.truncate(have);
            return n == 0 ? Outcome::Done : Outcome::ReadError;
        }
        have += n;
        if (have > limit) {
            bytes.truncate(have);
            return Outcome::TooLong;
        }
    }
}

// Writes over the file where it stands, for when replacing it would change
// what it is: its other names (hard links), its owner or group, or a folder
// that takes no temporary file. Its old content is read first and kept in
// memory; the new text is written over it from the start and the file then
// cut to the new length, and if any of that fails, the old content is written
// back and the file given its old length, before the error is reported.
Outcome writeInPlace(const QByteArray& name, QByteArrayView bytes) {
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return Outcome::CannotCreate;
    QByteArray old;
    if (readToEnd(fd, old, std::numeric_limits<qint64>::max()) != Outcome::Done) {
        ::close(fd);
        return Outcome::CannotCreate;
    }
    const bool written =
        writeAt(fd, bytes, 0) == bytes.size() && ftruncate(fd, bytes.size()) == 0 && fsync(fd) == 0;
    if (!written) {
        writeAt(fd, old, 0);
        [[maybe_unused]] const int cut = ftruncate(fd, old.size());
        fsync(fd);
    }
    const bool closed = ::close(fd) == 0;
    return written && closed ? Outcome::Done : Outcome::WriteError;
}

// Replaces the file through a temporary file beside it, which takes the old
// file's owner and group, and permissions, before it takes its place. False,
// with nothing changed, when the folder takes no temporary file or the owner
// or group cannot be kept: NotReplaced.
Outcome replaceThroughTemporaryFile(const QString& path, const struct stat* old,
                                    QByteArrayView bytes) {
    QSaveFile file(path);
    // Unbuffered, so that the count write() returns is what reached the file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return Outcome::NotReplaced;
    if (old != nullptr) {
        struct stat made {};
        if (fstat(int(file.handle()), &made) != 0 ||
            ((made.st_uid != old->st_uid || made.st_gid != old->st_gid) &&
             fchown(int(file.handle()), old->st_uid, old->st_gid) != 0)) {
            file.cancelWriting();
            return Outcome::NotReplaced;
        }
    }
    // After a short write (a full disk, the file size limit) QSaveFile would
    // still commit the cut-off text, so every byte is accounted for here.
    if (!writeAll(file, bytes)) {
        file.cancelWriting();
        return Outcome::WriteError;
    }
    if (!file.commit()) {
        return file.error() == QFileDevice::RenameError ? Outcome::CannotCreate
                                                        : Outcome::WriteError;
    }
    return Outcome::Done;
}

Outcome readFile(const QString& path, QByteArray& bytes) {
    if (path.isEmpty()) return Outcome::CannotOpen;
    struct stat info {};
    const int fd = openForReading(path, info);
    if (fd < 0) return Outcome::CannotOpen;
    // A pipe or device has no size to check beforehand; it is read up to one
    // byte past the capacity instead. A file that grew since is read to its
    // new end.
    if (S_ISREG(info.st_mode)) {
        if (info.st_size > kEditorCapacity) {
            ::close(fd);
            return Outcome::TooLong;
        }
        bytes.reserve(qsizetype(info.st_size) + 1);
    }
    const Outcome read = readToEnd(fd, bytes, kEditorCapacity);
    ::close(fd);
    return read == Outcome::Done ? normalise(bytes) : read;
}

Outcome writeFile(const QString& path, QByteArrayView bytes) {
    if (path.isEmpty()) return Outcome::CannotCreate;
    const QByteArray name = encodeFileName(path);
    struct stat info {};
    const bool exists = ::stat(name.constData(), &info) == 0;
    if (exists && S_ISDIR(info.st_mode)) return Outcome::CannotCreate;

    // A device or a named pipe is written in place: it holds no text to keep,
    // and a replacement would leave a plain file where it stood.
    if (exists && !S_ISREG(info.st_mode)) {
        QFile file;
        const int fd = ::open(name.constData(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return Outcome::CannotCreate;
        if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered,
                       QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            return Outcome::CannotCreate;
        }
        return writeAll(file, bytes) ? Outcome::Done : Outcome::WriteError;
    }

    // Qt's save file takes the name as Unicode, which a name that is not
    // UTF-8 is not; such a name is written in place.
    const bool unicodeName = QFile::encodeName(path) == name;
    const bool hardLinked = exists && info.st_nlink > 1;
    if (unicodeName && !hardLinked) {
        const Outcome replaced = replaceThroughTemporaryFile(path, exists ? &info : nullptr, bytes);
        if (replaced != Outcome::NotReplaced) return replaced;
    }
    if (!exists && unicodeName) return Outcome::CannotCreate;
    return writeInPlace(name, bytes);
}

}  // namespace

int openForReading(const QString& path, struct stat& info) {
    // Opened by the name's bytes, which need not be UTF-8. Without O_NONBLOCK,
    // opening a named pipe waits for a writer, for ever if none comes; with
    // it cleared once open, reading such a pipe ends at once, as an empty
    // file does, and a pipe with a writer is read as it comes.
    const int fd = ::open(encodeFileName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 || fstat(fd, &info) != 0 ||
        S_ISDIR(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

AnimationStream::AnimationStream(const QString& path) : path_(path) {
    struct stat info {};
    fd_ = path.isEmpty() ? -1 : openForReading(path, info);
    if (fd_ < 0) raise(Outcome::CannotOpen, path);
    const int flags = fcntl(fd_, F_GETFL);
    if (flags < 0 || fcntl(fd_, F_SETFL, flags | O_NONBLOCK) != 0) {
        ::close(fd_);
        raise(Outcome::CannotOpen, path);
    }
}

AnimationStream::~AnimationStream() { ::close(fd_); }

bool AnimationStream::readAvailable() {
    constexpr qsizetype kChunk = 64 * 1024;
    for (;;) {
        const qsizetype have = bytes_.size();
        bytes_.resize(have + kChunk);
        const ssize_t n = ::read(fd_, bytes_.data() + have, size_t(kChunk));
        bytes_.truncate(have + std::max<ssize_t>(n, 0));
        if (n > 0) {
            if (bytes_.size() > kEditorCapacity) raise(Outcome::TooLong, path_);
            continue;
        }
        if (n == 0) return true;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return false;
        raise(Outcome::ReadError, path_);
    }
}

QByteArray AnimationStream::takeText() {
    QByteArray text = std::move(bytes_);
    bytes_ = QByteArray();
    if (normalise(text) != Outcome::Done) raise(Outcome::TooLong, path_);
    return text;
}

QByteArray normaliseLineBreaks(QByteArrayView bytes) {
    return normalisedCopy(bytes, countLoneBreaks(bytes));
}

QByteArray readAnimationFile(const QString& path) {
    QByteArray bytes;
    const Outcome outcome = readFile(path, bytes);
    if (outcome != Outcome::Done) raise(outcome, path);
    return bytes;
}

void writeAnimationFile(const QString& path, QByteArrayView bytes) {
    const Outcome outcome = writeFile(path, bytes);
    if (outcome != Outcome::Done) raise(outcome, path);
}

}  // namespace quibbet

#include "AnimationFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "OutputMessages.h"
#include "SafeOutput.h"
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
    try {
        // The window's own name is never "-", the standard output's.
        SafeOutput out(encodeFileName(path).toStdString());
        out.write(bytes.data(), std::size_t(bytes.size()));
        out.commit();
    } catch (const OutputError& e) {
        const QString message = e.step() == OutputError::Step::Create
                                    ? QString::fromUtf16(kCannotCreateFile).arg(shownFileName(path))
                                    : QString::fromUtf16(kStreamWriteError);
        throw FileError(message, QString::fromLocal8Bit(e.reason()), outputErrorText(e));
    }
}

}  // namespace quibbet

/*
 * Gathers small writes in held_ and passes them on to the file in one go, retrying short writes
 * until all is written or an attempt fails. Bytes leave held_ when a write reaches the limit, on a
 * seek, or when flushHeld() is called. Closing or destroying the device does not write them, so
 * the owner must call flushHeld() at the end and check its result.
 */
#include "WholeWrites.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace quibbet::exporting {
namespace {

constexpr qsizetype kPiece = 64 * 1024;

}  // namespace

// This opens only the wrapper; the caller opens `file` and keeps it alive.
WholeWrites::WholeWrites(QFileDevice& file) : file_(file) {
    QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

// If the file takes 60 of 100 bytes, the next attempt offers the other 40, and its failure sets
// the reason. A length of 0 succeeds without a write.
bool WholeWrites::writeWhole(const char* data, qint64 length) {
    while (length > 0) {
        // Cleared so that an older error is not taken for this write's.
        errno = 0;
        const qint64 written = file_.write(data, length);
        if (written <= 0) {
            // Saved at once, since later calls may change errno. It is used only where Qt has no
            // reason of its own.
            const int code = errno;
            QString reason = file_.errorString();
            if (code != 0 && (file_.error() == QFileDevice::NoError ||
                              reason == QLatin1String("Unknown error") || reason.isEmpty())) {
                reason = QString::fromLocal8Bit(std::strerror(code));
            }
            setErrorString(reason);
            return false;
        }
        data += written;
        length -= written;
    }
    return true;
}

// held_ is emptied before the write, so bytes of a failed flush are not offered again.
bool WholeWrites::flushHeld() {
    const QByteArray held = std::exchange(held_, {});
    return writeWhole(held.constData(), held.size());
}

// With 60,000 bytes held, 5,000 more are kept, while 5,536 more reach 65,536 and both go out, the
// held ones first to keep the order. Success may mean only that the bytes are held; an error can
// then show up at a later call.
qint64 WholeWrites::writeData(const char* data, qint64 length) {
    if (held_.size() + length < kPiece) {
        held_.append(data, length);
        return length;
    }
    if (!flushHeld() || !writeWhole(data, length)) return -1;
    return length;
}

// The held bytes belong at the old position, so they go out before the file moves. The base class
// is told last, to keep its pos() in step.
bool WholeWrites::seek(qint64 pos) {
    if (!flushHeld()) return false;
    if (!file_.seek(pos)) {
        setErrorString(file_.errorString());
        return false;
    }
    return QIODevice::seek(pos);
}

qint64 WholeWrites::size() const { return file_.size() + held_.size(); }

}  // namespace quibbet::exporting

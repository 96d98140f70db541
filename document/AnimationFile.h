#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>
#include <string>

#include "Error.h"

struct stat;

namespace quibbet {

// A failed read or write of an animation file, with one of the messages below,
// which is the error box's. A failed write also carries the system's reason,
// and the message the command line gives instead, which names the file and
// that reason ("Cannot write file out.txt: No space left on device").
class FileError : public Error {
public:
    explicit FileError(const QString& message) : Error(message.toStdString()) {}
    FileError(const QString& message, const QString& reason, const QString& detailed)
        : Error(message.toStdString()),
          reason_(reason.toStdString()),
          detailed_(detailed.toStdString()) {}

    // The system's reason, or nothing.
    const std::string& reason() const noexcept { return reason_; }
    // The message with the file's name and the reason, or the message alone.
    const std::string& detailedMessage() const noexcept {
        return detailed_.empty() ? message() : detailed_;
    }

private:
    std::string reason_;
    std::string detailed_;
};

// The messages of a FileError; "%1" is the file's path.
inline constexpr char16_t kCannotOpenFile[] = u"Cannot open file %1";
inline constexpr char16_t kCannotCreateFile[] = u"Cannot create file %1";
inline constexpr char16_t kTextExceedsCapacity[] = u"Text exceeds memo capacity";
inline constexpr char16_t kStreamReadError[] = u"Stream read error";
inline constexpr char16_t kStreamWriteError[] = u"Stream write error";

// The largest text the editor takes, in bytes of the file and of the text
// after line breaks were normalised.
inline constexpr qint64 kEditorCapacity = qint64(64) * 1024 * 1024;

// CR LF stays; a lone CR and a lone LF each become CR LF, so LF CR gives two
// line breaks. Nothing else changes.
QByteArray normaliseLineBreaks(QByteArrayView bytes);

// The whole file as bytes, line breaks normalised. `path` may hold bytes that
// are not UTF-8 as decodeFileName() gives them. A file over the editor's
// capacity is refused before it is read.
// Throws FileError: kCannotOpenFile, kTextExceedsCapacity, kStreamReadError.
QByteArray readAnimationFile(const QString& path);

// Opens `path` for reading, as readAnimationFile() does: by the name's bytes
// (decodeFileName()), without waiting for a named pipe's writer (a pipe
// without one reads as empty), and never a directory. The descriptor, which
// blocks as usual, with the file's status in `info`; -1 when it cannot be
// opened.
int openForReading(const QString& path, struct stat& info);

// A named pipe or a device read as its bytes come, never waiting for them, so
// that a window can go on while a writer takes its time. Its text is what
// readAnimationFile() would give.
class AnimationStream {
public:
    // Opens `path` as openForReading() does, keeping reads from waiting.
    // Throws FileError: kCannotOpenFile.
    explicit AnimationStream(const QString& path);
    ~AnimationStream();
    AnimationStream(const AnimationStream&) = delete;
    AnimationStream& operator=(const AnimationStream&) = delete;

    // For a notifier of readable data; a pipe whose writers are gone is
    // readable too, with its end.
    int descriptor() const { return fd_; }
    // Reads what has come, without waiting; true once the end was read.
    // Throws FileError: kTextExceedsCapacity, kStreamReadError.
    bool readAvailable();
    // The text once the end was read, line breaks normalised.
    // Throws FileError: kTextExceedsCapacity.
    QByteArray takeText();

private:
    QString path_;
    int fd_ = -1;
    QByteArray bytes_;
};

// Writes exactly `bytes` to `path` as every output is written (SafeOutput):
// a failed write leaves the previous file as it was, and the file keeps its
// other names, owner, group and permissions. `path` may hold bytes that are
// not UTF-8 as decodeFileName() gives them.
// Throws FileError: kCannotCreateFile, kStreamWriteError, with the reason.
void writeAnimationFile(const QString& path, QByteArrayView bytes);

}  // namespace quibbet

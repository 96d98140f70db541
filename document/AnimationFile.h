#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

#include "Error.h"

namespace quibbet {

// A failed read or write of an animation file, with one of the messages below.
class FileError : public Error {
public:
    explicit FileError(const QString& message) : Error(message.toStdString()) {}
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

// Writes exactly `bytes` to `path`. The bytes go to a temporary file beside the
// target, which takes the target's owner, group and permissions and replaces
// it only once every byte was written, so a failed save leaves the previous
// file as it was. Where a replacement would change what the file is (it has
// other names, its owner or group cannot be kept, its folder takes no
// temporary file) it is written in place instead, its old content kept in
// memory and written back if the write fails. A device or a named pipe is
// written in place. `path` may hold bytes that are not UTF-8 as
// decodeFileName() gives them.
// Throws FileError: kCannotCreateFile, kStreamWriteError.
void writeAnimationFile(const QString& path, QByteArrayView bytes);

}  // namespace quibbet

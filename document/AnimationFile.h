#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>
#include <stdexcept>
#include <string>

namespace quibbet {

// A failed read or write of an animation file. The message is the text the
// error box shows, in UTF-8.
class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The largest text the editor takes, in bytes of the file and of the text
// after line breaks were normalised.
inline constexpr qint64 kEditorCapacity = qint64(64) * 1024 * 1024;

// CR LF stays; a lone CR and a lone LF each become CR LF, so LF CR gives two
// line breaks. Nothing else changes.
QByteArray normaliseLineBreaks(QByteArrayView bytes);

// The whole file as bytes, line breaks normalised. A file over the editor's
// capacity is refused before it is read.
// Throws FileError: "Cannot open file <path>", "Text exceeds memo capacity",
// "Stream read error".
QByteArray readAnimationFile(const QString& path);

// Writes exactly `bytes` to `path`. The bytes go to a temporary file beside the
// target, which replaces the target only once every byte was written, so a
// failed save leaves the previous file as it was. A device or a named pipe is
// written in place.
// Throws FileError: "Cannot create file <path>", "Stream write error".
void writeAnimationFile(const QString& path, QByteArrayView bytes);

}  // namespace quibbet

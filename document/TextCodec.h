#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace quibbet {

// The animation text is bytes; the editor holds a QString. The file's UTF-8 is
// decoded for the editor, with one "\n" per CR LF. Every byte that is not part
// of valid UTF-8, and the bytes of characters the editor would not keep as they
// are (a lone CR or LF, U+2028 and U+2029, which it takes for line breaks, and
// U+FDD0 and U+FDD1, which it uses as marks of its own), become U+DC00 + the
// byte, so that encoding the editor's text gives back exactly the bytes that
// were decoded.
QString decodeAnimationText(QByteArrayView bytes);

// The editor's text as bytes: "\n" and U+2029 become CR LF, U+DC00..U+DCFF the
// byte they stand for, everything else UTF-8.
QByteArray encodeAnimationText(QStringView text);

// A file name's bytes as a QString: valid UTF-8 decoded, every other byte as
// U+DC00 + the byte, so that a name that is not UTF-8 still opens by its bytes.
QString decodeFileName(QByteArrayView bytes);

// The bytes of a file name made by decodeFileName() or typed: U+DC80..U+DCFF
// the byte they stand for, everything else UTF-8.
QByteArray encodeFileName(QStringView name);

// The name as a message shows it: its bytes through shownText(), so that a
// byte that is not UTF-8 is "\xfe" and a control character "\x1b".
QString shownFileName(const QString& name);

}  // namespace quibbet

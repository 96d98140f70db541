#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include "Error.h"

class QIODevice;

namespace quibbet::cli {

// A command line quibbet-cli cannot run; the message says what is wrong with it.
class CommandLineError : public Error {
public:
    // A byte of the command line that is not UTF-8 (decodeFileName()) stays
    // that byte, for reportError() to show.
    explicit CommandLineError(const QString& message);
};

// The bytes as a message shows them: shownText(), so that text from outside
// (a file name, a delay marker, a recording's field) never reaches the
// terminal raw.
QByteArray shown(QByteArrayView bytes);
// The same for text decoded by decodeFileName() or decodeAnimationText(),
// whose bytes that are not UTF-8 are shown as the bytes they stand for.
QByteArray shownDecoded(const QString& text);

// "quibbet-cli: " and the message's bytes as they are: every message quibbet-cli
// writes for the user is signed so.
QByteArray signedMessage(QByteArrayView message);

// Writes signedMessage(shown(message)) and a line break to `err`: whatever a
// message holds, the terminal shows it and obeys nothing of it.
void reportError(QIODevice& err, QByteArrayView message);

// The standard error stream, unbuffered, so that what goes there directly
// keeps its place among the messages.
QIODevice& standardError();

}  // namespace quibbet::cli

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
    explicit CommandLineError(const QString& message) : Error(message.toStdString()) {}
};

// "quibbet-cli: " and the message's bytes as they are: every message quibbet-cli
// writes for the user is signed so.
QByteArray signedMessage(QByteArrayView message);

// Writes signedMessage(message) and a line break to `err`.
void reportError(QIODevice& err, QByteArrayView message);

// The standard error stream, unbuffered, so that what goes there directly
// keeps its place among the messages.
QIODevice& standardError();

}  // namespace quibbet::cli

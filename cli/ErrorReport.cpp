/*
 * Turns messages into bytes that a terminal can show and writes them, signed, to a device; text
 * held as a QString is first encoded back to its bytes.
 */
#include "ErrorReport.h"

#include <QFile>
#include <cstdio>
#include <string_view>

#include "ShownText.h"
#include "TextCodec.h"

namespace quibbet::cli {

CommandLineError::CommandLineError(const QString& message)
    : Error(encodeFileName(message).toStdString()) {}

QByteArray shown(QByteArrayView bytes) {
    return QByteArray::fromStdString(
        shownText(std::string_view(bytes.data(), std::size_t(bytes.size()))));
}

QByteArray shownDecoded(const QString& text) { return shown(encodeFileName(text)); }

QByteArray signedMessage(QByteArrayView message) {
    return QByteArray("quibbet-cli: ").append(message);
}

void reportError(QIODevice& err, QByteArrayView message) {
    err.write(signedMessage(shown(message)) + '\n');
}

QIODevice& standardError() {
    static QFile err;
    // Opened on first use; later calls find it open and return the same device.
    if (!err.isOpen()) err.open(stderr, QIODevice::WriteOnly | QIODevice::Unbuffered);
    return err;
}

}  // namespace quibbet::cli

/*
 * Signs messages and writes them to a given device, and wraps the C stderr stream in one shared
 * QFile, opened on first use.
 */
#include "ErrorReport.h"

#include <QFile>
#include <cstdio>

namespace quibbet::cli {

QByteArray signedMessage(QByteArrayView message) {
    return QByteArray("quibbet-cli: ").append(message);
}

void reportError(QIODevice& err, QByteArrayView message) {
    err.write(signedMessage(message) + '\n');
}

QIODevice& standardError() {
    static QFile err;
    if (!err.isOpen()) err.open(stderr, QIODevice::WriteOnly | QIODevice::Unbuffered);
    return err;
}

}  // namespace quibbet::cli

/*
 * Turns the texts of three option values into numbers, or throws a CommandLineError that quotes
 * the refused text.
 */
#include "RecordingOptions.h"

#include <QRegularExpression>

#include "ErrorReport.h"
#include "Recording.h"

namespace quibbet::cli {

int parseMinDelay(const QString& value) {
    bool ok = false;
    const int ms = value.toInt(&ok);
    if (!ok || ms < 0) {
        throw CommandLineError(
            QStringLiteral("--min-delay: '%1' is not a whole number of milliseconds, 0 or more")
                .arg(value));
    }
    return ms;
}

double parseIdleLimit(const QString& value) {
    bool ok = false;
    const double seconds = value.toDouble(&ok);
    // The range test is written to be met and then negated, so that a NaN, which fails each
    // comparison, is refused too.
    if (!ok || !(seconds >= 0 && seconds <= 1e6)) {
        throw CommandLineError(
            QStringLiteral("--idle-limit: '%1' is not a number of seconds, 0 or more").arg(value));
    }
    return seconds;
}

TerminalSize parseTerminalSize(const QString& value) {
    static const QRegularExpression pattern(QStringLiteral("^(\\d{1,4})x(\\d{1,4})$"));
    const QRegularExpressionMatch match = pattern.match(value);
    // A text that does not match gives empty captures, which toInt() turns into 0, so the size can
    // be built before hasMatch() is looked at. Four digits at most cannot overflow an int.
    const TerminalSize size{match.captured(1).toInt(), match.captured(2).toInt()};
    if (!match.hasMatch() || size.columns < 1 || size.rows < 1 ||
        size.columns > importing::kLargestTerminal || size.rows > importing::kLargestTerminal) {
        throw CommandLineError(QStringLiteral("--size: '%1' is not COLUMNSxROWS, each from 1 to %2")
                                   .arg(value)
                                   .arg(importing::kLargestTerminal));
    }
    return size;
}

}  // namespace quibbet::cli

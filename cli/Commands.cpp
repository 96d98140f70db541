/*
 * Checks files one after another and folds the outcomes into a single exit status, and decodes
 * argv into the strings that the commands work on.
 */
#include "Commands.h"

#include <QIODevice>
#include <algorithm>

#include "AnimationFile.h"
#include "CheckOutput.h"
#include "ErrorReport.h"
#include "TextCodec.h"

namespace quibbet::cli {

int runCheck(const QStringList& files, bool json, QIODevice& out, QIODevice& err) {
    int status = kPlaysToEnd;
    for (const QString& file : files) {
        QByteArray text;
        try {
            text = readAnimationFile(file);
        } catch (const FileError& e) {
            reportError(err, e.message());
            status = kCannotRun;
            continue;
        }
        CheckReport report;
        if (json) {
            report = checkAsJson(file, text, out);
        } else {
            report = checkAnimation(text);
            out.write(formatPlain(file, report));
        }
        // max() lets the worst outcome win in any file order: once a file could not be read, 2
        // stays 2 when a later one stops early.
        if (report.result != CheckReport::Result::End) status = std::max(status, kStopsEarly);
    }
    return status;
}

QStringList commandLine(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments.append(decodeFileName(argv[i]));
    return arguments;
}

}  // namespace quibbet::cli

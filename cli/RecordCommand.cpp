/*
 * Runs a program in a terminal session of its own and writes what its screen showed as an
 * animation. recordCommand checks the options and OUT before anything is started, since a session
 * cannot be repeated, and passes a Request to runRecord. That runs the session to its end, reports
 * how it went, and writes the text held in memory. If OUT cannot be written, keepRecording tries
 * to save the text in a new file elsewhere. Mistakes in the options are thrown as CommandLineError
 * and failures of session or output as Error; both lead to kCannotRun, as does a session whose
 * screen never changed.
 */
#include "RecordCommand.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>

#include "AnimationFile.h"
#include "Commands.h"
#include "ErrorReport.h"
#include "OutputMessages.h"
#include "PtySession.h"
#include "Record.h"
#include "RecordingOptions.h"
#include "SafeOutput.h"
#include "TextCodec.h"

namespace quibbet::cli {
namespace {

using namespace quibbet::importing;

// What the command line asked for: session goes to PtySession and options to recordSession. The
// session's command must hold at least one word, because runRecord takes the first as the
// program's name.
struct Request {
    QString output;
    SessionOptions session;
    ImportOptions options;
    bool quiet = false;
    bool overwrite = false;
};

// The words of `line` as a shell splits them, with its quotes and backslashes
// but nothing else of it: no variables, globs or pipes.
QStringList splitWords(const QString& line) {
    QStringList words;
    QString word;
    // Tells an empty word from no word at all: a '' b gives three words, the middle one empty,
    // though nothing was added to word between the quotes.
    bool inWord = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (c == QLatin1Char('\\')) {
            if (++i == line.size())
                throw CommandLineError(QStringLiteral("--command: a '\\' ends it"));
            word += line[i];
            inWord = true;
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // A quote does not start a new word but continues the current one: --x='a b' becomes
            // the single word --x=a b.
            inWord = true;
            // The loop has no condition of its own; it ends at the matching quote, or by throwing
            // when the line runs out first.
            for (++i;; ++i) {
                if (i == line.size()) {
                    throw CommandLineError(
                        QStringLiteral("--command: the quote %1 is not closed").arg(c));
                }
                if (line[i] == c) break;
                // Within double quotes a backslash disappears only before a backslash, a double
                // quote, $ or a backquote: "a\$b" gives a$b, while "a\nb" keeps its backslash.
                // Within single quotes it is an ordinary character.
                if (c == QLatin1Char('"') && line[i] == QLatin1Char('\\') && i + 1 < line.size() &&
                    QStringLiteral("\\\"$`").contains(line[i + 1])) {
                    ++i;
                }
                word += line[i];
            }
        } else if (c.isSpace()) {
            // Only the first space after a word ends it; further ones find inWord false, so a run
            // of spaces adds no empty words.
            if (inWord) words.append(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    // The last word has no space after it to end it, unless the line closes with one.
    if (inWord) words.append(word);
    return words;
}

QStringList defaultCommand() {
    const char* shell = getenv("SHELL");
    // A SHELL that is set but empty counts as unset. Its value becomes one word and is not split,
    // so a path with spaces in it stays whole.
    return {QFile::decodeName(shell != nullptr && *shell != '\0' ? shell : "/bin/sh")};
}

// Says what the text could not keep, then the summary line, as check gives it.
void report(const Request& request, const ImportResult& result, QIODevice& err) {
    if (result.replacedBrackets > 0) {
        reportError(err, QStringLiteral("%1 '<' and '>' became '\u2039' and '\u203A': a frame "
                                        "cannot hold them")
                             .arg(result.replacedBrackets)
                             .toUtf8());
    }
    if (result.droppedAttributes) {
        reportError(err, QByteArray("colours and attributes (bold, underline, ...) are dropped: "
                                    "a frame holds text only"));
    }
    // With the animation on standard output, the summary goes beside the
    // other messages.
    const bool toStandardOutput = request.output == QLatin1String("-");
    QFile out;
    if (toStandardOutput ? out.open(stderr, QIODevice::WriteOnly)
                         : out.open(stdout, QIODevice::WriteOnly)) {
        out.write(QStringLiteral("%1: %2 frame%3, %4 ms\n")
                      .arg(toStandardOutput ? QStringLiteral("-") : shownFileName(request.output))
                      .arg(result.frames)
                      .arg(result.frames == 1 ? "" : "s")
                      .arg(result.totalMs)
                      .toUtf8());
    }
}

// A session cannot be made again: an animation that could not be written
// goes into a file of its own, in the temporary folder, else beside OUT,
// else in the home folder. Its name, or an empty string.
QString keepRecording(const QString& output, QByteArrayView text, QString& reason) {
    const char* tmpdir = getenv("TMPDIR");
    const char* home = getenv("HOME");
    QByteArray besideOut = encodeFileName(output);
    const qsizetype slash = besideOut.lastIndexOf('/');
    // The folder part of OUT: "out/a.txt" gives "out", "a.txt" gives "." and "/a.txt" gives "/",
    // where cutting at the slash would leave nothing.
    besideOut = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : besideOut.left(slash);
    // The order is the order of preference. An unset HOME leaves an empty entry at the end.
    const std::vector<std::string> folders = {
        tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp", besideOut.toStdString(),
        home != nullptr ? home : ""};
    std::string why;
    const std::string kept = keepInNewFile(folders, "quibbet-record-", ".txt", text.data(),
                                           std::size_t(text.size()), why);
    reason = QString::fromLocal8Bit(why);
    return kept.empty() ? QString() : decodeFileName(QByteArrayView(kept));
}

// An existing OUT is replaced only when asked: it may hold a session that
// cannot be made again either. A device or a pipe is written, not replaced.
void refuseToReplace(const Request& request) {
    if (request.overwrite || request.output == QLatin1String("-")) return;
    struct stat info {};
    // stat() follows symbolic links, so a link to a regular file is refused as well. When it
    // fails, as for a name that does not exist yet, recording goes ahead, and trouble with the
    // path shows up when OUT is written.
    if (::stat(encodeFileName(request.output).constData(), &info) == 0 && S_ISREG(info.st_mode)) {
        throw CommandLineError(QStringLiteral("%1 exists; --overwrite replaces it")
                                   .arg(shownFileName(request.output)));
    }
}

int runRecord(const Request& request, QIODevice& err) {
    const QString program = request.session.command.first();
    if (!request.quiet) {
        reportError(err, QStringLiteral("recording %1 to %2; the recording ends when it exits")
                             .arg(program, shownFileName(request.output))
                             .toUtf8());
    }
    RecordResult result;
    QString ending;
    try {
        // The session lives only inside this block, so it is gone before any message below is
        // printed, also when an exception ends it. That is why its ending is copied out while it
        // still exists.
        PtySession session(request.session);
        result = recordSession(session, request.options);
        ending = session.ending();
    } catch (const Error& e) {
        reportError(err, e.message());
        return kCannotRun;
    }
    // The terminal is the user's again.
    const QString ended =
        ending.isEmpty() ? QString() : QStringLiteral(" (%1 %2)").arg(program, ending);
    // Reaching the limit is not a failure: what was recorded up to then is still written below.
    // The message appears even with --quiet, because the animation is incomplete.
    if (result.full) {
        reportError(err, QStringLiteral("the animation reached the %1 MiB the editor holds: the "
                                        "recording stopped after %2 frames%3; --min-delay joins "
                                        "quick changes and makes it shorter")
                             .arg(kEditorCapacity / (1024 * 1024))
                             .arg(result.animation.frames)
                             .arg(ended)
                             .toUtf8());
    } else if (!ended.isEmpty() && result.changed && !request.quiet) {
        reportError(err, QStringLiteral("the recording ended%1").arg(ended).toUtf8());
    }
    // Checked before writing, so that an empty session does not replace an existing OUT, even with
    // --overwrite.
    if (!result.changed) {
        reportError(err, QStringLiteral("nothing was recorded: the screen never changed%1; %2 "
                                        "is not written")
                             .arg(ended, shownFileName(request.output))
                             .toUtf8());
        return kCannotRun;
    }
    try {
        writeOutputFile(request.output, result.animation.text);
    } catch (const Error& e) {
        reportError(err,
                    QStringLiteral("%1%2").arg(QString::fromUtf8(e.message()), ended).toUtf8());
        QString reason;
        // At this point the recording exists only in memory, and returning without a copy would
        // lose it.
        const QString kept = keepRecording(request.output, result.animation.text, reason);
        if (kept.isEmpty()) {
            reportError(err,
                        QStringLiteral("the recording is lost: no folder took a copy of it (%1)")
                            .arg(reason)
                            .toUtf8());
        } else {
            reportError(
                err,
                QStringLiteral("the recording is kept in %1").arg(shownFileName(kept)).toUtf8());
        }
        // A kept copy does not make this a success: OUT was not written, and a script that relies
        // on the exit status has to learn that.
        return kCannotRun;
    }
    if (!request.quiet) report(request, result.animation, err);
    return kPlaysToEnd;
}

}  // namespace

int recordCommand(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quibbet-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUIBBET_VERSION));
    QIODevice& err = standardError();

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Runs a program on a terminal of its own, shows it here as it runs, and makes an\n"
        "animation of it: each screen becomes a frame, lasting until the screen changed.\n"
        "The recording ends when the program exits (Ctrl-D in a shell). Exit status 0:\n"
        "the animation was written; 2: nothing was written."));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption output(
        {"o", "output"}, "The animation file to write; - writes it to standard output.", "OUT");
    const QCommandLineOption overwrite("overwrite", "Replace OUT if it exists.");
    const QCommandLineOption command(
        "command",
        "The program to run, with its arguments, split at spaces as a shell would but run "
        "without one (sh -c '...' for pipes and the like); by default $SHELL.",
        "CMD");
    const QCommandLineOption minDelay(
        "min-delay", "Join changes closer than this, keeping the later screen (default 0).", "MS");
    const QCommandLineOption idleLimit(
        "idle-limit", "Shorten longer pauses to this (default: keep every pause).", "SECONDS");
    const QCommandLineOption size(
        "size", "The terminal's size, instead of this terminal's (80x24 without a terminal).",
        "COLSxROWS");
    const QCommandLineOption quiet("quiet",
                                   "Say nothing before and after the recording, errors aside.");
    parser.addOptions({output, overwrite, command, minDelay, idleLimit, size, quiet});
    parser.addPositionalArgument("record", "The command.", "record");

    Request request;
    try {
        if (!parser.parse(commandLine(argc, argv))) throw CommandLineError(parser.errorText());
        // showHelp() exits the program, and stands before the other checks so that --help needs no
        // -o.
        if (parser.isSet(helpOption)) parser.showHelp(0);

        QStringList rest = parser.positionalArguments();
        rest.removeFirst();  // "record"
        // Words left over are refused instead of ignored: in "record -o a.txt ls" the ls would
        // otherwise be dropped and the shell recorded in its place.
        if (!rest.isEmpty()) {
            throw CommandLineError(
                QStringLiteral("record takes no FILE; --command names the program to run"));
        }
        if (!parser.isSet(output)) throw CommandLineError(QStringLiteral("record needs -o OUT"));
        request.output = parser.value(output);
        // The animation's text is not for a terminal to obey.
        if (request.output == QLatin1String("-") && isatty(STDOUT_FILENO)) {
            throw CommandLineError(
                QStringLiteral("-o - writes to standard output, which is a terminal here"));
        }
        request.quiet = parser.isSet(quiet);
        request.overwrite = parser.isSet(overwrite);
        if (parser.isSet(command)) {
            request.session.command = splitWords(parser.value(command));
            // An empty or blank --command is an error and does not fall back to the shell, which
            // is only for when the option is absent.
            if (request.session.command.isEmpty()) {
                throw CommandLineError(QStringLiteral("--command: no program to run"));
            }
        } else {
            request.session.command = defaultCommand();
        }
        // With -o -, the check above has made sure that standard output is no terminal, so the
        // program's live output is not shown there and cannot mix with the animation's text.
        request.session.showOutput = isatty(STDOUT_FILENO);
        if (parser.isSet(minDelay))
            request.options.minDelayMs = parseMinDelay(parser.value(minDelay));
        if (parser.isSet(idleLimit)) {
            request.options.idleLimitSeconds = parseIdleLimit(parser.value(idleLimit));
        }
        if (parser.isSet(size)) {
            const TerminalSize terminal = parseTerminalSize(parser.value(size));
            // The size belongs to the session here, as the program runs on a terminal of that
            // size. Without --size both fields keep the defaults of SessionOptions.
            request.session.columns = terminal.columns;
            request.session.rows = terminal.rows;
        }
        // Has to come before runRecord: finding out about an existing OUT only after the session
        // would be too late for the user to choose another name.
        refuseToReplace(request);
    } catch (const CommandLineError& e) {
        reportError(err, e.message());
        err.write("Try 'quibbet-cli record --help'.\n");
        return kCannotRun;
    }
    return runRecord(request, err);
}

}  // namespace quibbet::cli

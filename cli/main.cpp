/*
 * Turns a command line into an exit status. An export, import or record command is handed on
 * before a Qt application exists here; the rest is parsed once and goes through checkOrPlay to
 * check or playFile. Usage mistakes travel as CommandLineError to the one handler in main, while a
 * failure to read a file or deliver a report is printed where it occurs and comes back as a
 * status. A halted playback scans its text a second time, for the diagnostics.
 */
#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <cstring>

#include "AnimationFile.h"
#include "CheckOutput.h"
#include "Commands.h"
#include "ErrorReport.h"
#include "ExportProgram.h"
#include "ImportCommand.h"
#include "PosixTerminal.h"
#include "RecordCommand.h"
#include "Scanner.h"
#include "TerminalPlayer.h"

using namespace quibbet;
using namespace quibbet::cli;

namespace {

int check(const QStringList& files, bool json) {
    QFile out;
    if (!out.open(stdout, QIODevice::WriteOnly)) return kCannotRun;
    // The status is held back until the flush below, since buffered output can still fail after
    // the scan has returned.
    const int status = runCheck(files, json, out, standardError());
    // A report that never arrived is no success (a full disk, a closed pipe).
    if (!out.flush() || out.error() != QFileDevice::NoError) {
        reportError(standardError(),
                    QStringLiteral("cannot write the report: %1").arg(out.errorString()).toUtf8());
        return kCannotRun;
    }
    return status;
}

// The whole text is read before the terminal is taken over, so an unreadable file is reported on
// the ordinary screen. Quitting counts as success like a normal end; only Halt leads to
// kStopsEarly.
int playFile(const QString& file, bool loop) {
    if (!isatty(STDOUT_FILENO)) {
        reportError(standardError(),
                    QStringLiteral("play draws on a terminal, and standard output is not one; "
                                   "'quibbet-cli check --json %1' lists the frames instead")
                        .arg(file)
                        .toUtf8());
        return kCannotRun;
    }
    QByteArray text;
    try {
        text = readAnimationFile(file);
    } catch (const FileError& e) {
        reportError(standardError(), e.message());
        return kCannotRun;
    }

    PlayOutcome outcome;
    try {
        // The terminal lives only inside this block, so it is destroyed before the diagnostics are
        // written, and on a ConversionError before the handler runs.
        PosixTerminal terminal;
        outcome = playInTerminal(terminal, text, loop);
    } catch (const ConversionError&) {
        // Playback that stops with its playing flag still set returns Halt by itself; a
        // ConversionError joins it here on the same path.
        outcome = PlayOutcome::Halt;
    }
    if (outcome != PlayOutcome::Halt) return kPlaysToEnd;

    // The terminal is back; say where the playback stopped, as check does.
    standardError().write(formatDiagnostics(file, checkAnimation(text).diagnostics));
    return kStopsEarly;
}

// check or play, as the command line asks; export, import and record have command lines of
// their own.
int checkOrPlay(const QCommandLineParser& parser, const QCommandLineOption& jsonOption,
                const QCommandLineOption& loopOption) {
    QStringList files = parser.positionalArguments();
    // takeFirst needs a non-empty list, so this test comes first. Afterwards files holds only what
    // followed the command: for 'check a.txt b.txt', the two names.
    if (files.isEmpty())
        throw CommandLineError(
            QStringLiteral("a command is needed: check, play, export, import or record"));
    const QString command = files.takeFirst();

    if (command == QLatin1String("check")) {
        // The parser accepts both options with either command, so each command has to refuse the
        // other's or it would be silently ignored.
        if (parser.isSet(loopOption)) throw CommandLineError(QStringLiteral("--loop is for play"));
        if (files.isEmpty()) throw CommandLineError(QStringLiteral("check needs a FILE"));
        return check(files, parser.isSet(jsonOption));
    }
    if (command == QLatin1String("play")) {
        if (parser.isSet(jsonOption)) throw CommandLineError(QStringLiteral("--json is for check"));
        // With the command already taken off, 'play a.txt b.txt' leaves two entries and is
        // refused, as is 'play' alone with none.
        if (files.size() != 1) throw CommandLineError(QStringLiteral("play takes one FILE"));
        return playFile(files.first(), parser.isSet(loopOption));
    }
    throw CommandLineError(
        QStringLiteral("unknown command '%1'; use check, play, export, import or record")
            .arg(command));
}

}  // namespace

int main(int argc, char* argv[]) {
    // The argc test keeps strcmp away from the null argv[1] of a call without arguments. The word
    // must match exactly and come first; the options after it then never reach the parser below,
    // which would reject those it does not know.
    if (argc > 1 && std::strcmp(argv[1], "export") == 0) return runExportProgram(argv);
    if (argc > 1 && std::strcmp(argv[1], "import") == 0) return importCommand(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "record") == 0) return recordCommand(argc, argv);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quibbet-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUIBBET_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Checks, plays, exports, imports and records Quibbet animations.\n"
        "\n"
        "Commands:\n"
        "  check [--json] FILE...  Scan each file as Play would, to its end, without waiting.\n"
        "                          Exit status 0: every file plays to its end; 1: a file\n"
        "                          halts or has a bad delay; 2: a file cannot be read.\n"
        "  play [--loop] FILE      Play the animation in this terminal; q or Ctrl-C stops.\n"
        "  export FILE -o OUT      Write the animation as a GIF, WebP, asciicast or web page;\n"
        "                          'quibbet-cli export --help' tells more.\n"
        "  import IN -o OUT.txt    Make an animation of a terminal recording (asciicast,\n"
        "                          ttyrec, script); 'quibbet-cli import --help' tells more.\n"
        "  record -o OUT.txt       Run a shell or --command CMD here and make an animation of\n"
        "                          it; 'quibbet-cli record --help' tells more."));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    const QCommandLineOption jsonOption(QStringLiteral("json"),
                                        QStringLiteral("check: JSON Lines, one object per frame "
                                                       "and one closing object per file."));
    const QCommandLineOption loopOption(QStringLiteral("loop"),
                                        QStringLiteral("play: start again at the end."));
    parser.addOption(jsonOption);
    parser.addOption(loopOption);
    parser.addPositionalArgument(QStringLiteral("command"),
                                 QStringLiteral("check, play, export, import or record."),
                                 QStringLiteral("check|play|export|import|record"));
    parser.addPositionalArgument(QStringLiteral("files"), QStringLiteral("Animation files."),
                                 QStringLiteral("FILE..."));

    try {
        // Unlike process, parse neither prints nor exits: a bad option becomes a CommandLineError
        // for the handler below, and help and version must be acted on by hand.
        if (!parser.parse(commandLine(argc, argv))) throw CommandLineError(parser.errorText());
        // showHelp and showVersion end the process. They come before the command is looked for, so
        // '--help' alone is not an error.
        if (parser.isSet(helpOption)) parser.showHelp(0);
        if (parser.isSet(versionOption)) parser.showVersion();
        return checkOrPlay(parser, jsonOption, loopOption);
    } catch (const CommandLineError& e) {
        reportError(standardError(), e.message());
        standardError().write("Try 'quibbet-cli --help'.\n");
        return kCannotRun;
    }
}

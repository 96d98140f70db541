/*
 * Turns a terminal recording, read from files or standard input, into animation text and writes it
 * to OUT. importCommand checks the options and fills a Request; runImport opens the recording and
 * its optional timing file, makes sure OUT is neither of them, settles the format, converts
 * through a reader and writes the result. Mistakes in the command line travel as CommandLineError
 * and get a hint to --help, while those of the import itself travel as Error; both end in
 * kCannotRun. A progress line may be drawn during the conversion, and it is erased before report
 * lists what was lost and prints the summary.
 */
#include "ImportCommand.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>

#include "AnimationFile.h"
#include "Commands.h"
#include "ErrorReport.h"
#include "Import.h"
#include "OutputMessages.h"
#include "RecordingOptions.h"
#include "TextCodec.h"

namespace quibbet::cli {
namespace {

using namespace quibbet::importing;

// Case does not matter, so "CAST" and "cast" are the same. An unknown name throws
// CommandLineError, which importCommand answers like other mistakes in the options.
RecordingFormat parseFormat(const QString& name) {
    const QString lower = name.toLower();
    if (lower == QLatin1String("cast")) return RecordingFormat::Cast;
    if (lower == QLatin1String("ttyrec")) return RecordingFormat::Ttyrec;
    if (lower == QLatin1String("script")) return RecordingFormat::Script;
    throw CommandLineError(
        QStringLiteral("unknown format '%1'; use cast, ttyrec or script").arg(name));
}

// "12.3 of 40.0 MB, 2.4 s" on one line of a terminal, a few times a second.
class Progress {
public:
    Progress(bool enabled, QIODevice& err) : enabled_(enabled), err_(err) { clock_.start(); }
    // Erases the line only if one was drawn. This also runs when an exception leaves runImport's
    // try block, before the handler prints, so an error message starts on a clean line.
    ~Progress() {
        if (shown_) err_.write("\r\x1b[K");
    }

    void update(qint64 done, qint64 total) {
        // Nothing shows in the first 500 ms, so a quick import stays silent, and redraws are at
        // least 100 ms apart. With calls at 450, 520, 590 and 630 ms, only those at 520 and 630
        // draw.
        if (!enabled_ || clock_.elapsed() < 500 || clock_.elapsed() - lastShown_ < 100) return;
        lastShown_ = clock_.elapsed();
        shown_ = true;
        // A pipe does not say how much will come.
        const QString read = total > 0
                                 ? QStringLiteral("%1 of %2 MB read")
                                       .arg(double(done) / 1e6, 0, 'f', 1)
                                       .arg(double(total) / 1e6, 0, 'f', 1)
                                 : QStringLiteral("%1 MB read").arg(double(done) / 1e6, 0, 'f', 1);
        // The carriage return goes back over the previous text, and the closing sequence erases
        // what is left of it when the new text is shorter.
        err_.write('\r' +
                   signedMessage(QStringLiteral("%1, %2 s")
                                     .arg(read)
                                     .arg(double(clock_.elapsed()) / 1000, 0, 'f', 1)
                                     .toUtf8()) +
                   "\x1b[K");
    }

private:
    bool enabled_;
    QIODevice& err_;
    QElapsedTimer clock_;
    qint64 lastShown_ = 0;
    bool shown_ = false;
};

// What the command line asked for. An empty timing means that no timing file was given, and an
// unset format means that runImport has it detected.
struct Request {
    QString input;
    QString timing;
    QString output;
    std::optional<RecordingFormat> format;
    ImportOptions options;
};

// A marker's label on one line of a terminal: up to its first line break,
// at most 80 characters (a byte that is not UTF-8 counting as one), shown as
// every message shows text from outside.
QByteArray shownLabel(const QByteArray& whole) {
    constexpr qsizetype kLongest = 80;
    const QByteArray label = whole.trimmed();
    qsizetype end = label.indexOf('\n');
    if (end < 0) end = label.size();
    // Enough bytes for the characters shown, so that a long label is not
    // decoded whole.
    const qsizetype taken = std::min(end, kLongest * 4);
    // A UTF-8 character takes at most 4 bytes, so 320 bytes hold 80 whole characters whenever the
    // label has that many. A character split by this cut can only lie beyond the 80 that are
    // shown.
    const QString text = decodeFileName(QByteArrayView(label).first(taken));
    qsizetype cut = 0;
    for (qsizetype characters = 0; cut < text.size() && characters < kLongest; ++characters) {
        // A surrogate pair is two QChars but counts as one character, and stepping over both keeps
        // the cut from falling between them.
        cut += text[cut].isHighSurrogate() && cut + 1 < text.size() ? 2 : 1;
    }
    QByteArray shown = shownDecoded(text.first(cut));
    // The ellipsis marks anything left out, later lines included: for "a\nb", taken is 1 and the
    // label has 3 bytes, so "a" is followed by it.
    if (cut < text.size() || taken < label.size()) shown += "\u2026";
    return shown;
}

// Says what the text could not keep, then the summary line, as check gives it.
void report(const Request& request, const ImportResult& result, QIODevice& err) {
    for (const QString& warning : result.warnings) reportError(err, warning.toUtf8());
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
    for (const ImportMarker& marker : result.markers) {
        reportError(err, "marker at " + QByteArray::number(marker.timeMs) +
                             " ms: " + shownLabel(marker.label));
    }
    // With the animation on standard output, the summary goes beside the
    // other messages.
    const bool toStandardOutput = request.output == QLatin1String("-");
    QFile out;
    // A QFile opened on a stdio stream flushes it when closed but leaves the stream itself open.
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

// Refuses an OUT that is `source` itself, under any name: the animation
// would replace the recording.
void refuseToWriteOver(const QString& output, const RecordingSource& source, const char* what) {
    // A source that is not a QFile, or an OUT that does not exist yet, leaves nothing to compare,
    // and the import goes on.
    const auto* file = qobject_cast<const QFile*>(source.device.get());
    struct stat in, out;
    if (!file || fstat(file->handle(), &in) != 0 ||
        stat(encodeFileName(output).constData(), &out) != 0) {
        return;
    }
    // Inode numbers are unique only within one file system, so the device must match too.
    // Comparing them instead of names also catches hard links, symbolic links and different
    // spellings of a path.
    if (in.st_dev == out.st_dev && in.st_ino == out.st_ino) {
        throw ImportError(
            QStringLiteral("-o %1 is the %2 %3 itself; the animation needs a file "
                           "of its own")
                .arg(shownFileName(output), QLatin1String(what), shownFileName(source.name)));
    }
}

int runImport(const Request& request, bool showProgress, QIODevice& err) {
    ImportResult result;
    try {
        // Both would draw on the same stream, so neither could be read whole.
        if (request.input == QLatin1String("-") && request.timing == QLatin1String("-")) {
            throw ImportError(
                QStringLiteral("the recording and its timing cannot both be read "
                               "from standard input"));
        }
        RecordingSource input = openSource(request.input);
        RecordingSource timing;
        if (!request.timing.isEmpty()) timing = openSource(request.timing);
        // These checks have to come before the sources are moved into the reader below, and before
        // OUT is written.
        refuseToWriteOver(request.output, input, "recording");
        if (timing.device) refuseToWriteOver(request.output, timing, "timing file");
        const RecordingFormat format =
            request.format ? *request.format : detectFormat(input, timing.device != nullptr);
        const auto reader = openRecording(format, std::move(input), std::move(timing));
        Progress progress(showProgress, err);
        // The whole animation is built in memory first. If reading or converting throws,
        // writeOutputFile is not reached and an existing OUT is left alone.
        result = importRecording(*reader, request.options,
                                 [&](qint64 done, qint64 total) { progress.update(done, total); });
        writeOutputFile(request.output, result.text);
    } catch (const Error& e) {
        reportError(err, e.message());
        return kCannotRun;
    }
    // Progress went out of scope with the try block, so its line is already gone when these
    // messages appear.
    report(request, result, err);
    return kPlaysToEnd;
}

}  // namespace

int importCommand(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quibbet-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUIBBET_VERSION));
    QIODevice& err = standardError();

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Turns a terminal recording (asciicast v1, v2 or v3, ttyrec, or script(1) with its\n"
        "timing file) into an animation: each screen the recording showed becomes a frame,\n"
        "lasting until the screen changed. Exit status 0: the animation was written;\n"
        "2: nothing was written."));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption output(
        {"o", "output"}, "The animation file to write; - writes it to standard output.", "OUT");
    const QCommandLineOption format(
        "format", "cast, ttyrec or script; by default from the file's content or extension.",
        "FORMAT");
    const QCommandLineOption timing("timing", "script(1)'s timing file (script -T FILE).", "FILE");
    const QCommandLineOption minDelay(
        "min-delay", "Join changes closer than this, keeping the later screen (default 0).", "MS");
    const QCommandLineOption idleLimit(
        "idle-limit",
        "Shorten longer pauses to this; by default the recording's idle_time_limit, if it has "
        "one; 0: keep every pause.",
        "SECONDS");
    const QCommandLineOption size(
        "size", "The terminal's size, instead of the recording's (ttyrec keeps none: 80x24).",
        "COLSxROWS");
    parser.addOptions({output, format, timing, minDelay, idleLimit, size});
    parser.addPositionalArgument("import", "The command.", "import");
    parser.addPositionalArgument("file", "The recording; - reads it from standard input.", "IN");

    Request request;
    try {
        // parse() only returns false on a bad option, where process() would print and exit by
        // itself; this way the error gets the same form and status as the checks below.
        if (!parser.parse(commandLine(argc, argv))) throw CommandLineError(parser.errorText());
        // showHelp() exits the program. It comes before the checks for IN and OUT so that --help
        // works without them.
        if (parser.isSet(helpOption)) parser.showHelp(0);

        QStringList files = parser.positionalArguments();
        // The list must not be empty here: the command word itself is expected as its first entry.
        files.removeFirst();  // "import"
        if (files.size() != 1) throw CommandLineError(QStringLiteral("import takes one IN"));
        if (!parser.isSet(output)) throw CommandLineError(QStringLiteral("import needs -o OUT"));
        request.input = files.first();
        request.output = parser.value(output);
        // The animation's text is not for a terminal to obey.
        if (request.output == QLatin1String("-") && isatty(STDOUT_FILENO)) {
            throw CommandLineError(
                QStringLiteral("-o - writes to standard output, which is a terminal here"));
        }
        // An option that was not given has an empty value, which is what runImport takes to mean
        // no timing file.
        request.timing = parser.value(timing);
        if (parser.isSet(format)) request.format = parseFormat(parser.value(format));
        if (parser.isSet(minDelay))
            request.options.minDelayMs = parseMinDelay(parser.value(minDelay));
        if (parser.isSet(idleLimit)) {
            request.options.idleLimitSeconds = parseIdleLimit(parser.value(idleLimit));
        }
        if (parser.isSet(size)) {
            const TerminalSize terminal = parseTerminalSize(parser.value(size));
            request.options.columns = terminal.columns;
            request.options.rows = terminal.rows;
        }
    } catch (const CommandLineError& e) {
        reportError(err, e.message());
        err.write("Try 'quibbet-cli import --help'.\n");
        return kCannotRun;
    }
    // Progress is drawn only when standard error is a terminal, which keeps its control sequences
    // out of logs and pipes.
    return runImport(request, isatty(STDERR_FILENO), err);
}

}  // namespace quibbet::cli

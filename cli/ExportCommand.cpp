/*
 * Runs the export command: turns the command line into ExportOptions, refuses options that do not
 * fit together, hands the rest to exportAnimation() and turns the outcome into messages and an
 * exit status. A bad value or combination throws CommandLineError, which exportCommand() catches
 * in one place before the export starts. The output format is settled early, since many later
 * checks depend on it; the check for opaque video colours comes last, once defaults, theme and
 * given colours are combined. Messages and the progress line go to standard error, which leaves
 * standard output free for the export.
 */
#include "ExportCommand.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPalette>
#include <QRegularExpression>
#include <climits>
#include <cmath>
#include <optional>

#include "CheckOutput.h"
#include "Commands.h"
#include "DesignFonts.h"
#include "ErrorReport.h"
#include "Export.h"
#include "HtmlWriter.h"
#include "TextCodec.h"

namespace quibbet::cli {
namespace {

using namespace quibbet::exporting;

ExportFormat parseFormat(const QString& name) {
    const QString lower = name.toLower();
    if (lower == QLatin1String("gif")) return ExportFormat::Gif;
    if (lower == QLatin1String("webp")) return ExportFormat::Webp;
    if (lower == QLatin1String("cast")) return ExportFormat::Cast;
    if (lower == QLatin1String("html") || lower == QLatin1String("htm")) return ExportFormat::Html;
    if (lower == QLatin1String("webm")) return ExportFormat::Webm;
    if (lower == QLatin1String("mp4")) return ExportFormat::Mp4;
    if (lower == QLatin1String("svg")) return ExportFormat::Svg;
    if (lower == QLatin1String("png")) return ExportFormat::Png;
    throw CommandLineError(
        QStringLiteral("unknown format '%1'; use gif, webp, cast, html, webm, mp4, svg or png")
            .arg(name));
}

// Digits with an alpha at the end are split here; everything else goes to QColor::fromString(),
// which also knows names and "transparent". Throws CommandLineError when neither way gives a valid
// colour. The option is passed without its dashes.
QColor parseColour(const QString& name, const char* option) {
    // #rgba and #rrggbbaa have their alpha last, as CSS has it; Qt reads
    // eight digits as #aarrggbb.
    static const QRegularExpression withAlpha(
        QStringLiteral("^#([0-9a-fA-F]{3}|[0-9a-fA-F]{6})([0-9a-fA-F]{1,2})$"));
    const QRegularExpressionMatch match = withAlpha.match(name);
    QColor colour;
    // The pattern also matches five and seven digits, so the alpha must have as many digits as one
    // colour part: 3 / 3 is 1 for #rgba, 6 / 3 is 2 for #rrggbbaa. #ff000 gives 1 against 2 and
    // goes to Qt, which finds it invalid.
    if (match.hasMatch() && match.captured(1).size() / 3 == match.captured(2).size()) {
        colour = QColor::fromString(u'#' + match.captured(1));
        QString alpha = match.captured(2);
        // A single digit is doubled, as CSS does: #f008 becomes red with alpha 88 in hexadecimal,
        // which is 136 of 255.
        if (alpha.size() == 1) alpha += alpha;
        colour.setAlpha(alpha.toInt(nullptr, 16));
    } else {
        colour = QColor::fromString(name);
    }
    if (!colour.isValid()) {
        throw CommandLineError(
            QStringLiteral(
                "--%1: '%2' is not a colour (#rrggbb, #rrggbbaa, a name such as white, or "
                "transparent)")
                .arg(QLatin1String(option), name));
    }
    return colour.toRgb();
}

// Both bounds are included. toInt() clears ok for text that is not a number and for a value beyond
// int, so a bound of INT_MAX still refuses larger numbers instead of wrapping.
int parseNumber(const QString& text, const char* option, int low, int high) {
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < low || value > high) {
        throw CommandLineError(QStringLiteral("--%1: '%2' is not a whole number from %3 to %4")
                                   .arg(QLatin1String(option), text)
                                   .arg(low)
                                   .arg(high));
    }
    return value;
}

// The dark theme's colours: light grey on near black, as dark terminals draw.
const QColor kDarkBackground(0x1e, 0x1e, 0x1e);
const QColor kDarkText(0xd8, 0xd8, 0xd8);

// A speed from 0.25 to 4, in thousandths.
int parseSpeed(const QString& text) {
    static const QRegularExpression decimal(QStringLiteral("^\\d{1,2}(\\.\\d{1,3})?$"));
    const double value = decimal.match(text).hasMatch() ? text.toDouble() : 0;
    if (value < 0.25 || value > 4) {
        throw CommandLineError(
            QStringLiteral("--speed: '%1' is not a number from 0.25 to 4 (such as 1.5)").arg(text));
    }
    // Rounded, not cut off, because many decimal fractions are not exact in binary: 1.5 gives 1500
    // and 0.333 gives 333.
    return int(std::lround(value * 1000));
}

// Tells whether an option was given, not whether it leaves anything out: --from 0 counts here.
bool partGiven(const QCommandLineParser& parser) {
    return parser.isSet(QStringLiteral("from")) || parser.isSet(QStringLiteral("to")) ||
           parser.isSet(QStringLiteral("frames"));
}

// How many times, how fast and which part of the animation plays.
void parsePlayOptions(const QCommandLineParser& parser, ExportOptions& options) {
    const auto isSet = [&](const char* name) { return parser.isSet(QLatin1String(name)); };
    const auto value = [&](const char* name) { return parser.value(QLatin1String(name)); };
    // A recording counts as video here: like webm and mp4 it has an end, so it cannot play for
    // ever. options.format must be set before this function runs.
    const bool video = options.format == ExportFormat::Webm ||
                       options.format == ExportFormat::Mp4 || options.format == ExportFormat::Cast;
    if (isSet("once") && isSet("loop")) {
        throw CommandLineError(QStringLiteral("give --once or --loop, not both"));
    }
    if (options.format == ExportFormat::Png && (isSet("loop") || isSet("end-pause"))) {
        throw CommandLineError(
            QStringLiteral("--loop and --end-pause are for animations: a PNG is one picture"));
    }
    // 0 means play for ever, so videos start from one round and the other formats from endless
    // play; --once and --loop then replace this.
    options.loops = video ? 1 : 0;
    if (isSet("once")) options.loops = 1;
    if (isSet("loop")) {
        options.loops = parseNumber(value("loop"), "loop", 0, 65535);
        if (options.loops == 0 && video) {
            throw CommandLineError(QStringLiteral(
                "--loop 0 plays for ever, which a video or a recording cannot: it plays once, "
                "and --loop N holds its frames N times"));
        }
    }
    if (isSet("end-pause")) {
        options.endPauseMs = parseNumber(value("end-pause"), "end-pause", 0, INT_MAX);
    }
    if (isSet("speed")) options.speedPermille = parseSpeed(value("speed"));
    if (isSet("frames") && (isSet("from") || isSet("to"))) {
        throw CommandLineError(QStringLiteral("give --from and --to, or --frames, not both"));
    }
    // --from is read before --to because the check below compares the two; equal values, such as
    // --from 500 --to 500, would leave an empty part and are refused.
    if (isSet("from")) options.fromMs = parseNumber(value("from"), "from", 0, INT_MAX);
    if (isSet("to")) {
        options.toMs = parseNumber(value("to"), "to", 0, INT_MAX);
        if (options.toMs <= options.fromMs) {
            throw CommandLineError(QStringLiteral("--to %1 is not after --from %2: the part "
                                                  "would be empty")
                                       .arg(options.toMs)
                                       .arg(options.fromMs));
        }
    }
    if (isSet("frames")) {
        static const QRegularExpression range(QStringLiteral("^(\\d{1,10})-(\\d{1,10})$"));
        const QRegularExpressionMatch match = range.match(value("frames"));
        // Text that does not match gives 0, which is refused like a real 0, since frames count
        // from 1. Ten digits can exceed INT_MAX but fit in 64 bits, so the range is checked before
        // the casts to int.
        const qint64 first = match.hasMatch() ? match.captured(1).toLongLong() : 0;
        const qint64 last = match.hasMatch() ? match.captured(2).toLongLong() : 0;
        if (first < 1 || last < 1 || first > INT_MAX || last > INT_MAX) {
            throw CommandLineError(
                QStringLiteral("--frames: '%1' is not A-B, two frame numbers counting from 1")
                    .arg(value("frames")));
        }
        if (last < first) {
            throw CommandLineError(
                QStringLiteral("--frames: %1 runs backwards; give the first frame, then the last")
                    .arg(value("frames")));
        }
        options.firstFrame = int(first);
        options.lastFrame = int(last);
    }
}

// Qt's own remarks about the session it runs in (such as a missing runtime
// directory) mean nothing for an export; its errors still show.
void quietMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg) {
        reportError(standardError(), message.toUtf8());
    }
}

// "frame 1200 of 3000, 2.4 s" on one line of a terminal, a few times a second.
class Progress {
public:
    // The clock starts here, and runExport() makes this object only when the first frame is
    // reported, so the times in frameDone() count from then. The device must outlive the object.
    Progress(bool enabled, int total, QIODevice& err)
        : enabled_(enabled), total_(total), err_(err) {
        clock_.start();
    }
    ~Progress() {
        // Wipes the progress line so that the next message starts on an empty one. If no progress
        // was drawn, no escape is written either.
        if (shown_) err_.write("\r\x1b[K");
    }

    void frameDone(int index) {
        // Nothing is drawn in the first half second, so a short export stays quiet, and redraws
        // are at least 100 ms apart: of calls at 480, 520, 600 and 630 ms, the second and the
        // fourth draw.
        if (!enabled_ || clock_.elapsed() < 500 || clock_.elapsed() - lastShown_ < 100) return;
        lastShown_ = clock_.elapsed();
        shown_ = true;
        // Goes back to the start of the line and overwrites it; the escape at the end clears what
        // a longer text left over. reportError() would not do, as it shows escapes as text and
        // adds a line break.
        err_.write('\r' +
                   signedMessage(QStringLiteral("frame %1 of %2, %3 s")
                                     .arg(index)
                                     .arg(total_)
                                     .arg(double(clock_.elapsed()) / 1000, 0, 'f', 1)
                                     .toUtf8()) +
                   "\x1b[K");
    }

private:
    bool enabled_;
    int total_;
    QIODevice& err_;
    QElapsedTimer clock_;
    qint64 lastShown_ = 0;
    bool shown_ = false;
};

// Writes the export and says how it went: 0 when the playback runs to its
// end, 1 when it would stop early (the frames before the stop are exported),
// 2 when nothing could be written.
int runExport(const ExportOptions& options, bool showProgress, QIODevice& err) {
    ExportResult result;
    try {
        // Lives inside the try block so that it is destroyed, and its line wiped, before the
        // handler reports an error or the warnings below are written.
        std::optional<Progress> progress;
        result = exportAnimation(options, [&](int index, int total) {
            // The total arrives only with the first call, so the object is made then.
            if (!progress) progress.emplace(showProgress, total, err);
            progress->frameDone(index);
        });
    } catch (const Error& e) {
        reportError(err, e.message());
        return kCannotRun;
    }
    // "FILE:LINE:COLUMN: warning: MESSAGE" lines, as check writes them.
    err.write(formatDiagnostics(options.input, result.warnings));
    if (!result.written) {
        const QByteArray what =
            options.format == ExportFormat::Html   ? "page"
            : options.format == ExportFormat::Cast ? "recording"
            : options.format == ExportFormat::Webm || options.format == ExportFormat::Mp4
                ? "video"
                : "picture";
        // A playback that halts or meets an error before giving a frame to export counts as
        // stopping early, status 1; one that reaches its end without giving a frame has nothing to
        // export, status 2.
        if (result.report.result != CheckReport::Result::End) {
            const bool part = options.firstFrame > 0 || options.fromMs > 0 || options.toMs >= 0;
            reportError(err, "no " + what + " written: the playback stops before " +
                                 (part ? "the part to export" : "its first frame"));
            return kStopsEarly;
        }
        reportError(err, "no " + what + " written: the animation has no frame");
        return kCannotRun;
    }
    // Reached only when the fragment has been written. The policy goes to standard error, so it
    // does not mix with a fragment sent to standard output.
    if (options.fragment) {
        reportError(err, "a page with a Content-Security-Policy must allow " + result.policy);
    }
    return result.report.result == CheckReport::Result::End ? kPlaysToEnd : kStopsEarly;
}

}  // namespace

// Expects argv with the command word still in it. Sets up Qt, describes the options, reads and
// checks them in one try block, then runs the export and returns the exit status.
int exportCommand(int argc, char* argv[]) {
    // Comes before the application object so that what Qt says while starting is filtered too.
    qInstallMessageHandler(quietMessages);
    // Frames are drawn off screen: no display is needed, nor used.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform variable must be set by now, as the constructor loads the platform plugin. It
    // also takes the options that Qt itself recognises out of argc and argv, so commandLine()
    // below sees the rest. The palette read for the default colours needs this object.
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quibbet-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUIBBET_VERSION));

    QIODevice& err = standardError();

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Writes the frames that Play shows as an animated GIF, an animated WebP, an asciicast v2\n"
        "recording, a web page, a WebM or MP4 video or an animated SVG, or one frame as a PNG.\n"
        "Exit status 0: the animation plays to its end; 1: it stops early, and the frames before\n"
        "the stop are written; 2: nothing was written."));
    // Kept for a lookup after parsing: parse(), unlike process(), does not act on --help by
    // itself.
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption output(
        {"o", "output"}, "The file to write; - for standard output (with --format).", "OUT");
    const QCommandLineOption format(
        "format", "gif, webp, cast, html, webm, mp4, svg or png; by default OUT's extension.",
        "FORMAT");
    const QCommandLineOption size(
        "size",
        "A play area of this many pixels, which wraps and clips as the window's does; "
        "by default the size that holds the largest frame without wrapping.",
        "WxH");
    const QCommandLineOption scale("scale", "Pixels per pixel, for high-density screens (1-8).",
                                   "N");
    const QCommandLineOption font("font", "The font family of the frames.", "FAMILY");
    const QCommandLineOption fontSize("font-size", "The font's height in pixels.", "PIXELS");
    const QCommandLineOption padding(
        "padding", "Pixels of background around the text (0-1000); not for cast.", "PX");
    const QCommandLineOption background(
        "background",
        "The background colour: #rrggbb, #rrggbbaa, a name, or transparent (not for video).",
        "COLOUR");
    const QCommandLineOption foreground("foreground", "The text colour.", "COLOUR");
    const QCommandLineOption theme(
        "theme",
        "light (the play area's colours, the default), dark, or auto: svg and html follow the "
        "viewer's light or dark setting; --background and --foreground win over it.",
        "light|dark|auto");
    const QCommandLineOption once("once", "Play once and keep the last frame: --loop 1.");
    const QCommandLineOption loop(
        "loop",
        "Play N times, then keep the last frame; 0 plays for ever, the default but for webm, mp4 "
        "and cast, which hold their frames N times (default 1).",
        "N");
    const QCommandLineOption endPause(
        "end-pause", "Keep the last frame up this many milliseconds more at the end of each round.",
        "MS");
    const QCommandLineOption speed(
        "speed", "Play this many times as fast, from 0.25 to 4: 2 halves every delay.", "X");
    const QCommandLineOption from(
        "from",
        "Export from this many milliseconds in; a frame up then is shown for the time it has "
        "left.",
        "MS");
    const QCommandLineOption to("to", "Export until this many milliseconds in.", "MS");
    const QCommandLineOption frames("frames", "Export frames A to B, counting from 1.", "A-B");
    const QCommandLineOption fragment(
        "fragment",
        "html: a <div> to paste into a page of one's own, several to a page, instead of a whole "
        "page; what the page's Content-Security-Policy must allow goes to stderr.");
    const QCommandLineOption poster(
        "poster",
        "html: the frame shown before play and without script: the one up at MS milliseconds, "
        "or by default the first frame that is not blank.",
        "MS|first-nonblank");
    const QCommandLineOption fit(
        "fit",
        "html: width (the default) scales the play area down to the width it has, its text "
        "scaled and its lines kept; none keeps its size.",
        "width|none");
    const QCommandLineOption at(
        "at",
        "png, svg: the frame up this many milliseconds into the export (default 0), as a still.",
        "MS");
    const QCommandLineOption frame("frame", "png, svg: frame N, counting from 1, instead.", "N");
    parser.addOptions({output,     format,   size,   scale, font,     fontSize, padding, background,
                       foreground, theme,    once,   loop,  endPause, speed,    from,    to,
                       frames,     fragment, poster, fit,   at,       frame});
    // These declarations feed the help text only; the parser does not enforce positional
    // arguments, so their number is checked after parsing.
    parser.addPositionalArgument("export", "The command.", "export");
    parser.addPositionalArgument("file", "The animation.", "FILE");

    ExportOptions options;
    options.font = designFont(FontKind::Fixed);
    options.background = QGuiApplication::palette().color(QPalette::Window);
    options.text = QGuiApplication::palette().color(QPalette::WindowText);
    try {
        // File names are bytes: one that is not UTF-8 opens by its bytes, as
        // in the window.
        if (!parser.parse(commandLine(argc, argv))) throw CommandLineError(parser.errorText());
        // Looked at before FILE and -o are required, so "export --help" works alone. showHelp()
        // prints the help and ends the process, so nothing after it runs.
        if (parser.isSet(helpOption)) parser.showHelp(0);

        QStringList files = parser.positionalArguments();
        // The command word is itself a positional argument, and removeFirst() needs a list that is
        // not empty, so argv must hold that word.
        files.removeFirst();  // "export"
        if (files.size() != 1) throw CommandLineError(QStringLiteral("export takes one FILE"));
        if (!parser.isSet(output)) throw CommandLineError(QStringLiteral("export needs -o OUT"));
        options.input = files.first();
        options.output = parser.value(output);
        const QByteArray in = encodeFileName(options.input), out = encodeFileName(options.output);
        struct stat inStat {};
        struct stat outStat {};
        // "-" means standard output and not a file of that name, so it skips both checks on an
        // existing output.
        const bool outExists =
            options.output != QLatin1String("-") && stat(out.constData(), &outStat) == 0;
        if (outExists && S_ISDIR(outStat.st_mode)) {
            throw CommandLineError(
                QStringLiteral("-o: %1 is a directory; give the name of a file to write")
                    .arg(shownFileName(options.output)));
        }
        // Compares device and inode instead of names, so a link to the animation or another
        // spelling of its path is recognised too. An input that stat() cannot find passes this
        // check.
        if (outExists && stat(in.constData(), &inStat) == 0 && inStat.st_dev == outStat.st_dev &&
            inStat.st_ino == outStat.st_ino) {
            throw CommandLineError(
                QStringLiteral("-o: %1 is the animation itself; give another file to write")
                    .arg(shownFileName(options.output)));
        }
        if (options.output == QLatin1String("-") && !parser.isSet(format)) {
            throw CommandLineError(
                QStringLiteral("-o - writes to standard output, and --format says in what"));
        }
        // --format wins over the extension. suffix() is what follows the last dot: a.b.gif gives
        // gif, and a name without a dot gives an empty text, which parseFormat() refuses. The
        // checks below rely on this format.
        options.format = parseFormat(parser.isSet(format) ? parser.value(format)
                                                          : QFileInfo(options.output).suffix());
        options.fragment = parser.isSet(fragment);
        if (options.fragment && options.format != ExportFormat::Html) {
            throw CommandLineError(QStringLiteral("--fragment is for --format html only"));
        }
        if (parser.isSet(poster)) {
            if (options.format != ExportFormat::Html) {
                throw CommandLineError(QStringLiteral("--poster is for --format html only"));
            }
            if (parser.value(poster) != QLatin1String("first-nonblank")) {
                options.posterMs = parseNumber(parser.value(poster), "poster", 0, INT_MAX);
            }
        }
        if (parser.isSet(fit)) {
            if (options.format != ExportFormat::Html) {
                throw CommandLineError(QStringLiteral("--fit is for --format html only"));
            }
            if (parser.value(fit) != QLatin1String("width") &&
                parser.value(fit) != QLatin1String("none")) {
                throw CommandLineError(
                    QStringLiteral("--fit: '%1' is not width or none").arg(parser.value(fit)));
            }
            options.fitWidth = parser.value(fit) == QLatin1String("width");
        }
        const bool stillFormat =
            options.format == ExportFormat::Png || options.format == ExportFormat::Svg;
        if ((parser.isSet(at) || parser.isSet(frame)) && !stillFormat) {
            throw CommandLineError(QStringLiteral("--at and --frame are for --format png or svg"));
        }
        // Set for svg alone, because an svg can also be animated; a PNG is one picture with or
        // without --at or --frame.
        options.still =
            options.format == ExportFormat::Svg && (parser.isSet(at) || parser.isSet(frame));
        if (parser.isSet(at) && parser.isSet(frame)) {
            throw CommandLineError(QStringLiteral("give --at or --frame, not both"));
        }
        if (parser.isSet(at)) options.atMs = parseNumber(parser.value(at), "at", 0, INT_MAX);
        if (parser.isSet(frame)) {
            options.frame = parseNumber(parser.value(frame), "frame", 1, INT_MAX);
        }
        // Must follow parseFormat(), because the format decides the default number of rounds and
        // which loop options are allowed.
        parsePlayOptions(parser, options);
        if (parser.isSet(frame) && partGiven(parser)) {
            throw CommandLineError(QStringLiteral(
                "--frame counts the animation's own frames: give --at for a still of a part"));
        }
        if (parser.isSet(size)) {
            static const QRegularExpression pattern(QStringLiteral("^(\\d{1,5})x(\\d{1,5})$"));
            const QRegularExpressionMatch match = pattern.match(parser.value(size));
            // The pattern lets zeros through, so 0x480 is refused here. At most five digits a side
            // keep toInt() from overflowing.
            if (!match.hasMatch() || match.captured(1).toInt() == 0 ||
                match.captured(2).toInt() == 0) {
                throw CommandLineError(QStringLiteral("--size: '%1' is not WIDTHxHEIGHT in pixels")
                                           .arg(parser.value(size)));
            }
            options.size = QSize(match.captured(1).toInt(), match.captured(2).toInt());
        }
        if (parser.isSet(padding)) {
            if (options.format == ExportFormat::Cast) {
                throw CommandLineError(
                    QStringLiteral("--padding is for pictures, videos, svg and html: a cast's "
                                   "player keeps its own margins"));
            }
            options.padding = parseNumber(parser.value(padding), "padding", 0, 1000);
        }
        if (parser.isSet(scale)) options.scale = parseNumber(parser.value(scale), "scale", 1, 8);
        if (parser.isSet(font)) setFontFamilies(options.font, {parser.value(font)});
        if (parser.isSet(fontSize)) {
            options.font.setPixelSize(parseNumber(parser.value(fontSize), "font-size", 1, 1000));
        }
        if (parser.isSet(theme)) {
            const QString name = parser.value(theme);
            if (name != QLatin1String("light") && name != QLatin1String("dark") &&
                name != QLatin1String("auto")) {
                throw CommandLineError(
                    QStringLiteral("--theme: '%1' is not light, dark or auto").arg(name));
            }
            if (name == QLatin1String("auto") && options.format != ExportFormat::Svg &&
                options.format != ExportFormat::Html) {
                throw CommandLineError(QStringLiteral(
                    "--theme auto follows the viewer's light or dark setting, which only svg and "
                    "html can; give light or dark"));
            }
            // "light" needs no branch: the palette colours set as defaults above are that theme.
            if (name == QLatin1String("dark")) {
                options.background = kDarkBackground;
                options.text = kDarkText;
            } else if (name == QLatin1String("auto")) {
                // The light colours stay and a dark pair is added beside them. From here on, a
                // valid dark colour is the sign that auto was chosen.
                options.darkBackground = kDarkBackground;
                options.darkText = kDarkText;
            }
        }
        // A colour given wins over the theme's, dark or light.
        if (parser.isSet(background)) {
            options.background = parseColour(parser.value(background), "background");
            // Under auto the given colour replaces the dark one as well, so --background white
            // stays white whatever the viewer's setting, while the text still follows that setting
            // unless --foreground is given too.
            if (options.darkBackground.isValid()) options.darkBackground = options.background;
        }
        if (parser.isSet(foreground)) {
            options.text = parseColour(parser.value(foreground), "foreground");
            if (options.darkText.isValid()) options.darkText = options.text;
        }
        // Tested on the final colours, after theme and options have been applied. An alpha below
        // 255 in either one is refused: "transparent" has 0 and #fff8 has 136.
        if ((options.format == ExportFormat::Webm || options.format == ExportFormat::Mp4) &&
            (options.background.alpha() != 255 || options.text.alpha() != 255)) {
            throw CommandLineError(QStringLiteral(
                "a video has no transparency: --background and --foreground must be opaque "
                "colours for webm and mp4"));
        }
    } catch (const CommandLineError& e) {
        reportError(err, e.message());
        // Follows only mistakes in the command line; a failure of the export itself is reported by
        // runExport(), without this hint.
        err.write("Try 'quibbet-cli export --help'.\n");
        return kCannotRun;
    }
    // The progress line redraws itself with terminal escapes, so it is enabled only when standard
    // error is a terminal and not a log file or a pipe.
    return runExport(options, isatty(STDERR_FILENO), err);
}

}  // namespace quibbet::cli

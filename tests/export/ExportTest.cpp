// quibbet-cli export, read back with tools that share no code with it:
// ImageMagick for the GIF, webpmux for the WebP, asciinema for the cast and
// a headless browser for the page.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSize>
#include <QTemporaryDir>
#include <QUrl>
#include <cstdlib>
#include <vector>

#include "InFolder.h"

namespace {

using quibbet::InFolder;
using quibbet::Result;

class Export : public InFolder<> {
protected:
    // What ImageMagick reads in a GIF: one "WIDTHxHEIGHT+X+Y DELAY" line a frame.
    QStringList gifFrames(const QString& gif) const {
        const Result r = run("identify", {"-format", "%wx%h%X%Y %T\n", path(gif)});
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        return QString::fromUtf8(r.out).split('\n', Qt::SkipEmptyParts);
    }

    // The frame durations webpmux reads in a WebP.
    std::vector<int> webpDurations(const QString& webp) const {
        const Result r = run("webpmux", {"-info", path(webp)});
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        std::vector<int> durations;
        static const QRegularExpression row(
            QStringLiteral("^\\s*\\d+:\\s+\\d+\\s+\\d+\\s+\\w+\\s+\\d+\\s+\\d+\\s+(\\d+)"));
        for (const QString& line : QString::fromUtf8(r.out).split('\n')) {
            const QRegularExpressionMatch m = row.match(line);
            if (m.hasMatch()) durations.push_back(m.captured(1).toInt());
        }
        return durations;
    }
};

// Start times in a GIF are kept to hundredths: each frame must start within
// 5 ms of the sum of the delays before it, however those delays round.
TEST_F(Export, GifFramesStartWithinFiveMillisecondsOfTheirTime) {
    struct Case {
        const char* name;
        QByteArray text;
        std::vector<long long> shown;  // delays of the frames the GIF keeps
    };
    const Case cases[] = {
        {"thirds", "A<333>B<333>C<333>D<333>E<333>F<333>", {333, 333, 333, 333, 333, 333}},
        {"short waits", "A<10>B<4>C<4>D<4>E<1>F<333>", {10, 4, 4, 4, 1, 333}},
        {"zero and negative left out", "A<0>B<250>C<0>D<-5>E<$FA>F<>G<15>", {250, 250, 15}},
        {"huge", "A<2147483647>B<$7FFFFFFF>C<20>", {2147483647, 2147483647, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write("t.txt", c.text);
        const Result r = exportFile({"t.txt", "-o", "t.gif"});
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        long long exact = 0, stored = 0;
        std::size_t frame = 0;
        for (const QString& line : gifFrames("t.gif")) {
            // Pictures after the first of a long wait only lengthen it.
            const bool continuation = line.startsWith("1x1+0+0") && frame > 0 && stored + 5 < exact;
            if (!continuation) {
                ASSERT_LT(frame, c.shown.size()) << line.toStdString();
                EXPECT_LE(std::llabs(stored - exact), 5) << "frame " << frame;
                exact += c.shown[frame++];
            }
            stored += 10 * line.section(' ', 1).toLongLong();
        }
        EXPECT_EQ(frame, c.shown.size());
        EXPECT_LE(std::llabs(stored - exact), 5);
    }
}

TEST_F(Export, GifKeepsTheChangedRectangleAndJoinsFramesThatLookTheSame) {
    write("t.txt", "ab\r\ncd\r\n<100>ab\r\ncd\r\n<50>ab\r\nxd\r\n<100>a&b\r\nxd\r\n<100>");
    const Result r = exportFile({"t.txt", "-o", "t.gif"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const QStringList frames = gifFrames("t.gif");
    ASSERT_EQ(frames.size(), 3) << frames.join('|').toStdString();
    EXPECT_TRUE(frames[0].startsWith(frames[0].section('+', 0, 0) + "+0+0"));
    EXPECT_TRUE(frames[0].endsWith(" 15"));  // 100 + 50 ms
    // Only the line that changed is stored again, and "&" underlines the b.
    const QSize whole = QSize(frames[0].section('x', 0, 0).toInt(),
                              frames[0].section('x', 1).section('+', 0, 0).toInt());
    for (int i = 1; i < 3; ++i) {
        const int height = frames[i].section('x', 1).section('+', 0, 0).toInt();
        const int top = frames[i].section('+', 2).section(' ', 0, 0).toInt();
        EXPECT_LT(height, whole.height()) << frames[i].toStdString();
        EXPECT_GT(top, 0) << frames[i].toStdString();
    }
}

TEST_F(Export, ShortGifDelaysAreNamedAndWebpKeepsThem) {
    write("t.txt", "A<100>\r\nB<10>\r\nC<3>\r\nD<100>\r\n");
    const Result gif = exportFile({"t.txt", "-o", "t.gif"});
    EXPECT_EQ(gif.status, 0);
    EXPECT_EQ(gif.err.toStdString(),
              "t.txt:2:2: warning: frame 2 lasts 10 ms and is stored as 10 ms: browsers show a "
              "GIF frame of 10 ms or less for 100 ms; --format webp keeps its time\n"
              "t.txt:3:2: warning: frame 3 lasts 3 ms and is stored as 0 ms: browsers show a "
              "GIF frame of 10 ms or less for 100 ms; --format webp keeps its time\n");

    const Result webp = exportFile({"t.txt", "--format", "webp", "-o", "t.img"});
    EXPECT_EQ(webp.status, 0) << webp.err.toStdString();
    EXPECT_TRUE(webp.err.isEmpty()) << webp.err.toStdString();
    EXPECT_EQ(webpDurations("t.img"), (std::vector<int>{100, 10, 3, 100}));
}

TEST_F(Export, WebpLeavesOutFramesShownForNoTime) {
    write("t.txt", "A<0>B<333>C<-5>D<$FA>E<>F<333>F<100>");
    const Result r = exportFile({"t.txt", "-o", "t.webp"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(webpDurations("t.webp"), (std::vector<int>{333, 250, 433}));
}

// An opaque WebP has no alpha, and a picture stores only what changed.
TEST_F(Export, WebpStoresOnlyWhatChanged) {
    write("t.txt", "ab\r\ncd\r\n<100>ab\r\nxd\r\n<100>");
    ASSERT_EQ(exportFile({"t.txt", "-o", "t.webp"}).status, 0);
    const Result info = run("webpmux", {"-info", path("t.webp")});
    const QString out = QString::fromUtf8(info.out);
    EXPECT_TRUE(out.contains(QRegularExpression("Features present: animation\n")))
        << out.toStdString();
    static const QRegularExpression size(QStringLiteral("Canvas size: (\\d+) x (\\d+)"));
    static const QRegularExpression second(QStringLiteral("\n\\s*2:\\s+(\\d+)\\s+(\\d+)\\s+no"));
    const QRegularExpressionMatch canvas = size.match(out), frame = second.match(out);
    ASSERT_TRUE(canvas.hasMatch() && frame.hasMatch()) << out.toStdString();
    EXPECT_LT(frame.captured(2).toInt(), canvas.captured(2).toInt());
}

// A WebP frame lasts at most 2^24 - 1 ms: a longer wait goes on in frames
// that change nothing, and times beyond an int still add up.
TEST_F(Export, WebpKeepsWaitsBeyondItsLongestFrame) {
    write("t.txt", "A<2147483647>B<$7FFFFFFF>C<20>");
    const Result r = exportFile({"t.txt", "-o", "t.webp"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
    long long total = 0;
    for (const int d : webpDurations("t.webp")) total += d;
    EXPECT_EQ(total, 2LL * 2147483647 + 20);

    // Each picture, as ImageMagick puts the frames together, is the frame
    // that is up then.
    ASSERT_EQ(run("convert", {"t.webp", "-coalesce", "f-%d.png"}).status, 0);
    long long start = 0;
    const std::vector<int> durations = webpDurations("t.webp");
    for (std::size_t i = 0; i < durations.size(); ++i) {
        const int frame = start < 2147483647 ? 1 : start < 2LL * 2147483647 ? 2 : 3;
        if (i == 0 || i + 1 == durations.size() || start == 2147483647 - 127) {
            SCOPED_TRACE(i);
            ASSERT_EQ(
                exportFile({"t.txt", "--frame", QString::number(frame), "-o", "e.png"}).status, 0);
            const Result same = run(
                "compare", {"-metric", "AE", QStringLiteral("f-%1.png").arg(i), "e.png", "null:"});
            EXPECT_EQ(same.err, "0");
        }
        start += durations[i];
    }
}

TEST_F(Export, CastPlaysInAsciinema) {
    write("t.txt",
          "tick\r\n<400>\r\n\tA&&B "
          "&x\r\n\xe7\x8c\xab\xe7\x8c\xab\xe7\x8c\xab\xe7\x8c\xab\xe7\x8c\xab\xe7\x8c\xab\xe7\x8c"
          "\xab!\r\n<-5>\r\nend<1500>\r\n");
    const Result r = exportFile({"t.txt", "-o", "t.cast"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const QList<QByteArray> lines = read("t.cast").split('\n');
    ASSERT_EQ(lines.size(), 6);  // header, three frames, the end, and the last newline
    const QJsonObject header = QJsonDocument::fromJson(lines[0]).object();
    EXPECT_EQ(header["version"].toInt(), 2);
    EXPECT_EQ(header["width"].toInt(), 15);  // seven wide characters and "!"
    EXPECT_EQ(header["height"].toInt(), 3);
    EXPECT_EQ(header["title"].toString(), "t.txt");
    EXPECT_GE(header["idle_time_limit"].toDouble(), 1.5);
    const double times[] = {0, 0.4, 0.4, 1.9};
    for (int i = 0; i < 4; ++i) {
        const QJsonArray event = QJsonDocument::fromJson(lines[i + 1]).array();
        EXPECT_DOUBLE_EQ(event[0].toDouble(), times[i]) << i;
        EXPECT_EQ(event[1].toString(), "o");
    }
    EXPECT_EQ(QJsonDocument::fromJson(lines[4]).array()[2].toString(), "");

    // asciinema wants a terminal to read its keys from.
    const Result shown = run("script", {"-qec", "asciinema cat t.cast", "/dev/null"});
    ASSERT_EQ(shown.status, 0) << shown.err.toStdString();
    const QByteArray screen = shown.out;
    EXPECT_TRUE(screen.contains("\x1b[2J\x1b[Htick\r\n"));
    EXPECT_TRUE(screen.contains("        A&B \x1b[4mx\x1b[24m\r\n\xe7\x8c\xab"))
        << screen.toStdString();
    EXPECT_TRUE(screen.contains("\x1b[Hend"));
}

// The page's player in a headless browser: which frame is up at a given
// time, as the page says.
class Page : public Export {};

TEST_F(Page, PlaysOnTheTimeline) {
    // Loading the page takes some of the browser's time: the frames are long.
    write("t.txt", "one<1000>two<0>three<1000>four<1000>");
    ASSERT_EQ(exportFile({"t.txt", "-o", "t.html"}).status, 0);
    EXPECT_EQ(framesAt("t.html", {500, 1500, 2500, 4500}, "seen.html"),
              "500=1 1500=3 2500=4 4500=3");

    ASSERT_EQ(exportFile({"t.txt", "--once", "-o", "once.html"}).status, 0);
    EXPECT_EQ(framesAt("once.html", {4500}, "seen-once.html"), "4500=4");
}

TEST_F(Page, RunsNoScriptButItsOwn) {
    const QString name = "<script>alert(1)&amp;x.txt";
    write(name, "a&&b &c \"'\\u003c/script\r\n<100>");
    ASSERT_EQ(exportFile({name, "-o", "t.html"}).status, 0);
    const QByteArray dom = domOnce("t.html", "</main>");
    EXPECT_TRUE(dom.contains("<title>&lt;script&gt;alert(1)&amp;amp;x.txt</title>"))
        << dom.toStdString();
    EXPECT_EQ(dom.count("<script"), 2);
    EXPECT_TRUE(dom.contains(">a&amp;b <u>c</u> \"'\\u003c/script\n</div>")) << dom.toStdString();
}

// A pipe or a device is written as it stands; only a regular file is replaced
// through a temporary file, which would otherwise take the pipe's place.
TEST_F(Export, WritesIntoAPipeAndLeavesItThere) {
    write("a.txt", "A<100>B<100>");
    const QByteArray fifo = path("out.cast").toLocal8Bit();
    ASSERT_EQ(mkfifo(fifo.constData(), 0600), 0);
    QProcess reader;
    reader.start("cat", {path("out.cast")});
    ASSERT_TRUE(reader.waitForStarted());
    const Result r = exportFile({"a.txt", "-o", "out.cast"});
    // A reader left waiting on a pipe that was replaced never ends.
    if (!reader.waitForFinished(10000)) reader.kill();
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(reader.readAllStandardOutput().startsWith("{\"height\":1,"));
    const QFileInfo after(path("out.cast"));
    EXPECT_TRUE(after.exists() && !after.isFile()) << "the pipe was replaced by a file";
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"a.txt"});
}

// A write that fails names its reason, here a file size limit, and leaves
// nothing behind.
TEST_F(Export, AFailedWriteNamesItsReason) {
    QByteArray text;
    for (int i = 0; i < 2000; ++i) text += QByteArray::number(i) + "<10>";
    write("t.txt", text);
    for (const char* format : {"svg", "gif", "webp", "html", "cast"}) {
        SCOPED_TRACE(format);
        const Result r =
            run("sh", {"-c", "trap '' XFSZ; ulimit -f 8; exec \"$0\" \"$@\"", QUIBBET_CLI, "export",
                       "t.txt", "--format", format, "-o", "out"});
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(r.err.endsWith(": File too large\n")) << r.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(path("out")));
    }
}

// "-o -" writes to standard output, a GIF into a pipe too; "--" ends the
// options; a name that is not UTF-8 is opened by its bytes.
TEST_F(Export, StandardOutputAndNames) {
    write("-x.txt", "ab<100>cd<100>");
    for (const char* format : {"gif", "svg", "webp"}) {
        SCOPED_TRACE(format);
        const QString file = QStringLiteral("x.") + format;
        ASSERT_EQ(exportFile({"-o", file, "--", "-x.txt"}).status, 0);
        const Result piped = exportFile({"--format", format, "-o", "-", "--", "-x.txt"});
        EXPECT_EQ(piped.status, 0) << piped.err.toStdString();
        EXPECT_EQ(piped.out, read(file));
    }
    const QByteArray name = path("bad").toLocal8Bit() + "\xff" + "name.txt";
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "ab<100>cd<100>", 14), 14);
    ::close(fd);
    const Result r = run(
        "sh", {"-c", "exec \"$0\" export \"$(printf 'bad\\377name.txt')\" -o b.svg", QUIBBET_CLI});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(read("b.svg"), read("x.svg").replace("-x.txt", "bad\xef\xbf\xbdname.txt"));

    // An OUT that is not UTF-8 is written by its bytes too.
    const Result out = run(
        "sh", {"-c", "exec \"$0\" export -o \"$(printf 'out\\376.svg')\" -- -x.txt", QUIBBET_CLI});
    EXPECT_EQ(out.status, 0) << out.err.toStdString();
    QFile written;
    const int outFd = ::open((path("out").toLocal8Bit() + "\xfe.svg").constData(), O_RDONLY);
    ASSERT_GE(outFd, 0);
    ASSERT_TRUE(written.open(outFd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
    EXPECT_EQ(written.readAll(), read("x.svg"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Hidden | QDir::Files).filter(".quibbet-"),
              QStringList());
}

// A playback that stops early exports the frames before the stop and says
// where, as check does; a failure leaves no file and an existing one as it was.
TEST_F(Export, StopsAndFailures) {
    write("halt.txt", "A<100>B<100>(>_<)<100>");
    write("error.txt", "A<100>B<1 0>");
    write("empty.txt", "no marker");
    write("early.txt", "(>_<)<100>");
    write("old.gif", "old");
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    const struct {
        const char* name;
        QStringList args;
        int status;
        QByteArray err;
        const char* output;  // written, or nullptr when nothing may be
    } cases[] = {
        {"halt",
         {"halt.txt", "-o", "h.gif"},
         1,
         "halt.txt:1:14: warning: playback stops here: this '>' comes before the next marker's "
         "'<'\n",
         "h.gif"},
        {"error",
         {"error.txt", "-o", "e.cast"},
         1,
         "error.txt:1:8: error: '1 0' is not a valid integer value\n",
         "e.cast"},
        {"unreadable input",
         {"missing.txt", "-o", "old.gif"},
         2,
         "quibbet-cli: Cannot open file missing.txt\n",
         nullptr},
        {"unknown format",
         {"halt.txt", "-o", "x.bmp"},
         2,
         "quibbet-cli: unknown format 'bmp'; use gif, webp, cast, html, webm, mp4, svg or png\n"
         "Try 'quibbet-cli export --help'.\n",
         nullptr},
        {"bad size",
         {"halt.txt", "--size", "10by10", "-o", "old.gif"},
         2,
         "quibbet-cli: --size: '10by10' is not WIDTHxHEIGHT in pixels\n"
         "Try 'quibbet-cli export --help'.\n",
         nullptr},
        {"too large",
         {"halt.txt", "--size", "60000x60000", "--scale", "8", "-o", "old.gif"},
         2,
         "",
         nullptr},
        {"poster for a GIF",
         {"halt.txt", "--poster", "100", "-o", "old.gif"},
         2,
         "quibbet-cli: --poster is for --format html only\nTry 'quibbet-cli export --help'.\n",
         nullptr},
        {"bad poster",
         {"halt.txt", "--poster", "first", "-o", "x.html"},
         2,
         "quibbet-cli: --poster: 'first' is not a whole number from 0 to 2147483647\n"
         "Try 'quibbet-cli export --help'.\n",
         nullptr},
        {"bad fit",
         {"halt.txt", "--fit", "height", "-o", "x.html"},
         2,
         "quibbet-cli: --fit: 'height' is not width or none\nTry 'quibbet-cli export --help'.\n",
         nullptr},
        {"no output",
         {"halt.txt"},
         2,
         "quibbet-cli: export needs -o OUT\nTry 'quibbet-cli export --help'.\n",
         nullptr},
        {"a folder",
         {"halt.txt", "-o", "folder"},
         2,
         "quibbet-cli: -o: folder is a directory; give the name of a file to write\n"
         "Try 'quibbet-cli export --help'.\n",
         nullptr},
        {"the animation itself",
         {"halt.txt", "--format", "svg", "-o", "halt.txt"},
         2,
         "quibbet-cli: -o: halt.txt is the animation itself; give another file to write\n"
         "Try 'quibbet-cli export --help'.\n",
         nullptr},
        {"standard output needs a format",
         {"halt.txt", "-o", "-"},
         2,
         "quibbet-cli: -o - writes to standard output, and --format says in what\n"
         "Try 'quibbet-cli export --help'.\n",
         nullptr},
        {"no frame",
         {"empty.txt", "-o", "old.gif"},
         2,
         "quibbet-cli: no picture written: the animation has no frame\n",
         nullptr},
        {"a halt before the first frame",
         {"early.txt", "-o", "old.gif"},
         1,
         "early.txt:1:2: warning: playback stops here: this '>' comes before the next marker's "
         "'<'\nquibbet-cli: no picture written: the playback stops before its first frame\n",
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = exportFile(c.args);
        EXPECT_EQ(r.status, c.status);
        if (!c.err.isEmpty()) {
            EXPECT_EQ(r.err.toStdString(), c.err.toStdString());
        }
        EXPECT_TRUE(r.out.isEmpty());
        if (c.output) {
            EXPECT_TRUE(QFileInfo::exists(path(c.output)));
        }
        EXPECT_EQ(read("old.gif"), "old");
        EXPECT_EQ(QDir(dir.path()).entryList({"*.gif", "*.cast", "*.png"}, QDir::Files).size(),
                  1 + (c.output ? 1 : 0));
        if (c.output) QFile::remove(path(c.output));
    }
    EXPECT_EQ(read("halt.txt"), "A<100>B<100>(>_<)<100>");
    // The frames before the halt: A and B.
    ASSERT_EQ(exportFile({"halt.txt", "-o", "h.webp"}).status, 1);
    EXPECT_EQ(webpDurations("h.webp"), (std::vector<int>{100, 100}));

    // An output that cannot be written.
    const Result r = exportFile({"halt.txt", "-o", "no/such/dir/x.gif"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.startsWith("quibbet-cli: Cannot create file no/such/dir/x.gif"))
        << r.err.toStdString();
    const Result full = exportFile({"halt.txt", "-o", "/dev/full"});
    EXPECT_EQ(full.status, 2) << full.err.toStdString();
}

}  // namespace

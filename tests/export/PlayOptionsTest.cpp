// How fast, how often and which part of an animation quibbet-cli export
// plays, read back with tools that share no code with it: webpmux and
// ImageMagick for the pictures' times and loop counts, ffprobe for the video,
// asciinema's file as JSON, and a headless browser for the page and the SVG.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrl>
#include <cstdlib>
#include <numeric>
#include <vector>

#include "InFolder.h"

namespace {

using quibbet::InFolder;
using quibbet::Result;

// Runs the command line's export on small texts written to a temporary folder and checks the files
// it makes by reading them back with other programs. The fixture's helpers turn those programs'
// printed output into lists of delays, loop counts or packets; for the SVG and the page, a test
// writes a small HTML file around the export whose script reports what the browser shows. Most
// tests are a table of options and expected results, looped over with the same file names, so each
// row's export has to be read before the next one replaces it.
class PlayOptions : public InFolder<> {
protected:
    // The frame durations webpmux reads in a WebP.
    std::vector<long long> webpDurations(const QString& webp) const {
        // The frame table has a line for each frame: its number and a colon, two numbers, a word,
        // two more numbers, then the duration, which is the one group captured. Headings and the
        // other lines of the report do not match and are passed over.
        const Result r = run("webpmux", {"-info", path(webp)});
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        std::vector<long long> durations;
        static const QRegularExpression row(
            QStringLiteral("^\\s*\\d+:\\s+\\d+\\s+\\d+\\s+\\w+\\s+\\d+\\s+\\d+\\s+(\\d+)"));
        for (const QString& line : QString::fromUtf8(r.out).split('\n')) {
            const QRegularExpressionMatch m = row.match(line);
            if (m.hasMatch()) durations.push_back(m.captured(1).toLongLong());
        }
        return durations;
    }

    // The field's name goes into the pattern unescaped, so it must hold no characters special to a
    // regular expression. The value is what follows the colon up to the next space, and is empty
    // when the field is not found.
    QString webpmuxSays(const QString& webp, const char* field) const {
        const QString info = QString::fromUtf8(run("webpmux", {"-info", path(webp)}).out);
        return QRegularExpression(QLatin1String(field) + QStringLiteral("\\s*:\\s*(\\S+)"))
            .match(info)
            .captured(1);
    }

    // How many times ImageMagick plays a GIF: "" once, "0" for ever.
    QString gifIterations(const QString& gif) const {
        // A report with no Iterations line leaves the capture empty, and that is how a GIF that
        // plays once is told from one that plays for ever, which gives "0".
        const Result r = run("identify", {"-verbose", path(gif)});
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        return QRegularExpression(QStringLiteral("Iterations: (\\d+)"))
            .match(QString::fromUtf8(r.out))
            .captured(1);
    }

    // The GIF's delays in hundredths, as ImageMagick reads them.
    std::vector<long long> gifDelays(const QString& gif) const {
        // The format is printed for each frame, so the newline in it is what separates one delay
        // from the next.
        const Result r = run("identify", {"-format", "%T\n", path(gif)});
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        std::vector<long long> delays;
        for (const QByteArray& line : r.out.split('\n')) {
            // The output ends in a newline, so the split leaves an empty last piece; without this
            // test it would count as one more delay of 0.
            if (!line.isEmpty()) delays.push_back(line.toLongLong());
        }
        return delays;
    }

    // The video's packets, each "START+DURATION" in milliseconds, by ffprobe.
    QStringList videoPackets(const QString& video) const {
        // ffprobe prints a packet as "0,500", which becomes "0+500" below. Its times are in units
        // of the stream's time base, so they read as milliseconds only while that base is a
        // thousandth of a second.
        const Result r = run("ffprobe", {"-v", "error", "-select_streams", "v", "-show_entries",
                                         "packet=pts,duration", "-of", "csv=p=0", path(video)});
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        return QString::fromUtf8(r.out).replace(',', '+').split('\n', Qt::SkipEmptyParts);
    }

    // A page that reads an SVG in an <object> from beside it.
    QByteArray domOnce(const QString& page, const QByteArray& reported) const {
        // Chromium treats files as strangers to each other, and without this flag the page's
        // script could not reach into the SVG's document. This hides the base's domOnce for the
        // tests here, but framesAt, being in the base, still calls the base's own without the
        // flag.
        return InFolder::domOnce(page, reported, {"--allow-file-access-from-files"});
    }
};

// Four frames that start at 0, 300, 600 and 900 ms and end at 1200; the expected values below are
// worked out from these.
const QByteArray kFour = "A<300>B<300>C<300>D<300>";

// Each row: the options, and the WebP's delays that they give. The part
// starts and ends inside frames; speeds scale what is left.
TEST_F(PlayOptions, PartsSpeedsAndPausesGiveTheseDelays) {
    // The order is part, speed, pause. From 150 at speed 1.5, the frames have 150, 300, 300 and
    // 300 ms left, which give 100, 200, 200 and 200. At speed 2 with a pause of 100 the last frame
    // is 300 / 2 + 100 = 250, not 200. In "thirds carried" the frames end at 33.3, 66.7, 100 and
    // 133.3 ms, rounded to 33, 67, 100 and 133, so the delays between them are 33, 34, 33 and 33.
    const struct {
        const char* name;
        QByteArray text;
        QStringList args;
        std::vector<long long> delays;
    } cases[] = {
        {"whole", kFour, {}, {300, 300, 300, 300}},
        {"twice as fast", kFour, {"--speed", "2"}, {150, 150, 150, 150}},
        {"a quarter", kFour, {"--speed", "0.25"}, {1200, 1200, 1200, 1200}},
        {"thirds carried", "A<100>B<100>C<100>D<100>", {"--speed", "3"}, {33, 34, 33, 33}},
        {"from inside a frame", kFour, {"--from", "200"}, {100, 300, 300, 300}},
        {"to inside a frame", kFour, {"--to", "700"}, {300, 300, 100}},
        {"both", kFour, {"--from", "250", "--to", "650"}, {50, 300, 50}},
        {"from a frame's start", kFour, {"--from", "300", "--to", "600"}, {300}},
        {"to past the end", kFour, {"--from", "900", "--to", "5000"}, {300}},
        {"part, then speed", kFour, {"--from", "150", "--speed", "1.5"}, {100, 200, 200, 200}},
        {"frames", kFour, {"--frames", "2-3"}, {300, 300}},
        {"frames past the end", kFour, {"--frames", "3-99"}, {300, 300}},
        {"end pause", kFour, {"--end-pause", "1000"}, {300, 300, 300, 1300}},
        {"end pause on a frame up for no time", "A<300>B<0>", {"--end-pause", "500"}, {300, 500}},
        {"end pause keeps its own time",
         kFour,
         {"--speed", "2", "--end-pause", "100"},
         {150, 150, 150, 250}},
        {"frames, pause", kFour, {"--frames", "1-2", "--end-pause", "50"}, {300, 350}},
    };
    for (const auto& c : cases) {
        // Names the row in any failure below, which would otherwise show only the line of the
        // loop's body.
        SCOPED_TRACE(c.name);
        write("t.txt", c.text);
        const Result r = exportFile(QStringList{"t.txt", "-o", "t.webp"} + c.args);
        // A failed export ends the whole test here, so that the delays of the previous row's file
        // are not read in its place.
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_EQ(webpDurations("t.webp"), c.delays);
    }
}

// Rounding each scaled delay on its own would drift: 600 frames of 7 ms at
// 3 times the speed are 1400 ms, and 2 ms each would give 1200.
TEST_F(PlayOptions, ScaledDelaysDoNotDrift) {
    QByteArray text;
    // The letters alternate so that each frame differs from the one before. Together they last 600
    // * 7 = 4200 ms.
    for (int i = 0; i < 600; ++i) text += (i % 2 ? "A" : "B") + QByteArray("<7>");
    write("t.txt", text);
    const struct {
        const char* speed;
        // The 4200 ms divided by the speed: at 2.75 that is 1527.2727 ms, kept as 1527273 so that
        // the comparison needs no floating point.
        long long exact;  // in thousandths of a millisecond
    } cases[] = {{"3", 1400000}, {"1.5", 2800000}, {"0.3", 14000000}, {"2.75", 1527273}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.speed);
        ASSERT_EQ(exportFile({"t.txt", "--speed", c.speed, "-o", "t.webp"}).status, 0);
        const std::vector<long long> delays = webpDurations("t.webp");
        // The total alone would not show frames that had been merged or dropped, so their number
        // is checked as well.
        EXPECT_EQ(delays.size(), 600u);
        const long long total = std::accumulate(delays.begin(), delays.end(), 0LL) * 1000;
        // Both sides are in thousandths, so this allows the total to be off by one millisecond
        // over all 600 frames. At 2.75 a total of 1527 ms is 273 away.
        EXPECT_LE(std::llabs(total - c.exact), 1000) << total;
    }
    // The GIF's hundredths carry theirs too.
    ASSERT_EQ(exportFile({"t.txt", "--speed", "0.3", "-o", "t.gif"}).status, 0);
    // At 0.3 a frame lasts 23.33 ms, or 2.33 hundredths. Rounded one by one to 2 they would add up
    // to 1200; carried on, they reach the 14000 ms exactly, as 1400 hundredths.
    const std::vector<long long> hundredths = gifDelays("t.gif");
    EXPECT_EQ(std::accumulate(hundredths.begin(), hundredths.end(), 0LL), 1400);
}

// Each format plays as often as --loop says, or says it cannot.
TEST_F(PlayOptions, LoopCountsInEachFormat) {
    write("t.txt", "one<1000>two<1000>");
    // A row with no options expects the same as --loop 0, and --once the same as --loop 1. 65535
    // is the largest count that --loop takes.
    const struct {
        QStringList args;
        const char* gif;   // ImageMagick's plays: "" once, "0" for ever
        const char* webp;  // webpmux's loop count: the plays, 0 for ever
    } cases[] = {
        {{}, "0", "0"},
        {{"--loop", "0"}, "0", "0"},
        {{"--once"}, "", "1"},
        {{"--loop", "1"}, "", "1"},
        {{"--loop", "3"}, "3", "3"},
        {{"--loop", "65535"}, "65535", "65535"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        ASSERT_EQ(exportFile(QStringList{"t.txt", "-o", "t.gif"} + c.args).status, 0);
        EXPECT_EQ(gifIterations("t.gif"), c.gif);
        ASSERT_EQ(exportFile(QStringList{"t.txt", "-o", "t.webp"} + c.args).status, 0);
        EXPECT_EQ(webpmuxSays("t.webp", "Loop Count"), c.webp);
    }

    // A video and a recording hold the frames once for each time, each round
    // ending with the pause.
    const Result video =
        exportFile({"t.txt", "--loop", "3", "--end-pause", "500", "--speed", "2", "-o", "t.mp4"});
    ASSERT_EQ(video.status, 0) << video.err.toStdString();
    // At speed 2 each frame is 500 ms, and the pause of 500, which the speed leaves alone, makes
    // the second one 1000. A round is thus 1500 ms, and the three start at 0, 1500 and 3000.
    EXPECT_EQ(videoPackets("t.mp4"),
              (QStringList{"0+500", "500+1000", "1500+500", "2000+1000", "3000+500", "3500+1000"}));
    ASSERT_EQ(exportFile({"t.txt", "--loop", "2", "-o", "t.cast"}).status, 0);
    QList<double> times;
    // The first line of the recording is its header, an object and not an event. Each line after
    // it is an array that begins with the event's time in seconds.
    for (const QByteArray& line : read("t.cast").split('\n').mid(1)) {
        if (!line.isEmpty()) times.append(QJsonDocument::fromJson(line).array()[0].toDouble());
    }
    // Two rounds of two one-second frames start at 0, 1, 2 and 3; the event at 4 keeps the last
    // frame up for its full second.
    EXPECT_EQ(times, (QList<double>{0, 1, 2, 3, 4}));

    // The SVG stops on the last frame after its rounds, and the page too.
    ASSERT_EQ(exportFile({"t.txt", "--loop", "2", "-o", "t.svg"}).status, 0);
    // The script stops the SVG's clock and sets it by hand, so nothing depends on how fast the
    // browser runs. After each jump it waits 20 ms for the change to take effect, then reads the
    // text found at a point inside the first letters. With rounds of 2000 ms, 2500 is in "one"
    // again, and 4500 is past the end at 4000.
    write("seek.html",
          "<!DOCTYPE html><html><body style=\"margin:0\"><object id=\"o\" data=\"t.svg\" "
          "type=\"image/svg+xml\"></object><pre id=\"log\"></pre><script>\n"
          "const o = document.getElementById('o');\n"
          "o.addEventListener('load', async () => {\n"
          "  const doc = o.contentDocument, root = doc.documentElement, out = [];\n"
          "  root.pauseAnimations();\n"
          "  for (const t of [1500, 2500, 3500, 4500, 100000]) {\n"
          "    root.setCurrentTime(t / 1000);\n"
          "    await new Promise((done) => setTimeout(done, 20));\n"
          "    out.push(t + '=' + doc.elementFromPoint(2, 7).textContent);\n"
          "  }\n"
          "  document.getElementById('log').textContent = out.join(' ');\n"
          "});\n</script></body></html>\n");
    // The text waited for is written with the last of the times, so the others are there by then.
    // It must not occur in the page's own script, which is part of the dump too; there the number
    // is followed by a bracket.
    EXPECT_TRUE(domOnce("seek.html", "100000=")
                    .contains("1500=two 2500=one 3500=two 4500=two 100000=two</pre>"));
    ASSERT_EQ(exportFile({"t.txt", "--loop", "2", "-o", "t.html"}).status, 0);
    ASSERT_EQ(exportFile({"t.txt", "-o", "ever.html"}).status, 0);
    // Frames count from 1. At 2500 ms the second round is on its first frame; at 4500 both rounds
    // are over and the last frame stays.
    EXPECT_EQ(framesAt("t.html", {2500, 4500}, "seen.html"), "2500=1 4500=2");
    // Without --loop the page goes on, and 4500 ms is 500 ms into the third round, on the first
    // frame again.
    EXPECT_EQ(framesAt("ever.html", {4500}, "seen-ever.html"), "4500=1");
}

// An SVG still is the one frame up at that time of the export, as the PNG
// takes it, with nothing that moves; a browser draws it.
TEST_F(PlayOptions, SvgStillIsTheFrameUpThen) {
    // "one" is up until 100, "four" until 200, "five" until 300 and the second "one" until 400.
    // "two" and "three" are up for no time, so --at passes them by, while --frame can still pick
    // "two".
    write("t.txt", "one<100>two<0>three<-5>four\r\n<100>\r\nfive<100>\r\none<100>\r\n");
    // --at counts in the exported time, after the part and the speed are applied. At speed 2 "one"
    // ends at 50, so 50 is already "four"; with --from 150 time 0 falls in the middle of "four". A
    // time past the end gives the last frame.
    const struct {
        QStringList args;
        const char* shown;
    } cases[] = {
        {{"--at", "0"}, "one"},
        {{"--at", "99"}, "one"},
        {{"--at", "100"}, "four"},
        {{"--at", "250"}, "five"},
        {{"--at", "100000"}, "one"},
        {{"--frame", "2"}, "two"},
        {{"--at", "50", "--speed", "2"}, "four"},
        {{"--at", "0", "--from", "150"}, "four"},
        {{"--at", "160", "--frames", "3-5"}, "five"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const Result r = exportFile(QStringList{"t.txt", "-o", "t.svg"} + c.args);
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        const QByteArray svg = read("t.svg");
        EXPECT_FALSE(svg.contains("<animate")) << svg.toStdString();
        // One text element means that the other frames are left out of the file and not just
        // hidden.
        EXPECT_EQ(svg.count("<text"), 1) << svg.toStdString();
        // The brackets do two jobs: the opening one shows domOnce that the script has run, since
        // the element starts empty, and the pair makes the comparison cover the whole text and not
        // a part of it.
        write("still.html",
              "<!DOCTYPE html><html><body><object id=\"o\" data=\"t.svg\" "
              "type=\"image/svg+xml\"></object><pre id=\"log\"></pre><script>\n"
              "o.addEventListener('load', () => { log.textContent = '[' + "
              "o.contentDocument.querySelector('text').textContent + ']'; });\n"
              "</script></body></html>\n");
        EXPECT_TRUE(
            domOnce("still.html", "<pre id=\"log\">[").contains(QByteArray("[") + c.shown + "]"));
    }
}

// The padding is background around the play area, the same picture inside
// it: in each picture format, in the SVG as Chromium draws it, in the video's
// size and around the page's play area.
TEST_F(PlayOptions, PaddingSurroundsTheSamePicture) {
    write("t.txt", "ab\r\ncd<300>xy<300>");
    // The programs run in the test's folder, so the pictures can be given by their bare names.
    const auto magick = [&](const QStringList& args) {
        const Result r = run("convert", args);
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        return r.out.trimmed();
    };
    const auto size = [&](const QString& png) {
        return magick({png, "-format", "%w %h", "info:"}).split(' ');
    };
    // The margin leaves empty page on every side of the picture, which the trimming of the
    // screenshot relies on to find its edges.
    write("page.html",
          "<!DOCTYPE html><html><body style=\"margin:10px\"><img src=\"t.svg\"></body></html>");
    // The clear row gives --background a second time, after the red that all rows start with, and
    // expects the later one to count.
    const struct {
        const char* name;
        QStringList args;
        const char* border;  // the padding's red, green, blue and alpha
    } cases[] = {
        {"png", {"-o", "t.png"}, "255 0 0 255"},
        {"clear png", {"-o", "t.png", "--background", "transparent"}, "0 0 0 0"},
        {"gif", {"-o", "t.gif"}, "255 0 0 255"},
        {"webp", {"-o", "t.webp"}, "255 0 0 255"},
        {"svg", {"-o", "t.svg"}, "255 0 0 255"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList args = QStringList{"t.txt", "--background", "red"} + c.args;
        // The fixed options and -o come first, so the fifth argument is the output's name in every
        // row.
        const QString out = args[4];
        const auto picture = [&](const QString& png) {
            if (out.endsWith(".svg")) {
                // The page is drawn on a transparent background, so -trim cuts away all but the
                // picture, and +repage drops the offset that trimming leaves behind.
                const Result shot =
                    run("chromium-headless-shell",
                        {"--no-sandbox", "--disable-gpu", "--hide-scrollbars",
                         "--user-data-dir=" + path("profile"), "--window-size=100,100",
                         "--default-background-color=00000000", "--screenshot=" + path("shot.png"),
                         QUrl::fromLocalFile(path("page.html")).toString()});
                EXPECT_EQ(shot.status, 0) << shot.err.toStdString();
                magick({"shot.png", "-trim", "+repage", png});
            } else {
                // The [0] takes the first frame only; without it convert would write a numbered
                // file for each frame of an animation.
                magick({out + "[0]", png});
            }
        };
        ASSERT_EQ(exportFile(args).status, 0);
        // Both exports go to the same file, so the plain picture has to be saved before the padded
        // one overwrites it.
        picture("plain.png");
        ASSERT_EQ(exportFile(args + QStringList{"--padding", "7"}).status, 0);
        picture("padded.png");
        const QList<QByteArray> plain = size("plain.png"), padded = size("padded.png");
        ASSERT_EQ(plain.size(), 2);
        ASSERT_EQ(padded.size(), 2);
        // Padding of 7 on two opposite sides makes 14.
        EXPECT_EQ(padded[0].toInt(), plain[0].toInt() + 14);
        EXPECT_EQ(padded[1].toInt(), plain[1].toInt() + 14);
        const QString inside = QStringLiteral("%1x%2+7+7").arg(plain[0], plain[1]);
        magick({"padded.png", "-crop", inside, "+repage", "inside.png"});
        // compare writes the number of differing pixels to its error output, which is why err is
        // read here; "0" means that the inside is the same picture to the pixel.
        EXPECT_EQ(run("compare", {"-metric", "AE", "inside.png", "plain.png", "null:"}).err, "0");
        // Each side of the padding is one colour, the background's.
        for (const QString& strip :
             {QStringLiteral("%1x7+0+0").arg(padded[0]), QStringLiteral("7x%1+0+0").arg(padded[1]),
              QStringLiteral("%1x7+0+%2").arg(padded[0]).arg(padded[1].toInt() - 7),
              QStringLiteral("7x%1+%2+0").arg(padded[1]).arg(padded[0].toInt() - 7)}) {
            // The strips are the top, left, bottom and right edges, each 7 pixels thick. %k is the
            // number of colours in a strip, and the rest is its first pixel scaled to 0 to 255, so
            // red gives "1 255 0 0 255". One colour and one pixel together settle the whole strip.
            EXPECT_EQ(magick({"padded.png", "-crop", strip, "+repage", "-format",
                              "%k %[fx:round(255*p{0,0}.r)] %[fx:round(255*p{0,0}.g)] "
                              "%[fx:round(255*p{0,0}.b)] %[fx:round(255*p{0,0}.a)]",
                              "info:"}),
                      QByteArray("1 ") + c.border)
                << strip.toStdString();
        }
    }

    // A video's picture is as large, made even.
    ASSERT_EQ(exportFile({"t.txt", "-o", "t.png"}).status, 0);
    const QList<QByteArray> plain = size("t.png");
    ASSERT_EQ(exportFile({"t.txt", "--padding", "7", "-o", "t.mp4"}).status, 0);
    const Result probe = run("ffprobe", {"-v", "error", "-show_entries", "stream=width,height",
                                         "-of", "csv=p=0", path("t.mp4")});
    // 14 for the padding and 1 more to round an odd size up to even: a width of 33 gives 48, and a
    // width of 32 gives 47, which the mask takes down to 46.
    EXPECT_EQ(probe.out.trimmed(), QByteArray::number((plain[0].toInt() + 15) & ~1) + ',' +
                                       QByteArray::number((plain[1].toInt() + 15) & ~1));

    // The page's play area grows by the padding on each side.
    for (const char* pad : {"0", "7"}) {
        const Result r = exportFile({"t.txt", "--fragment", "--padding", pad, "-o", "f.html"});
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        // The fragment has no page of its own, so it is put into one whose script logs the play
        // area's size. offsetWidth and offsetHeight include any padding the style sets.
        write(QStringLiteral("p%1.html").arg(pad),
              "<!DOCTYPE html><html><body>" + read("f.html") +
                  "<pre id=\"log\"></pre><script>\nconst a = document.querySelector('.qb-area');\n"
                  "log.textContent = '[' + a.offsetWidth + 'x' + a.offsetHeight + ']';\n"
                  "</script></body></html>\n");
    }
    static const QRegularExpression measured(QStringLiteral("\\[(\\d+)x(\\d+)\\]"));
    const QRegularExpressionMatch without = measured.match(domOnce("p0.html", "<pre id=\"log\">["));
    const QRegularExpressionMatch with = measured.match(domOnce("p7.html", "<pre id=\"log\">["));
    // An empty capture would turn into 0 below, so both sizes must have been found before they are
    // compared.
    ASSERT_TRUE(without.hasMatch() && with.hasMatch());
    EXPECT_EQ(with.captured(1).toInt(), without.captured(1).toInt() + 14);
    EXPECT_EQ(with.captured(2).toInt(), without.captured(2).toInt() + 14);
}

// With --theme auto the SVG and the page take the dark colours where the
// viewer asks for a dark scheme, in Chromium and in Firefox; a colour given
// stays in both schemes.
TEST_F(PlayOptions, ThemesFollowTheViewersScheme) {
    write("t.txt", "ab<300>");
    write("img.html",
          "<!DOCTYPE html><html><body style=\"margin:0\"><img src=\"t.svg\"></body></html>");
    const struct {
        const char* name;
        const char* format;
        QStringList args;
        bool darkViewer;
        const char* colour;  // of most of the play area
        // Left out of the Chromium rows, where it stays false.
        bool firefox = false;
    } cases[] = {
        {"svg auto, light viewer", "svg", {"--theme", "auto"}, false, "#EFEFEF"},
        {"svg auto, dark viewer", "svg", {"--theme", "auto"}, true, "#1E1E1E"},
        {"svg dark", "svg", {"--theme", "dark"}, false, "#1E1E1E"},
        {"svg light, dark viewer", "svg", {"--theme", "light"}, true, "#EFEFEF"},
        {"svg auto, colour given",
         "svg",
         {"--theme", "auto", "--background", "#123456"},
         true,
         "#123456"},
        {"page auto, light viewer", "html", {"--theme", "auto"}, false, "#EFEFEF"},
        {"page auto, dark viewer", "html", {"--theme", "auto"}, true, "#1E1E1E"},
        {"page, dark viewer", "html", {}, true, "#EFEFEF"},
        {"svg auto, dark Firefox", "svg", {"--theme", "auto"}, true, "#1E1E1E", true},
        {"page auto, dark Firefox", "html", {"--theme", "auto"}, true, "#1E1E1E", true},
    };
    // A Firefox profile of the test's own, whose system theme is dark.
    QDir(dir.path()).mkpath("firefox");
    // Firefox reads user.js from the profile when it starts. The folder is made first because
    // opening a file for writing does not create it.
    write("firefox/user.js", "user_pref(\"ui.systemUsesDarkTheme\", 1);\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString out = QStringLiteral("t.") + c.format;
        // A fixed size makes the number of pixels known, 100 * 60 = 6000, whatever the text and
        // the fonts.
        const Result r = exportFile(QStringList{"t.txt", "--size", "100x60", "-o", out} + c.args);
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        const QString page = out.endsWith(".svg") ? QStringLiteral("img.html") : out;
        const QString url = QUrl::fromLocalFile(path(page)).toString();
        // Chromium is told the scheme on its command line for each row, with 0 for dark and 1 for
        // light. Firefox takes it from the profile, so darkViewer has no effect there and its rows
        // are both dark.
        const Result shot =
            c.firefox ? run("firefox-esr",
                            {"--headless", "--no-remote", "--profile", path("firefox"),
                             "--screenshot", path("shot.png"), "--window-size=400,300", url})
                      : run("chromium-headless-shell",
                            {"--no-sandbox", "--disable-gpu", "--hide-scrollbars",
                             "--user-data-dir=" + path("profile"), "--window-size=400,300",
                             QStringLiteral("--blink-settings=preferredColorScheme=%1")
                                 .arg(c.darkViewer ? 0 : 1),
                             "--screenshot=" + path("shot.png"), url});
        ASSERT_EQ(shot.status, 0) << shot.err.toStdString();
        // The play area's 6,000 pixels, but for the two letters.
        const Result histogram =
            run("convert", {path("shot.png"), "-format", "%c", "histogram:info:"});
        // Each histogram line holds a count, the colour's values in parentheses and its hex form,
        // to which ImageMagick adds FF when the screenshot has an alpha channel.
        const QRegularExpression count(QStringLiteral("(\\d+): \\([^)]*\\) ") + c.colour +
                                       QStringLiteral("(FF)? "));
        // The limit leaves 500 pixels for the letters and their blended edges. A colour that is
        // missing from the histogram captures nothing, which counts as 0 and fails.
        EXPECT_GT(count.match(QString::fromUtf8(histogram.out)).captured(1).toInt(), 5500)
            << histogram.out.toStdString();
    }
}

// The fonts a browser reads from the SVG and the page: common monospace fonts
// before the play area's own, or the font named first, and monospace last.
TEST_F(PlayOptions, FontStacksStartWithFontsViewersHave) {
    write("t.txt", "ab<300>");
    const QStringList common = {"DejaVu Sans Mono", "Menlo", "Consolas", "Noto Sans Mono CJK SC"};
    const QStringList design = common + QStringList{"Fixedsys", "Noto Color Emoji", "monospace"};
    // A font that is named goes first and takes the place of Fixedsys, which is then left out of
    // the list.
    const auto named = [&](const QString& family) {
        return QStringList{family} + common + QStringList{"Noto Color Emoji", "monospace"};
    };
    // The names are ones that are easily garbled in a style: one with both kinds of quotes, one
    // that starts with a digit, which CSS does not allow in an unquoted name, and one that starts
    // with the word for a generic family.
    const struct {
        const char* format;
        QStringList args;
        QStringList families;
    } cases[] = {
        {"svg", {}, design},
        {"html", {}, design},
        {"svg", {"--font", "It's \"Mono\""}, named("It's \"Mono\"")},
        {"html", {"--font", "It's \"Mono\""}, named("It's \"Mono\"")},
        {"html", {"--font", "2Mono"}, named("2Mono")},
        {"html", {"--font", "Serif Pro"}, named("Serif Pro")},
        {"html", {"--font", "Liberation Mono"}, named("Liberation Mono")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.format + (' ' + c.args.join(' '))).toStdString());
        // The std::string makes this compare the characters; two plain char pointers would compare
        // their addresses.
        const bool svg = c.format == std::string("svg");
        const Result r = exportFile(QStringList{"t.txt", "-o", svg ? "f.svg" : "f.html"} +
                                    (svg ? QStringList() : QStringList{"--fragment"}) + c.args);
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        // The computed family list, one name a line, its quotes gone.
        const QByteArray report =
            "const list = getComputedStyle(e).fontFamily.split(/, "
            "(?=(?:[^\"]*\"[^\"]*\")*[^\"]*$)/)"
            ".map((f) => f.replace(/^\"(.*)\"$/, '$1').replace(/\\\\(.)/g, '$1'));\n"
            "log.textContent = '[' + list.join('|') + ']';\n";
        // Both pages set e to the element to inspect and then run the same report, which splits
        // the list only at commas outside quotes. For the SVG this has to wait for the load event,
        // because the object has no document to search before it.
        write("fonts.html", svg ? "<!DOCTYPE html><html><body><object id=\"o\" data=\"f.svg\" "
                                  "type=\"image/svg+xml\"></object><pre id=\"log\"></pre><script>\n"
                                  "o.addEventListener('load', () => {\n"
                                  "const e = o.contentDocument.querySelector('text');\n" +
                                      report + "});\n</script></body></html>\n"
                                : "<!DOCTYPE html><html><body>" + read("f.html") +
                                      "<pre id=\"log\"></pre><script>\n"
                                      "const e = document.querySelector('.qb-area');\n" +
                                      report + "</script></body></html>\n");
        const QString dom = QString::fromUtf8(domOnce("fonts.html", "<pre id=\"log\">["));
        // The marker is 15 characters long with its bracket, so the list starts right after it and
        // runs to the closing bracket.
        const qsizetype from = dom.indexOf("<pre id=\"log\">[") + 15;
        const QString list = dom.mid(from, dom.indexOf("]</pre>", from) - from);
        EXPECT_EQ(list.split('|'), c.families) << dom.mid(from - 15, 400).toStdString();
    }
}

// What cannot be exported says why, with status 2, and writes nothing.
TEST_F(PlayOptions, RefusesPartsAndValuesThatGiveNothing) {
    write("t.txt", kFour);
    // Two frames come before the point where the playback stops, so a part that starts at frame 3
    // has nothing to show.
    write("halt.txt", "A<100>B<100>(>_<)<100>C<100>");
    // Each text is a piece of the error output, not all of it. Options that are refused give 2;
    // the last row's options are valid and only the playback falls short, which gives 1.
    const struct {
        QStringList args;
        int status;
        const char* err;
    } cases[] = {
        {{"--from", "1200"}, 2, "--from 1200: the animation is 1200 ms long, so the part is empty"},
        {{"--from", "500", "--to", "500"}, 2, "--to 500 is not after --from 500"},
        {{"--from", "500", "--to", "100"}, 2, "--to 100 is not after --from 500"},
        {{"--frames", "3-2"}, 2, "--frames: 3-2 runs backwards"},
        {{"--frames", "5-9"}, 2, "--frames 5-9: the animation has 4 frames"},
        {{"--frames", "0-2"}, 2, "--frames: '0-2' is not A-B"},
        {{"--frames", "2"}, 2, "--frames: '2' is not A-B"},
        {{"--frames", "1-2", "--to", "100"}, 2, "give --from and --to, or --frames, not both"},
        {{"--speed", "4.5"}, 2, "--speed: '4.5' is not a number from 0.25 to 4"},
        {{"--speed", "0.2"}, 2, "--speed: '0.2' is not a number from 0.25 to 4"},
        {{"--speed", "fast"}, 2, "--speed: 'fast' is not a number from 0.25 to 4"},
        {{"--loop", "-1"}, 2, "--loop: '-1' is not a whole number from 0 to 65535"},
        {{"--loop", "2", "--once"}, 2, "give --once or --loop, not both"},
        {{"--loop", "0", "--format", "mp4"}, 2, "--loop 0 plays for ever, which a video"},
        {{"--loop", "0", "--format", "cast"}, 2, "--loop 0 plays for ever, which a video"},
        {{"--loop", "2", "--format", "png"}, 2, "--loop and --end-pause are for animations"},
        {{"--end-pause", "-5"}, 2, "--end-pause: '-5' is not a whole number"},
        {{"--padding", "5", "--format", "cast"},
         2,
         "--padding is for pictures, videos, svg and html"},
        {{"--padding", "1001"}, 2, "--padding: '1001' is not a whole number from 0 to 1000"},
        {{"--theme", "auto"}, 2, "--theme auto follows the viewer's light or dark setting"},
        {{"--theme", "night"}, 2, "--theme: 'night' is not light, dark or auto"},
        {{"--frame", "2", "--from", "100", "--format", "png"}, 2, "--frame counts the animation's"},
        {{"halt.txt", "--frames", "3-4"},
         1,
         "no picture written: the playback stops before the part to export"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        QStringList args = c.args;
        // Rows that start with an option use the four-frame text; a row that needs another input
        // names it first.
        if (!args.first().endsWith(".txt")) args.prepend("t.txt");
        // The name stays out.gif even in the rows that set --format to something else, so one
        // check for the file serves every row.
        const Result r = exportFile(args + QStringList{"-o", "out.gif"});
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(r.err.contains(c.err)) << r.err.toStdString();
        // The folder is new for this test and no row may write the file, so one found here comes
        // from an export that should have been refused.
        EXPECT_FALSE(QFile::exists(path("out.gif")));
    }
}

}  // namespace

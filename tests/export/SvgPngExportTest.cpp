// The SVG and the PNG of quibbet-cli export, read back with tools that share
// no code with it: a headless browser shows the SVG at given times, xmllint
// and Qt's XML reader read its markup, and ImageMagick compares the PNG with
// the GIF's pictures.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <QXmlStreamReader>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "DevTools.h"
#include "InFolder.h"

namespace {

using quibbet::InFolder;
using quibbet::Result;

class SvgPng : public InFolder<> {
protected:
    Result browser(const QStringList& args) const {
        return run("chromium-headless-shell",
                   QStringList{"--no-sandbox", "--disable-gpu", "--allow-file-access-from-files",
                               "--hide-scrollbars", "--user-data-dir=" + path("profile")} +
                       args);
    }

    // "TIME=TEXT ..." for the times: the text the browser shows at the
    // top-left of the SVG once its clock is paused and set to each time.
    std::string shownAt(const QString& svg, const std::vector<int>& times) {
        return probedAt(svg, times,
                        "(() => { const e = doc.elementFromPoint(2, 7); "
                        "return e ? e.textContent : ''; })()");
    }

    // "TIME=ROWS ..." for the times: each row of the <text> elements the
    // browser lays out at that time, as "X,Y:TEXT" with the place where it
    // lays out its first character, joined by "|". A row is a <text>'s own
    // text, or a <tspan> of it that has a y of its own.
    std::string rowsAt(const QString& svg, const std::vector<int>& times) {
        return probedAt(svg, times,
                        "[...doc.querySelectorAll('text')]"
                        ".filter((e) => e.getBoundingClientRect().height > 0)"
                        ".flatMap((e) => {"
                        "  const rows = [''];"
                        "  for (const n of e.childNodes) {"
                        "    if (n.nodeName === 'tspan' && n.hasAttribute('y')) rows.push('');"
                        "    rows[rows.length - 1] += n.textContent;"
                        "  }"
                        "  let at = 0;"
                        "  return rows.map((row) => {"
                        "    const p = e.getStartPositionOfChar(at);"
                        "    at += row.length;"
                        "    return Math.round(p.x) + ',' + Math.round(p.y) + ':' + row;"
                        "  });"
                        "})"
                        ".sort((a, b) => parseFloat(a.split(',')[1]) - parseFloat(b.split(',')[1]))"
                        ".join('|')");
    }

    // "TIME=VALUE ..." for the times: what `probe` gives, with the SVG's
    // document as `doc`, once its clock is paused and set to each time.
    std::string probedAt(const QString& svg, const std::vector<int>& times, const char* probe) {
        QByteArray list;
        for (int t : times) list += QByteArray::number(t) + ',';
        write("seek.html",
              "<!DOCTYPE html><html><body style=\"margin:0\">\n<object id=\"o\" data=\"" +
                  svg.toUtf8() + "\" type=\"image/svg+xml\"></object><pre id=\"log\"></pre>\n" +
                  "<script>\nconst times = [" + list +
                  "];\n"
                  "const o = document.getElementById('o');\n"
                  "o.addEventListener('load', async () => {\n"
                  "  const doc = o.contentDocument, root = doc.documentElement, out = [];\n"
                  "  root.pauseAnimations();\n"
                  "  for (const t of times) {\n"
                  "    root.setCurrentTime(t / 1000);\n"
                  "    await new Promise((done) => setTimeout(done, 20));\n"
                  "    out.push(t + '=' + " +
                  QByteArray(probe) +
                  ");\n"
                  "  }\n"
                  "  document.getElementById('log').textContent = out.join(' ');\n"
                  "});\n</script></body></html>\n");
        const QString dom = QString::fromUtf8(
            domOnce("seek.html", "<pre id=\"log\">" + QByteArray::number(times.at(0)) + "=",
                    {"--allow-file-access-from-files"}));
        const qsizetype from = dom.indexOf("<pre id=\"log\">") + 14;
        return dom.mid(from, dom.indexOf("</pre>", from) - from).toStdString();
    }

    // A screenshot of a page by Firefox, in a profile of the test's own.
    // With `waitMs`, the page's load is held back that long by an image read
    // from a pipe, while the page keeps painting.
    QImage firefoxShot(const QString& page, QSize window, int waitMs = 0) {
        const QString shot = path(page + ".png");
        QDir(dir.path()).mkpath("firefox");
        QProcess firefox;
        firefox.setWorkingDirectory(dir.path());
        firefox.start(
            "firefox-esr",
            {"--headless", "--no-remote", "--profile", path("firefox"), "--screenshot", shot,
             QStringLiteral("--window-size=%1,%2").arg(window.width()).arg(window.height()),
             QUrl::fromLocalFile(path(page)).toString()});
        EXPECT_TRUE(firefox.waitForStarted()) << "firefox-esr did not start";
        if (waitMs > 0) {
            // Opening the pipe for writing succeeds once Firefox reads it.
            int fd = -1;
            for (int tries = 0; fd < 0 && tries < 6000; ++tries) {
                fd =
                    ::open(QFile::encodeName(path("wait.fifo")).constData(), O_WRONLY | O_NONBLOCK);
                if (fd < 0) QThread::msleep(10);
            }
            EXPECT_GE(fd, 0) << "Firefox never read the page's pipe";
            QThread::msleep(waitMs);
            if (fd >= 0) ::close(fd);
        }
        firefox.waitForFinished(-1);
        EXPECT_EQ(firefox.exitCode(), 0) << firefox.readAllStandardError().toStdString();
        return QImage(shot).convertToFormat(QImage::Format_RGB32);
    }

    QImage chromiumShot(const QString& page, QSize window) {
        const QString shot = path(page + ".png");
        const Result r =
            browser({QStringLiteral("--window-size=%1,%2").arg(window.width()).arg(window.height()),
                     "--screenshot=" + shot, QUrl::fromLocalFile(path(page)).toString()});
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        return QImage(shot).convertToFormat(QImage::Format_RGB32);
    }

    // A page that shows the SVGs in <img> elements, one under the other, on
    // white.
    void writeImagePage(const QString& page, const QStringList& svgs, bool waiting = false) {
        QByteArray html = "<!DOCTYPE html><html><body style=\"margin:0;background:#fff\">";
        for (const QString& svg : svgs) html += "<div><img src=\"" + svg.toUtf8() + "\"></div>";
        if (waiting) {
            // Layout every frame, which keeps images animating, until the
            // pipe is read to its end.
            html +=
                "<script>function tick() { document.body.getBoundingClientRect(); "
                "requestAnimationFrame(tick); } requestAnimationFrame(tick);</script>"
                "<img src=\"wait.fifo\" width=\"1\" height=\"1\">";
        }
        write(page, html + "</body></html>\n");
    }

    // Pixels that differ between two pictures, as ImageMagick counts them.
    QByteArray differingPixels(const QString& a, const QString& b) const {
        return run("compare", {"-metric", "AE", path(a), path(b), "null:"}).err.trimmed();
    }
};

// Frames shown for no time are left out, the same frame twice in a row is
// one, and a frame seen before is shown from where it first stands.
const QByteArray kCounting =
    "one<100>one<50>two<0>three<-5>four\r\n<100>\r\nfive<100>\r\none<100>\r\n";

TEST_F(SvgPng, SvgShowsTheFrameDueAtEachTime) {
    write("t.txt", kCounting);
    ASSERT_EQ(exportFile({"t.txt", "-o", "loop.svg"}).status, 0);
    ASSERT_EQ(exportFile({"t.txt", "--once", "-o", "once.svg"}).status, 0);
    EXPECT_EQ(read("loop.svg").count("<text"), 3);
    for (const char* svg : {"loop.svg", "once.svg"}) {
        const Result lint = run("xmllint", {"--noout", path(svg)});
        EXPECT_EQ(lint.status, 0) << svg << lint.err.toStdString();
    }

    // One round is 450 ms. The browser starts a round again just after its
    // time, so the loop is looked at 1 ms on.
    EXPECT_EQ(shownAt("loop.svg", {0, 149, 150, 249, 250, 349, 350, 449, 451, 600, 4650, 9299}),
              "0=one 149=one 150=four 249=four 250=five 349=five 350=one 449=one 451=one "
              "600=four 4650=four 9299=five");
    EXPECT_EQ(shownAt("once.svg", {349, 449, 451, 600, 9299}),
              "349=five 449=one 451=one 600=one 9299=one");
}

// In later rounds of a loop of five minutes a frame still changes at its
// time, where the browser takes the time set through the DOM as a float: at
// 900.569 s, 0.03 ms early.
TEST_F(SvgPng, SvgKeepsItsTimesInLaterRoundsOfALongLoop) {
    write("t.txt", "a<300116>b<7>c<100>");
    ASSERT_EQ(exportFile({"t.txt", "-o", "t.svg"}).status, 0);
    // One round is 300,223 ms; the third starts at 600,446 ms.
    EXPECT_EQ(shownAt("t.svg", {900561, 900562, 900568, 900569, 900668}),
              "900561=a 900562=b 900568=b 900569=c 900668=c");
}

// A figure of two rows moving over a still scene, and a frame that comes back
// later: each distinct line is drawn once, the lines that come and go
// together as rows of one <text> element, laid out only while a picture that
// holds them is up, so that at each time the lines laid out are exactly the
// frame's, each row at the left edge on its own baseline.
TEST_F(SvgPng, SvgDrawsEachLineOnceAndLaysOutOnlyTheFrameUp) {
    write("t.txt",
          "* . *\r\n o\r\n/|\\\r\n____\r\n<100>"
          "* . *\r\n  o\r\n /|\\\r\n____\r\n<100>"
          "*   *\r\n  o\r\n /|\\\r\n____\r\n<100>"
          "* . *\r\n o\r\n/|\\\r\n____\r\n<100>");
    const QStringList look = {"--font", "DejaVu Sans Mono", "--font-size", "12"};
    ASSERT_EQ(exportFile(QStringList{"t.txt", "-o", "loop.svg"} + look).status, 0);
    ASSERT_EQ(exportFile(QStringList{"t.txt", "--once", "-o", "once.svg"} + look).status, 0);
    const QByteArray svg = read("loop.svg");
    EXPECT_EQ(svg.count("<text"), 5);
    EXPECT_EQ(svg.count("<tspan"), 2);
    const std::string first = "0,11:* . *|0,25: o|0,39:/|\\|0,53:____",
                      second = "0,11:* . *|0,25:  o|0,39: /|\\|0,53:____",
                      third = "0,11:*   *|0,25:  o|0,39: /|\\|0,53:____";
    EXPECT_EQ(rowsAt("loop.svg", {0, 99, 100, 199, 200, 299, 300, 399, 401, 500}),
              "0=" + first + " 99=" + first + " 100=" + second + " 199=" + second +
                  " 200=" + third + " 299=" + third + " 300=" + first + " 399=" + first +
                  " 401=" + first + " 500=" + second);
    EXPECT_EQ(rowsAt("once.svg", {250, 399, 401, 100000}),
              "250=" + third + " 399=" + first + " 401=" + first + " 100000=" + first);
}

// Played once, a picture ends on the frame that the play area leaves on
// screen, even when that frame is shown for no time: the last one, or the
// one before a halt.
TEST_F(SvgPng, OnceEndsOnTheFrameThePlayAreaKeeps) {
    const struct {
        const char* name;
        QByteArray text;
        int status;
        const char* kept;
    } cases[] = {
        {"shown for no time", "first<500>last<0>", 0, "last"},
        {"halt", "(o_o)\r\n<400>\r\n(-_-)\r\n<-20>\r\n(>_<)\r\n<150>\r\n", 1, "(-_-)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write("t.txt", c.text);
        ASSERT_EQ(exportFile({"t.txt", "--frame", "2", "-o", "kept.png"}).status, c.status);
        for (const char* format : {"gif", "webp"}) {
            SCOPED_TRACE(format);
            const QString picture = QStringLiteral("t.") + format;
            const Result r = exportFile({"t.txt", "--once", "-o", picture});
            ASSERT_EQ(r.status, c.status) << r.err.toStdString();
            EXPECT_FALSE(r.err.contains("stored as")) << r.err.toStdString();
            ASSERT_EQ(run("convert", {picture, "-coalesce", "-delete", "0--2", "last.png"}).status,
                      0);
            EXPECT_EQ(differingPixels("last.png", "kept.png"), "0");
        }
        ASSERT_EQ(exportFile({"t.txt", "--once", "-o", "t.svg"}).status, c.status);
        EXPECT_EQ(shownAt("t.svg", {100000}), "100000=" + std::string(c.kept));
    }
}

TEST_F(SvgPng, SvgAnimatesInAnImage) {
    // The frames differ only in where the word stands: blanks are kept.
    write("t.txt", "word<1000>  word<1000>");
    ASSERT_EQ(exportFile({"t.txt", "-o", "t.svg"}).status, 0);
    write("img.html",
          "<!DOCTYPE html><html><body style=\"margin:0\"><img src=\"t.svg\"></body></html>");
    // A virtual time budget does not drive an image's animation: the page is
    // shown in real time, and its pictures taken until one differs from the
    // first, which the second frame does a second in.
    quibbet::DevTools tools(path("profile-img"));
    tools.call("Emulation.setDeviceMetricsOverride",
               {{"width", 100}, {"height", 50}, {"deviceScaleFactor", 1}, {"mobile", false}});
    tools.call("Page.enable");
    tools.call("Page.navigate", {{"url", QUrl::fromLocalFile(path("img.html")).toString()}});
    const auto shot = [&] {
        return QImage::fromData(QByteArray::fromBase64(
            tools.call("Page.captureScreenshot")["data"].toString().toLatin1()));
    };
    // The first picture with the word in it, then one that differs.
    const auto drawn = [](const QImage& image) {
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (image.pixel(x, y) != image.pixel(0, 0)) return true;
            }
        }
        return false;
    };
    const auto loaded = [&] {
        return tools
            .evaluate("location.href.endsWith('/img.html') && document.readyState === 'complete'")
            .toBool();
    };
    for (int i = 0; i < 600 && !loaded(); ++i) tools.wait(100);
    QImage first;
    for (int i = 0; i < 600 && !drawn(first); ++i) {
        first = shot();
        if (!drawn(first)) tools.wait(100);
    }
    ASSERT_TRUE(drawn(first)) << "the picture was not drawn in a minute";
    bool changed = false;
    for (int i = 0; i < 600 && !changed; ++i) {
        changed = shot() != first;
        if (!changed) tools.wait(100);
    }
    EXPECT_TRUE(changed) << "the picture did not change in a minute";
}

// Pixels of two pictures of one size whose colours differ by more than a
// fifth in a channel.
int differentPixels(const QImage& a, const QImage& b) {
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            count += std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                               std::abs(qBlue(p) - qBlue(q))}) > 51;
        }
    }
    return count;
}

// Whether a pixel is coloured, far from grey: the emoji's, not the text's.
bool colourful(QRgb p) {
    return std::max({qRed(p), qGreen(p), qBlue(p)}) - std::min({qRed(p), qGreen(p), qBlue(p)}) > 96;
}

// A line of Latin, CJK and an emoji, drawn in <img> by both browsers with
// their own fonts: the picture is as wide as ten cells, the line's
// characters are fitted to their cells, and so the emoji stands whole, as
// wide as it is tall, with the two letters after it inside the picture. So
// it stays, a little narrower, where the viewer's font is wider, as letter
// spacing makes it.
TEST_F(SvgPng, WideCharactersTakeTwoCellsInBothBrowsers) {
    write("wide.txt", QStringLiteral("ab\u6F22\u5B57\U0001F389cd<100>").toUtf8());
    ASSERT_EQ(exportFile({"wide.txt", "--scale", "4", "--font", "DejaVu Sans Mono", "--font-size",
                          "12", "--background", "white", "-o", "wide.svg"})
                  .status,
              0);
    QByteArray svg = read("wide.svg");
    QXmlStreamReader xml(svg);
    ASSERT_TRUE(xml.readNextStartElement());
    const int width = xml.attributes().value("width").toInt();
    const int height = xml.attributes().value("height").toInt();
    // Ten cells of 7.22 pixels, scaled by 4.
    EXPECT_EQ(width, 4 * 73);
    ASSERT_TRUE(svg.contains("</style>"));
    write("wider.svg", svg.replace("</style>", "text { letter-spacing: 4px; }</style>"));
    write("wide.html",
          "<!DOCTYPE html><html><body style=\"margin:0;background:#fff\">"
          "<img src=\"wide.svg\" style=\"position:absolute;left:0;top:0\">"
          "<img src=\"wider.svg\" style=\"position:absolute;left:0;top:100px\">"
          "</body></html>\n");
    const QSize window(400, 200);
    for (const char* engine : {"chromium", "firefox"}) {
        const QImage shot = engine == std::string("chromium") ? chromiumShot("wide.html", window)
                                                              : firefoxShot("wide.html", window);
        ASSERT_FALSE(shot.isNull());
        for (const int top : {0, 100}) {
            SCOPED_TRACE(std::string(engine) + (top > 0 ? ", wider" : ""));
            QRect emoji;
            int inkRight = -1;  // the rightmost dark pixel
            for (int y = top; y < top + height; ++y) {
                for (int x = 0; x < window.width(); ++x) {
                    const QRgb p = shot.pixel(x, y);
                    if (colourful(p)) emoji |= QRect(x, y, 1, 1);
                    if (qGray(p) < 96 && !colourful(p)) inkRight = std::max(inkRight, x);
                }
            }
            ASSERT_FALSE(emoji.isEmpty());
            // Letter spacing squeezes the glyphs into their cells.
            EXPECT_GE(emoji.width() * 10, emoji.height() * (top > 0 ? 6 : 8))
                << emoji.width() << "x" << emoji.height();
            EXPECT_LT(emoji.right(), width);
            // "cd" stands after the emoji, inside the picture, up to its last cell.
            EXPECT_GT(inkRight, emoji.right() + 8);
            EXPECT_LT(inkRight, width);
            EXPECT_GE(inkRight, width - 4 * 7);
        }
    }
}

// Firefox plays the SVG inside <img>: a frame up for 100 ms gives way to the
// next, which the picture shows as an SVG of that frame alone shows it.
TEST_F(SvgPng, SvgAnimatesInAnImageInFirefox) {
    write("t.txt", "AAAA<100>BBBB<100000>");
    write("b.txt", "BBBB<100>");
    write("a.txt", "AAAA<100>");
    for (const char* name : {"t", "a", "b"}) {
        ASSERT_EQ(exportFile({QStringLiteral("%1.txt").arg(name), "--once", "--scale", "2", "-o",
                              QStringLiteral("%1.svg").arg(name)})
                      .status,
                  0);
    }
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("wait.fifo")).constData(), 0600), 0);
    writeImagePage("t.html", {"t.svg"}, true);
    writeImagePage("still.html", {"a.svg", "b.svg"});
    const QImage played = firefoxShot("t.html", {200, 100}, 1500);
    const QImage still = firefoxShot("still.html", {200, 100});
    ASSERT_FALSE(played.isNull());
    ASSERT_FALSE(still.isNull());
    // Each picture is 30x14 pixels at scale 2, on a grey background; the
    // still page's second one starts at its first row that is not white.
    const QRect picture(0, 0, 60, 28);
    int secondTop = -1;
    for (int y = 28; y < still.height() && secondTop < 0; ++y) {
        for (int x = 0; x < 60; ++x) {
            if (still.pixel(x, y) != qRgb(255, 255, 255)) {
                secondTop = y;
                break;
            }
        }
    }
    ASSERT_GT(secondTop, 0);
    // The browser may smooth the edges of the text a little otherwise: the
    // picture shown is much nearer the second frame.
    const QImage first = still.copy(picture);
    const QImage second = still.copy(picture.translated(0, secondTop));
    const QImage shown = played.copy(picture);
    EXPECT_GT(differentPixels(first, second), 100);
    EXPECT_LT(10 * differentPixels(shown, second), differentPixels(shown, first))
        << differentPixels(shown, second) << " against " << differentPixels(shown, first);
}

// One frame read back with Qt's XML reader: each row as "Y:TEXT", a
// character that "&" underlines as "[_C]" and the start of the text after a
// tab as "[X]". A row is a <text> element, or a <tspan> in one that has a y
// of its own and starts at the left edge.
QStringList rowsOf(const QByteArray& svg, QString& title) {
    QStringList rows;
    QXmlStreamReader xml(svg);
    QString row;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == u"title") {
            title = xml.readElementText();
        } else if (xml.isStartElement() && xml.name() == u"text") {
            row = xml.attributes().value("y").toString() + ':';
        } else if (xml.isStartElement() && xml.name() == u"tspan" &&
                   xml.attributes().hasAttribute("y")) {
            EXPECT_EQ(xml.attributes().value("x"), u"0");
            rows << row;
            row = xml.attributes().value("y").toString() + ':';
        } else if (xml.isStartElement() && xml.name() == u"tspan") {
            if (xml.attributes().hasAttribute("x"))
                row += '[' + xml.attributes().value("x").toString() + ']';
            if (xml.attributes().value("text-decoration") == u"underline") {
                row += "[_" + xml.readElementText() + ']';
            }
        } else if (xml.isCharacters() && !row.isEmpty()) {
            row += xml.text();
        } else if (xml.isEndElement() && xml.name() == u"text") {
            rows << row;
            row.clear();
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return rows;
}

// Lines as the play area lays them out in 70 x 30 pixels of DejaVu Sans Mono
// at 12 pixels: characters 7.2 wide, tab stops 58 apart, lines 14 apart, the
// first baseline at 11.
TEST_F(SvgPng, SvgLinesAreThePlayAreasLines) {
    const struct {
        const char* name;
        QByteArray frame;
        QStringList rows;
    } cases[] = {
        {"wrapped between words", "aaaa bbbb cccc", {"11:aaaa bbbb", "25:cccc"}},
        {"a long word runs on", "abcdefghijklmn xy", {"11:abcdefghijklmn", "25:xy"}},
        {"the line the bottom edge cuts is kept", "1\r\n2\r\n3\r\n4\r\n", {"11:1", "25:2", "39:3"}},
        {"mnemonics", "a&&b &c&", {"11:a&b [_c]"}},
        {"tab stops, and a wrap after a tab", "a\tb\tc", {"11:a[58]b", "25:c"}},
        {"blank lines and trailing blanks", "  \r\n x  \r\n", {"25: x"}},
        {"what XML cannot hold", "\"'\x01]]\xff", {"11:\"'\u25AF]]\uFFFD"}},
    };
    const QString name = "<a>&amp;\"b\".txt";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write(name, c.frame + "<100>");
        const Result r = exportFile({name, "--size", "70x30", "--font", "DejaVu Sans Mono",
                                     "--font-size", "12", "-o", "t.svg"});
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        const Result lint = run("xmllint", {"--noout", path("t.svg")});
        EXPECT_EQ(lint.status, 0) << lint.err.toStdString();
        QString title;
        EXPECT_EQ(rowsOf(read("t.svg"), title).join('|').toStdString(),
                  c.rows.join('|').toStdString());
        EXPECT_EQ(title, name);
    }
}

TEST_F(SvgPng, SvgOfTheRocketIsSmallerThanItsGif) {
    const QString rocket = QStringLiteral(QUIBBET_EXAMPLES "/rocket.txt");
    ASSERT_EQ(exportFile({rocket, "-o", "rocket.svg"}).status, 0);
    ASSERT_EQ(exportFile({rocket, "-o", "rocket.gif"}).status, 0);
    EXPECT_LT(QFileInfo(path("rocket.svg")).size(), QFileInfo(path("rocket.gif")).size());
}

// The PNG at a time is the GIF's picture at that time, to the pixel; a frame
// shown for no time is drawn as a GIF of it alone draws it.
TEST_F(SvgPng, PngIsTheGifsPictureAtThatTime) {
    write("t.txt", kCounting);
    write("two.txt", "two<100>");
    const QStringList look = {"--size", "50x20", "--scale", "2", "--background", "white"};
    ASSERT_EQ(exportFile(QStringList{"t.txt", "-o", "t.gif"} + look).status, 0);
    ASSERT_EQ(exportFile(QStringList{"two.txt", "-o", "two.gif"} + look).status, 0);
    ASSERT_EQ(run("convert", {path("t.gif"), "-coalesce", path("gif-%d.png")}).status, 0);
    ASSERT_EQ(run("convert", {path("two.gif"), path("gif-two.png")}).status, 0);
    const struct {
        QStringList args;
        const char* picture;
    } cases[] = {
        {{}, "gif-0.png"},
        {{"--at", "149"}, "gif-0.png"},
        {{"--at", "150"}, "gif-1.png"},
        {{"--at", "300"}, "gif-2.png"},
        {{"--at", "449"}, "gif-3.png"},
        {{"--at", "2147483647"}, "gif-3.png"},
        {{"--frame", "5"}, "gif-1.png"},
        {{"--frame", "3"}, "gif-two.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const Result r = exportFile(QStringList{"t.txt", "-o", "t.png"} + look + c.args);
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_EQ(differingPixels("t.png", c.picture), "0");
    }
}

// A clear background is clear in every picture format, a pixel of a GIF
// being clear where it is less than half opaque, and a pixel that turns
// clear in a later frame is clear then; the SVG lets the page show through.
TEST_F(SvgPng, ClearBackgroundIsClear) {
    write("t.txt", "ab\r\ncd\r\n<100>x\r\n<100>");
    const QStringList clear = {"--background", "transparent"};
    for (const char* frame : {"1", "2"}) {
        ASSERT_EQ(exportFile(QStringList{"t.txt", "--frame", frame, "-o", "t.png"} + clear).status,
                  0);
        ASSERT_EQ(run("convert", {"t.png", "-alpha", "extract", "-threshold", "50%",
                                  QStringLiteral("expected-%1.png").arg(frame)})
                      .status,
                  0);
    }
    EXPECT_NE(differingPixels("expected-1.png", "expected-2.png"), "0");
    for (const char* format : {"png", "gif", "webp"}) {
        SCOPED_TRACE(format);
        const QString picture = QStringLiteral("t.") + format;
        const Result r = exportFile(QStringList{"t.txt", "-o", picture} + clear);
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        ASSERT_EQ(run("convert", {picture, "-coalesce", "-alpha", "extract", "-threshold", "50%",
                                  "shown-%d.png"})
                      .status,
                  0);
        EXPECT_EQ(differingPixels("shown-0.png", "expected-1.png"), "0");
        if (QByteArray(format) != "png") {
            EXPECT_EQ(differingPixels("shown-1.png", "expected-2.png"), "0");
        }
    }

    // Eight digits are #rrggbbaa, as in CSS.
    ASSERT_EQ(exportFile({"t.txt", "--background", "#ff000080", "-o", "half.png"}).status, 0);
    const QImage half(path("half.png"));
    EXPECT_EQ(half.pixelColor(0, 0), QColor(255, 0, 0, 128));

    ASSERT_EQ(exportFile(QStringList{"t.txt", "-o", "t.svg"} + clear).status, 0);
    write("page.html",
          "<!DOCTYPE html><html><body style=\"margin:0;background:#f00\"><img "
          "src=\"t.svg\"></body></html>\n");
    EXPECT_EQ(chromiumShot("page.html", {200, 100}).pixel(1, 1), qRgb(255, 0, 0));

    // A video has no clear pixels.
    const Result video = exportFile(QStringList{"t.txt", "-o", "t.mp4"} + clear);
    EXPECT_EQ(video.status, 2);
    EXPECT_EQ(video.err.toStdString(),
              "quibbet-cli: a video has no transparency: --background and --foreground must be "
              "opaque colours for webm and mp4\nTry 'quibbet-cli export --help'.\n");
    EXPECT_FALSE(QFileInfo::exists(path("t.mp4")));
}

TEST_F(SvgPng, PngRefusesWhatItCannotShow) {
    write("t.txt", kCounting);
    const struct {
        QStringList args;
        const char* err;
    } cases[] = {
        {{"-o", "t.gif", "--at", "10"},
         "--at and --frame are for --format png or svg\n"
         "Try 'quibbet-cli export --help'.\n"},
        {{"-o", "t.png", "--at", "10", "--frame", "2"},
         "give --at or --frame, not both\n"
         "Try 'quibbet-cli export --help'.\n"},
        {{"-o", "t.png", "--at", "-5"},
         "--at: '-5' is not a whole number from 0 to 2147483647\n"
         "Try 'quibbet-cli export --help'.\n"},
        {{"-o", "t.png", "--frame", "8"}, "--frame 8: the animation has 7 frames\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const Result r = exportFile(QStringList{"t.txt"} + c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err.toStdString(), std::string("quibbet-cli: ") + c.err);
        EXPECT_TRUE(QDir(dir.path()).entryList({"*.png", "*.gif"}, QDir::Files).isEmpty());
    }
}

}  // namespace

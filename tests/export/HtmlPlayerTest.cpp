// The page's player in a headless browser, driven by the events a person's
// keys and clicks send, and audited for accessibility with axe-core.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <iostream>
#include <memory>

#include "DesignFonts.h"
#include "DevTools.h"
#include "FrameDrawing.h"
#include "InFolder.h"
#include "QtTestEnvironment.h"

namespace {

using quibbet::DevTools;
using quibbet::InFolder;
using quibbet::Result;

// The play area's rows, which the page's are compared with, need fonts.
const auto* const environment = quibbet::addQtTestEnvironment<QGuiApplication>();

// What the tests run in the page after the player's script: `at(ms, f)`
// calls f that many milliseconds after the player (re)starts, `key` and `click` send events, `note`
// writes a line "LABEL FRAME | WHERE | PLAY BUTTON" into the page for the
// test to read back. Once every f has run, the log says it is done.
const char kDriver[] = R"JS(
const root = document.querySelector(".qb");
const area = root.querySelector(".qb-area");
const part = (name) => root.querySelector(".qb-" + name);
const log = document.createElement("pre");
log.id = "log";
document.body.append(log);
let pending = 0;
const at = (ms, f) => {
  pending++;
  setTimeout(() => {
    f();
    if (!--pending) log.dataset.done = "";
  }, ms);
};
const key = (k, target) =>
  (target || area).dispatchEvent(new KeyboardEvent("keydown", {key: k, bubbles: true, cancelable: true}));
const click = (name) => part(name).click();
// The test's clock and the player's start together: Home restarts it.
key("Home");
const note = (label, extra) => {
  log.textContent += label + " " + area.dataset.frame + " | " + part("where").textContent + " | " +
                     part("play").textContent + (extra === undefined ? "" : " | " + extra) + "\n";
};
)JS";

class HtmlPlayer : public InFolder<> {
protected:
    // Exports `text` as NAME.txt to NAME.html and returns the page.
    QByteArray exportPage(const QString& name, const QByteArray& text,
                          const QStringList& options = {}) {
        write(name + ".txt", text);
        const Result r =
            run(QUIBBET_CLI, QStringList{"export", name + ".txt", "-o", name + ".html"} + options);
        // A failed export is recorded and the helper goes on, because GoogleTest's fatal
        // assertions work only in functions that return void. The caller then gets whatever the
        // page file holds and fails on its own checks as well.
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        // Kept for the fragment tests, which read the policy hashes from standard error. The next
        // export overwrites it, so a test that exports twice copies it in between.
        lastErr = r.err;
        return read(name + ".html");
    }

    // The lines the driver noted in a copy of `page` that runs `script`,
    // once it has run all of it.
    QStringList notesOf(const QByteArray& page, const QByteArray& script,
                        const QStringList& flags = {}) {
        return notes(domOnce(withScript(page, script), "<pre id=\"log\" data-done", flags));
    }

    // A copy of `page` that runs the driver and `script` after the player,
    // or `script` alone when not `driven`, with the page's policy allowing it.
    QString withScript(const QByteArray& page, const QByteArray& script, bool driven = true) {
        const QByteArray code = (driven ? kDriver : "") + script;
        QByteArray copy = page;
        const QByteArray hash =
            QCryptographicHash::hash(code, QCryptographicHash::Sha256).toBase64();
        copy.replace("script-src ", "script-src 'sha256-" + hash + "' ");
        copy.replace("</main>", "</main>\n<script>" + code + "</script>");
        const QString name = QStringLiteral("driven-%1.html").arg(++copies);
        write(name, copy);
        return name;
    }

    // The lines the driver noted.
    static QStringList notes(const QByteArray& dom) {
        static const QRegularExpression log(QStringLiteral("<pre id=\"log\"[^>]*>(.*?)</pre>"),
                                            QRegularExpression::DotMatchesEverythingOption);
        QString text = log.match(QString::fromUtf8(dom)).captured(1);
        text.replace("&lt;", "<").replace("&gt;", ">").replace("&amp;", "&");
        return text.split('\n', Qt::SkipEmptyParts);
    }

    // The violations axe-core finds in a copy of `page` without its policy,
    // once every "Frames as text" section is open: one "RULE: ELEMENTS" line each.
    QStringList auditOf(QByteArray page) {
        if (!QFile::exists(QUIBBET_AXE)) {
            ADD_FAILURE() << QUIBBET_AXE << " is missing: run npm ci in tests/web (./test.sh does)";
            return {};
        }
        static const QRegularExpression policy(
            QStringLiteral("<meta http-equiv=\"Content-Security-Policy\"[^>]*>"));
        page = QString::fromUtf8(page).remove(policy).toUtf8();
        page.replace("</body>", "<script src=\"" + QUrl::fromLocalFile(QUIBBET_AXE).toEncoded() +
                                    "\"></script>\n<script>" + kAudit + "</script>\n</body>");
        const QString name = QStringLiteral("audited-%1.html").arg(++copies);
        write(name, page);
        const QString dom = QString::fromUtf8(domOnce(name, "<pre id=\"axe\">"));
        static const QRegularExpression result(QStringLiteral("<pre id=\"axe\">(.*?)</pre>"),
                                               QRegularExpression::DotMatchesEverythingOption);
        const QRegularExpressionMatch m = result.match(dom);
        if (!m.hasMatch()) {
            ADD_FAILURE() << "axe-core did not finish";
            return {"(no result)"};
        }
        QString json = m.captured(1);
        json.replace("&lt;", "<").replace("&gt;", ">").replace("&amp;", "&");
        QStringList violations;
        for (const QJsonValue v : QJsonDocument::fromJson(json.toUtf8()).array()) {
            violations += v.toString();
        }
        return violations;
    }

    // The first wait lets the player set itself up. The second follows the opening of the
    // sections, because the list of frames is filled after it opens and its items should be there
    // to be audited. The outcome is written as a JSON array of strings, which auditOf takes apart
    // again.
    static constexpr char kAudit[] = R"JS(
setTimeout(() => {
  for (const details of document.querySelectorAll("details")) details.open = true;
  setTimeout(() => axe.run(document).then((result) => {
    const out = document.createElement("pre");
    out.id = "axe";
    out.textContent = JSON.stringify(result.violations.map((v) =>
      v.id + ": " + v.nodes.map((n) => n.target.join(" ")).join(", ")));
    document.body.append(out);
  }), 200);
}, 300);
)JS";

    // A browser in real time with its CPU slowed `throttle` times, which
    // runs `watch` in every page before the page's own script.
    std::unique_ptr<DevTools> browser(double throttle, const QByteArray& watch) {
        auto tools = std::make_unique<DevTools>(path(QStringLiteral("profile-%1").arg(++copies)));
        tools->call("Emulation.setCPUThrottlingRate", {{"rate", throttle}});
        tools->call("Page.enable");
        tools->call("Page.addScriptToEvaluateOnNewDocument", {{"source", QString(watch)}});
        return tools;
    }

    // Opens `page`, once the browser has left the page before.
    void open(DevTools& tools, const QString& page) {
        const QString url = QUrl::fromLocalFile(path(page)).toString(QUrl::FullyEncoded);
        tools.call("Page.navigate", {{"url", url}});
        const QByteArray quoted = QJsonDocument(QJsonArray{url}).toJson(QJsonDocument::Compact);
        EXPECT_TRUE(until(tools, "location.href === " + QString::fromUtf8(quoted) + "[0]"));
    }

    // Waits until `condition` holds in the page, or a minute has gone by.
    static bool until(DevTools& tools, const QString& condition) {
        for (int i = 0; i < 600; ++i) {
            if (tools.evaluate(condition).toBool()) return true;
            tools.wait(100);
        }
        return false;
    }

    QByteArray lastErr;
    int copies = 0;
};

// Five frames; the second is shown for no time, so the frames start at 0,
// 1000, 1000, 2000 and 3000 ms of a 4000 ms timeline.
const QByteArray kFive = "a<1000>b<0>c<1000>d<1000>e<1000>";

TEST_F(HtmlPlayer, KeepsToTheTimelineAtEachSpeed) {
    const QByteArray page = exportPage("t", kFive);
    const struct {
        const char* name;
        const char* script;
        QStringList expected;
    } cases[] = {
        {"1x, looping",
         "for (const ms of [550, 1550, 2550, 3550, 4550]) at(ms, () => note(ms));",
         {"550 1 | Frame 1 of 5, 00:00.5 of 00:04.0 | Pause",
          "1550 3 | Frame 3 of 5, 00:01.5 of 00:04.0 | Pause",
          "2550 4 | Frame 4 of 5, 00:02.5 of 00:04.0 | Pause",
          "3550 5 | Frame 5 of 5, 00:03.5 of 00:04.0 | Pause",
          "4550 1 | Frame 1 of 5, 00:00.5 of 00:04.0 | Pause"}},
        {"2x from the start",
         "key('+'); key('+');"
         "for (const ms of [275, 775, 1275, 1775, 2275]) at(ms, () => note(ms, "
         "part('speed').value));",
         {"275 1 | Frame 1 of 5, 00:00.5 of 00:04.0 | Pause | 2",
          "775 3 | Frame 3 of 5, 00:01.5 of 00:04.0 | Pause | 2",
          "1275 4 | Frame 4 of 5, 00:02.5 of 00:04.0 | Pause | 2",
          "1775 5 | Frame 5 of 5, 00:03.5 of 00:04.0 | Pause | 2",
          "2275 1 | Frame 1 of 5, 00:00.5 of 00:04.0 | Pause | 2"}},
        // The time reached so far stays when the speed changes.
        {"1x, then 2x, then 0.25x",
         "at(1550, () => { note(1550); key('>'); key('='); });"
         "at(2050, () => note(2050));"
         "at(2100, () => { key('<'); key('-'); key('-'); key('-'); key('-'); });"
         "at(3300, () => note(3300, part('speed').value));",
         {"1550 3 | Frame 3 of 5, 00:01.5 of 00:04.0 | Pause",
          "2050 4 | Frame 4 of 5, 00:02.5 of 00:04.0 | Pause",
          "3300 4 | Frame 4 of 5, 00:02.9 of 00:04.0 | Pause | 0.25"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(notesOf(page, c.script).join('\n').toStdString(),
                  c.expected.join('\n').toStdString());
    }
}

// Which frame each paint shows: before every paint, the area's frame number
// when it changed.
const char kPaints[] = R"JS(
window.painted = [];
const look = () => {
  const area = document.querySelector(".qb-area");
  const frame = area && Number(area.dataset.frame);
  if (frame && frame !== painted[painted.length - 1]) painted.push(frame);
  requestAnimationFrame(look);
};
requestAnimationFrame(look);
)JS";

// Frames of 67x13 characters that all change, 25 ms each, in a browser
// slowed four times: a page that runs late still paints every frame that is
// up for some time, in order. Frame 5 is up for no time.
TEST_F(HtmlPlayer, PaintsEveryFrameInOrderWhenItRunsLate) {
    QByteArray text;
    std::vector<int> expected;
    const int frames = 200;
    for (int i = 1; i <= frames; ++i) {
        for (int row = 0; row < 13; ++row) {
            QByteArray line;
            // The 27 characters run from '!' to ';', which stops just short of '<', so the art can
            // never open a marker by accident. From one frame to the next the pattern moves on by
            // 7 places, which is no multiple of 27, so each cell gets another character and the
            // browser has the whole area to draw again.
            for (int column = 0; column < 67; ++column)
                line += char('!' + (i * 7 + row * 3 + column) % 27);
            text += line + "\r\n";
        }
        text += i == 5 ? "<0>" : "<25>";
        // Frame 5 is left out of what is expected, which makes the final comparison strict both
        // ways: a missing frame fails it, and so does a paint of the frame that is up for no time.
        if (i != 5) expected.push_back(i);
    }
    // Played once, the page stays on frame 200, so waiting for that number marks the end. A
    // looping page would go back to frame 1 and add more entries to the list while the test reads
    // it.
    exportPage("late", text, {"--once"});
    const std::unique_ptr<DevTools> tools = browser(4, kPaints);
    open(*tools, "late.html");
    EXPECT_TRUE(until(*tools, QStringLiteral("painted.includes(%1)").arg(frames)));
    std::vector<int> painted;
    for (const QJsonValue frame : tools->evaluate("painted").toArray())
        painted.push_back(frame.toInt());
    // This count is for the printed line only. The comparison at the end is the stronger check, as
    // it also catches frames out of order or painted twice.
    int skipped = 0;
    for (const int frame : expected)
        skipped += std::find(painted.begin(), painted.end(), frame) == painted.end();
    std::cout << "frames skipped under a 4x CPU throttle: " << skipped << " of " << expected.size()
              << "\n";
    EXPECT_EQ(painted, expected);
}

// A browser whose first paint comes late, 150 ms after the page starts, as
// a busy one's may: the frames shown before it are waited for too, and every
// one is painted. The page's script sees the paints through
// requestAnimationFrame, which the test holds back until then.
TEST_F(HtmlPlayer, PaintsTheFirstFramesWhenTheFirstPaintComesLate) {
    QByteArray text;
    std::vector<int> expected;
    for (int i = 1; i <= 20; ++i) {
        text += "frame " + QByteArray::number(i) + "<25>";
        expected.push_back(i);
    }
    exportPage("slow", text, {"--once"});
    const QByteArray firstPaintLate = R"JS(
const paint = requestAnimationFrame.bind(window);
const firstPaint = performance.now() + 150;
window.requestAnimationFrame = (callback) =>
  paint(function later(time) { if (performance.now() < firstPaint) paint(later); else callback(time); });
)JS";
    const std::unique_ptr<DevTools> tools = browser(1, firstPaintLate + kPaints);
    open(*tools, "slow.html");
    ASSERT_TRUE(until(*tools, "painted.includes(20)"));
    std::vector<int> painted;
    for (const QJsonValue frame : tools->evaluate("painted").toArray())
        painted.push_back(frame.toInt());
    EXPECT_EQ(painted, expected);
}

// "Frames as text" on a long animation, in a browser slowed four times: it
// paints before it holds every frame, the animation plays on while it
// fills, and in the end it holds them all, in order.
TEST_F(HtmlPlayer, TheLongListOfFramesFillsWhileThePagePlays) {
    QByteArray text;
    // At 67 ms each, 3591 frames last 240,597 ms, about four minutes. That is well past the minute
    // until allows, so the animation cannot reach its end while the list is filling.
    const int frames = 3591;
    for (int i = 1; i <= frames; ++i) {
        text += "frame " + QByteArray::number(i) + "\r\n";
        for (int row = 1; row < 13; ++row)
            text += QByteArray(67, char('a' + (i + row) % 26)) + "\r\n";
        text += "<67>";
    }
    exportPage("long", text);
    const std::unique_ptr<DevTools> tools = browser(4, kPaints);
    open(*tools, "long.html");
    // Three frames painted show that the animation is running before the list is opened; otherwise
    // later paints could not be told from a late start.
    ASSERT_TRUE(until(*tools, "painted.length >= 3"));
    // The promise answers from a timer set inside an animation frame callback, which comes after
    // the browser has had its chance to paint the opened list. The number of items at that moment
    // shows how much was built before the first paint, and `before` keeps the number of frames
    // painted up to the opening.
    const QJsonObject opened = tools
                                   ->evaluate(R"JS(new Promise((done) => {
  const list = document.querySelector(".qb-text");
  const start = performance.now();
  const before = painted.length;
  list.open = true;
  requestAnimationFrame(() => setTimeout(() => done({
    items: list.querySelectorAll("li").length, ms: performance.now() - start, before})));
}))JS")
                                   .toObject();
    std::cout << "the list of " << frames << " frames painted after " << opened["ms"].toDouble()
              << " ms with " << opened["items"].toInt() << " items\n";
    // If the list were built in one go, all 3591 items would be there already, and the page would
    // have stood still while they were made.
    EXPECT_LT(opened["items"].toInt(), frames);
    ASSERT_TRUE(until(
        *tools,
        QStringLiteral("document.querySelectorAll('.qb-text li').length === %1").arg(frames)));
    // At least two more frames must have been painted since the list was opened, so a single
    // change that was already due is not enough to pass.
    EXPECT_GT(tools->evaluate("painted.length").toInt(), opened["before"].toInt() + 1);
    // An item's first child is its label and its last child the frame's text. Checking both
    // against the item's place catches a missing, doubled or misplaced frame, which the count
    // alone would not. The newline after the number keeps "frame 1" from matching "frame 10".
    EXPECT_EQ(tools
                  ->evaluate("[...document.querySelectorAll('.qb-text li')].map((item, i) => "
                             "item.firstChild.textContent === 'Frame ' + (i + 1) + ', 67 ms' && "
                             "item.lastChild.textContent.startsWith('frame ' + (i + 1) + "
                             "'\\n')).every(Boolean)")
                  .toBool(),
              true);
}

// On a screen 320 pixels wide, the area of 67 columns scales down with its
// lines kept, unless --fit none keeps its size; full screen, it fills the
// screen's width.
TEST_F(HtmlPlayer, TheAreaFitsANarrowScreenAndFillsAFullOne) {
    const QByteArray wide =
        QByteArray(67, '=') + "\r\n(o_o)\r\n<500>" + QByteArray(67, '-') + "\r\n(-_-)\r\n<500>";
    exportPage("fit", wide);
    exportPage("fixed", wide, {"--fit", "none"});
    const std::unique_ptr<DevTools> tools = browser(1, "");
    tools->call("Emulation.setDeviceMetricsOverride",
                {{"width", 320}, {"height", 640}, {"deviceScaleFactor", 1}, {"mobile", false}});
    // Whether the page scrolls sideways, and the area's lines.
    const QString measure = R"JS(new Promise((done) => setTimeout(() => {
  const area = document.querySelector(".qb-area");
  const range = document.createRange();
  range.selectNodeContents(area);
  const lines = new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;
  done((document.documentElement.scrollWidth > innerWidth ? "scrolls" : "fits") + ", " + lines + " lines, " +
       (Math.abs(area.getBoundingClientRect().width - area.parentNode.clientWidth) < 2 ? "full width" : "narrower"));
}, 300)))JS";
    const auto look = [&](const char* page) {
        open(*tools, page);
        EXPECT_TRUE(
            until(*tools,
                  "document.querySelector('.qb-ui') && !document.querySelector('.qb-ui').hidden"));
        return tools->evaluate(measure).toString().toStdString();
    };
    EXPECT_EQ(look("fixed.html"), "scrolls, 2 lines, narrower");
    // Without script the area has its size already: 67 columns wide, and as
    // high as the two lines and the line break that ends the second.
    tools->call("Emulation.setScriptExecutionDisabled", {{"value", true}});
    open(*tools, "fixed.html");
    ASSERT_TRUE(until(*tools,
                      "document.readyState === 'complete' && "
                      "document.querySelector('.qb-ui').hidden"));
    EXPECT_EQ(
        tools
            ->evaluate("const box = document.querySelector('.qb-area').getBoundingClientRect(); "
                       "const cell = document.createElement('span'); cell.textContent = 'x'; "
                       "document.querySelector('.qb-area').append(cell); "
                       "Math.round(box.width / cell.getBoundingClientRect().width) + 'x' + "
                       "Math.round(box.height / cell.getBoundingClientRect().height)")
            .toString()
            .toStdString(),
        "67x3");
    tools->call("Emulation.setScriptExecutionDisabled", {{"value", false}});
    EXPECT_EQ(look("fit.html"), "fits, 2 lines, full width");
    tools->call("Emulation.setDeviceMetricsOverride",
                {{"width", 800}, {"height", 600}, {"deviceScaleFactor", 1}, {"mobile", false}});
    tools->evaluate(
        "document.querySelector('.qb-area').focus(); "
        "document.querySelector('.qb-area').dispatchEvent("
        "new KeyboardEvent('keydown', {key: 'f', bubbles: true}))",
        true);
    EXPECT_TRUE(until(*tools, "document.fullscreenElement === document.querySelector('.qb')"));
    EXPECT_EQ(tools->evaluate(measure).toString().toStdString(), "fits, 2 lines, full width");
    // Full screen is audited too.
    QFile axe(QUIBBET_AXE);
    ASSERT_TRUE(axe.open(QIODevice::ReadOnly)) << QUIBBET_AXE;
    tools->evaluate(QString::fromUtf8(axe.readAll()));
    EXPECT_EQ(
        tools
            ->evaluate("axe.run(document).then((result) => JSON.stringify(result.violations.map("
                       "(v) => v.id)))")
            .toString()
            .toStdString(),
        "[]");
    tools->evaluate("document.querySelector('.qb-full').click()", true);
    EXPECT_TRUE(until(*tools, "!document.fullscreenElement"));
}

// Wide characters take two cells of the area's width: a line of CJK and
// emoji neither wraps nor is cut at the right edge.
TEST_F(HtmlPlayer, WideCharactersTakeTwoCells) {
    // The first line has seven characters but takes ten cells: four for the Latin letters, four
    // for the two ideographs and two for the emoji. An area sized by counting characters would be
    // three cells short. The other lines take six and thirteen cells, the last with a blank of one
    // cell between its six Korean syllables.
    for (const QString& line :
         {QStringLiteral("ab漢字🎉cd"), QStringLiteral("🎉🎉🎉"), QStringLiteral("한국어 텍스트")}) {
        SCOPED_TRACE(line.toStdString());
        exportPage("wide", line.toUtf8() + "\r\n<1000>", {"--font-size", "12"});
        const std::unique_ptr<DevTools> tools = browser(1, "");
        open(*tools, "wide.html");
        EXPECT_TRUE(
            until(*tools,
                  "document.querySelector('.qb-ui') && !document.querySelector('.qb-ui').hidden"));
        // The right edges may pass the area's by half a pixel, which allows for fractions in the
        // layout. A line that wrapped would give a second top, and one that ran over would be
        // "cut".
        EXPECT_EQ(tools
                      ->evaluate(R"JS((() => {
  const area = document.querySelector(".qb-area");
  const range = document.createRange();
  range.selectNodeContents(area);
  const rects = [...range.getClientRects()];
  const lines = new Set(rects.map((r) => Math.round(r.top))).size;
  const right = Math.max(...rects.map((r) => r.right));
  return lines + (lines === 1 ? " line" : " lines") + (right <= area.getBoundingClientRect().right + 0.5 ? ", whole" : ", cut");
})())JS")
                      .toString()
                      .toStdString(),
                  "1 line, whole");
    }
}

// The rows of the play area's text as the browser lays them out: the
// characters of each row, in order, by where the browser puts them.
const char kRows[] = R"JS((() => {
  const area = document.querySelector(".qb-area");
  const top = area.getBoundingClientRect().top;
  const height = parseFloat(getComputedStyle(area).lineHeight);
  const rows = [];
  const walker = document.createTreeWalker(area, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    for (let i = 0; i < node.length; i += node.data.codePointAt(i) > 0xffff ? 2 : 1) {
      const c = String.fromCodePoint(node.data.codePointAt(i));
      if (c === "\n") continue;
      const range = document.createRange();
      range.setStart(node, i);
      range.setEnd(node, i + c.length);
      const row = Math.floor((range.getBoundingClientRect().top - top) / height + 0.5);
      while (rows.length <= row) rows.push("");
      rows[row] += c;
    }
  }
  return rows.map((row) => row.replace(/[ \t]+$/, "")).join("\n");
})())JS";

// A play area of a given --size breaks a line only after blanks or a
// full-width character, never after "-" or "/" as a browser would: the
// page's rows are the play area's, with the player and without script.
TEST_F(HtmlPlayer, RowsBreakWhereThePlayAreaBreaksThem) {
    // The art mixes break points a browser likes ("-", "/"), full-width characters, a tab, and "&"
    // in both its forms, so the page has to match the play area in wrapping and in text at once.
    const QString frame = QStringLiteral(
        "xx well-known/path and-so-on/more words-here/there\n"
        "&&b &x \u6f22\u5b57\u6f22\u5b57\u6f22\u5b57\u6f22\u5b57\u6f22\u5b57 end-of/line\n"
        "\tx-y/z &&lt;/div&&gt;-\"q\"/r a-b-c-d-e-f\n");
    // The same kind of font at the same 16 pixels as the export below, so that the width computed
    // here means the same in both places.
    QFont font = quibbet::designFont(quibbet::FontKind::Fixed);
    font.setPixelSize(16);
    // Room for "xx well-known/" but not for "xx well-known/path": a browser
    // breaks after the "/", the play area after "xx ".
    const int width = QFontMetrics(font).horizontalAdvance(QStringLiteral("xx well-known/pa"));
    QStringList expected;
    // The rows still hold the "&" codes, while the page shows their result, so the loop turns one
    // into the other: "&&" becomes a single "&", and a lone "&" is dropped, leaving the character
    // it marks. "&&b &x" is expected as "&b x".
    for (const QString& row : quibbet::frameLines(frame, font, width)) {
        QString shown;
        for (qsizetype i = 0; i < row.size(); ++i) {
            if (row[i] != u'&') {
                shown += row[i];
            } else if (i + 1 < row.size() && row[i + 1] == u'&') {
                // Stepping the index here uses up the second "&"; left in place, it would be read
                // as the start of another code.
                shown += row[++i];
            }
        }
        while (shown.endsWith(u' ') || shown.endsWith(u'\t')) shown.chop(1);
        // Blanks at the end of a row are already gone, because kRows strips them as well. Empty
        // rows at the end are removed next: kRows makes rows only up to the last one holding a
        // character, so the browser's side cannot report them.
        expected += shown;
    }
    while (expected.back().isEmpty()) expected.removeLast();
    // These two check the expectation itself. The three lines of art must have wrapped into at
    // least seven rows, and the first must end after "xx": had the width let more in, the page
    // would be compared on text that never had to choose where to break.
    ASSERT_GT(expected.size(), 6);
    ASSERT_EQ(expected[0], "xx");

    const QByteArray page =
        exportPage("rows", frame.toUtf8() + "<1000>",
                   {"--font-size", "16", "--size", QStringLiteral("%1x400").arg(width)});
    static const QRegularExpression scripts(QStringLiteral("script-src '[^']+'"));
    // The same page with a policy that lets no script run, which leaves the markup as exported.
    // Comparing it separately shows that the breaks do not depend on the player.
    write("still.html", QString::fromUtf8(page).replace(scripts, "script-src 'none'").toUtf8());
    const std::unique_ptr<DevTools> tools = browser(1, "");
    for (const char* name : {"rows.html", "still.html"}) {
        SCOPED_TRACE(name);
        open(*tools, name);
        ASSERT_TRUE(until(*tools, "document.readyState === 'complete'"));
        if (QByteArray(name) == "rows.html") {
            // The still page keeps its controls hidden for good, so this wait is for the page with
            // the player alone.
            ASSERT_TRUE(until(*tools, "!document.querySelector('.qb-ui').hidden"));
        }
        // kRows places each character by its distance from the area's top, divided by the line
        // height and rounded, so small shifts between fonts within one row do not split it.
        EXPECT_EQ(tools->evaluate(kRows).toString().toStdString(),
                  expected.join('\n').toStdString());
    }
}

TEST_F(HtmlPlayer, PausesStepsAndSeeksByKeysAndClicks) {
    const QByteArray page = exportPage("t", kFive);
    const QByteArray script = R"JS(
at(550, () => { key(" "); note("space pauses"); });
at(1500, () => {
  note("still");
  key("ArrowRight"); note("right shows the frame shown for no time");
  key("ArrowRight"); key("ArrowRight"); key("ArrowLeft"); note("right, right, left");
  click("next"); note("next");
  click("back"); click("back"); click("back"); note("back to the first");
  const box = part("seek").getBoundingClientRect();
  part("seek").dispatchEvent(new MouseEvent("click", {
    bubbles: true, clientX: box.left + box.width * 0.66, clientY: box.top + box.height / 2}));
  note("click at 66% of the bar");
  part("seek").value = 1200;
  part("seek").dispatchEvent(new Event("input", {bubbles: true}));
  note("slider moved to 1.2 s");
  key(" ", part("play")); note("Space on a button is the button's");
  click("play");
});
at(2250, () => { note("played on"); key("Home"); note("Home restarts"); });
at(2400, () => { key(" ", document.body); note("keys reach the only player from the page"); });
at(2500, () => {
  click("loop");
  part("seek").value = 3500;
  part("seek").dispatchEvent(new Event("input", {bubbles: true}));
  click("play");
});
at(3500, () => note("without Loop the last frame stays"));
at(3600, () => { click("play"); note("Play at the end starts again"); });
)JS";
    EXPECT_EQ(
        notesOf(page, script).join('\n').toStdString(),
        QStringList(
            {
                "space pauses 1 | Frame 1 of 5, 00:00.5 of 00:04.0 | Play",
                "still 1 | Frame 1 of 5, 00:00.5 of 00:04.0 | Play",
                "right shows the frame shown for no time 2 | Frame 2 of 5, 00:01.0 of 00:04.0 | "
                "Play",
                "right, right, left 3 | Frame 3 of 5, 00:01.0 of 00:04.0 | Play",
                "next 4 | Frame 4 of 5, 00:02.0 of 00:04.0 | Play",
                "back to the first 1 | Frame 1 of 5, 00:00.0 of 00:04.0 | Play",
                "click at 66% of the bar 4 | Frame 4 of 5, 00:02.6 of 00:04.0 | Play",
                "slider moved to 1.2 s 3 | Frame 3 of 5, 00:01.2 of 00:04.0 | Play",
                "Space on a button is the button's 3 | Frame 3 of 5, 00:01.2 of 00:04.0 | Play",
                "played on 3 | Frame 3 of 5, 00:01.9 of 00:04.0 | Pause",
                "Home restarts 1 | Frame 1 of 5, 00:00.0 of 00:04.0 | Pause",
                "keys reach the only player from the page 1 | Frame 1 of 5, 00:00.1 of 00:04.0 | "
                "Play",
                "without Loop the last frame stays 5 | Frame 5 of 5, 00:04.0 of 00:04.0 | Play",
                "Play at the end starts again 1 | Frame 1 of 5, 00:00.0 of 00:04.0 | Pause",
            })
            .join('\n')
            .toStdString());
}

TEST_F(HtmlPlayer, ControlsKeepTheirOwnKeys) {
    const QByteArray page = exportPage("t", kFive);
    const QByteArray script = R"JS(
at(1100, () => {
  key(" ");
  note("paused");
  for (const [name, keys] of [["speed", ["Home", "End", "ArrowLeft", "ArrowRight", " "]],
                              ["seek", ["Home", "End", "ArrowLeft", "ArrowRight"]],
                              ["loop", [" ", "Home"]], ["play", ["Home", "ArrowRight"]]]) {
    for (const k of keys) key(k, part(name));
    note("keys on " + name);
  }
});
)JS";
    EXPECT_EQ(notesOf(page, script).join('\n').toStdString(),
              QStringList({"paused 3 | Frame 3 of 5, 00:01.1 of 00:04.0 | Play",
                           "keys on speed 3 | Frame 3 of 5, 00:01.1 of 00:04.0 | Play",
                           "keys on seek 3 | Frame 3 of 5, 00:01.1 of 00:04.0 | Play",
                           "keys on loop 3 | Frame 3 of 5, 00:01.1 of 00:04.0 | Play",
                           "keys on play 3 | Frame 3 of 5, 00:01.1 of 00:04.0 | Play"})
                  .join('\n')
                  .toStdString());
}

// A hidden page pauses its player and takes it up where it was once shown
// again (the test stands in for the browser's hiding the page); while it
// plays, nothing in the player is written again with what it already says.
TEST_F(HtmlPlayer, PausesWhileHiddenAndRedrawsOnlyWhatChanges) {
    const QByteArray page = exportPage("t", kFive);
    const QByteArray script = R"JS(
let idle = 0;
new MutationObserver((records) => {
  for (const r of records) {
    if (r.type === "attributes" ? r.oldValue === r.target.getAttribute(r.attributeName)
                                : r.removedNodes[0] && r.removedNodes[0].textContent === r.target.textContent) idle++;
  }
}).observe(root, {subtree: true, childList: true, attributes: true, attributeOldValue: true});
const hide = (hidden) => {
  Object.defineProperty(document, "hidden", {configurable: true, value: hidden});
  document.dispatchEvent(new Event("visibilitychange"));
};
at(1150, () => { hide(true); note("hidden"); });
at(3150, () => { hide(false); note("shown"); });
at(3200, () => note("played on from there"));
at(3500, () => note("writes that changed nothing", idle));
)JS";
    EXPECT_EQ(notesOf(page, script).join('\n').toStdString(),
              QStringList({"hidden 3 | Frame 3 of 5, 00:01.1 of 00:04.0 | Play",
                           "shown 3 | Frame 3 of 5, 00:01.1 of 00:04.0 | Pause",
                           "played on from there 3 | Frame 3 of 5, 00:01.2 of 00:04.0 | Pause",
                           "writes that changed nothing 3 | Frame 3 of 5, 00:01.5 of 00:04.0 | "
                           "Pause | 0"})
                  .join('\n')
                  .toStdString());
}

// A player below the fold waits until it is scrolled into view.
TEST_F(HtmlPlayer, AFragmentStartsWhenScrolledIntoView) {
    const QByteArray fragment = exportPage("far", kFive, {"--fragment"});
    static const QRegularExpression printed(
        QStringLiteral("(script-src '[^']+'); (style-src '[^']+')"));
    const QRegularExpressionMatch policy = printed.match(QString::fromUtf8(lastErr));
    ASSERT_TRUE(policy.hasMatch()) << lastErr.toStdString();
    write("host.html",
          "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
          "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; " +
              policy.captured(1).toUtf8() + "; " + policy.captured(2).toUtf8() +
              "\">\n<title>Far</title>\n</head>\n<body>\n<main>\n<h1>Far</h1>\n" +
              QByteArray("<p>Below.</p>\n").repeated(100) + fragment +
              "</main>\n</body>\n</html>\n");
    const std::unique_ptr<DevTools> tools = browser(1, kPaints);
    open(*tools, "host.html");
    ASSERT_TRUE(until(
        *tools, "document.querySelector('.qb-ui') && !document.querySelector('.qb-ui').hidden"));
    // The player hears whether it is in view when the browser next lays the
    // page out, as an observer made after its own does, just after it.
    EXPECT_EQ(
        tools
            ->evaluate("new Promise((done) => new IntersectionObserver((seen, watcher) => {"
                       "  watcher.disconnect();"
                       "  done(seen[0].isIntersecting + ' ' +"
                       "       document.querySelector('.qb-play').textContent + ' ' + painted);"
                       "}).observe(document.querySelector('.qb')))")
            .toString()
            .toStdString(),
        "false Play 1");
    tools->evaluate("document.querySelector('.qb').scrollIntoView()");
    EXPECT_TRUE(until(*tools, "painted.includes(3)"));
    EXPECT_EQ(
        tools->evaluate("document.querySelector('.qb-play').textContent").toString().toStdString(),
        "Pause");
}

// A page that embeds the player drives it through the area's methods and
// hears of it through events.
TEST_F(HtmlPlayer, AnEmbeddingPageDrivesItAndHearsOfIt) {
    const QByteArray page = exportPage("t", kFive, {"--once"});
    const QByteArray script = R"JS(
const heard = [];
root.addEventListener("quibbet:frame", (event) => heard.push(event.detail));
root.addEventListener("quibbet:ended", () => heard.push("ended"));
at(500, () => { area.pause(); area.pause(); note("paused"); });
at(600, () => { area.seek(2500); note("sought"); area.play(); area.play(); });
at(950, () => note("plays"));
at(2200, () => note("ended", heard.join(" ")));
)JS";
    EXPECT_EQ(notesOf(page, script).join('\n').toStdString(),
              QStringList({"paused 1 | Frame 1 of 5, 00:00.5 of 00:04.0 | Play",
                           "sought 4 | Frame 4 of 5, 00:02.5 of 00:04.0 | Play",
                           "plays 4 | Frame 4 of 5, 00:02.8 of 00:04.0 | Pause",
                           "ended 5 | Frame 5 of 5, 00:04.0 of 00:04.0 | Play | 4 5 ended"})
                  .join('\n')
                  .toStdString());
}

// A frame that looks like markup stays text everywhere: in the page before
// any script, in the play area and in the frames as text.
const QByteArray kMarkup = "&&lt;b&&gt; \"x\" &y\r\n<1000>two<-5>three<1000>";

TEST_F(HtmlPlayer, WithoutScriptOrWithLessMotionTheFirstFrameStays) {
    const QByteArray page = exportPage("t", kMarkup);
    const QByteArray firstFrame = ">&amp;lt;b&amp;gt; \"x\" <u>y</u>\n</div>";

    // A policy that lets no script run is a browser with scripts off, whose
    // page can still be read back.
    static const QRegularExpression scripts(QStringLiteral("script-src '[^']+'"));
    write("still.html", QString::fromUtf8(page).replace(scripts, "script-src 'none'").toUtf8());
    const QByteArray still = domOnce("still.html", "</main>");
    EXPECT_TRUE(still.contains("data-frame=\"1\"" + firstFrame)) << still.toStdString();
    EXPECT_TRUE(still.contains("class=\"qb-ui\" hidden")) << still.toStdString();

    const QByteArray calm =
        domOnce("t.html", "press Play or Space to play", {"--force-prefers-reduced-motion"});
    EXPECT_TRUE(calm.contains(firstFrame)) << calm.toStdString();
    EXPECT_TRUE(calm.contains("data-frame=\"1\"")) << calm.toStdString();
    EXPECT_TRUE(calm.contains("press Play or Space to play")) << calm.toStdString();
    EXPECT_TRUE(calm.contains("class=\"qb-play\">Play<")) << calm.toStdString();
    EXPECT_FALSE(calm.contains("class=\"qb-ui\" hidden")) << calm.toStdString();
    // Once it plays, the message that it waits is gone.
    EXPECT_EQ(notesOf(page, "at(100, () => note('played', part('note').textContent));",
                      {"--force-prefers-reduced-motion"})
                  .join('\n')
                  .toStdString(),
              "played 1 | Frame 1 of 3, 00:00.1 of 00:02.0 | Pause | ");
}

// A byte that is not UTF-8 has no character to show: the page shows U+FFFD
// for each, as the terminal does, and keeps every character around it, its
// line breaks and its columns. Its JSON holds no lone surrogate, which a
// browser's parser may not take.
TEST_F(HtmlPlayer, ABytesNotUtf8ShowsAsAReplacementCharacter) {
    const QByteArray page =
        exportPage("bytes",
                   "a\xff\xfe\x80"
                   "b \xe6\xbc\xa2\xf0\x9f\x8e\x89\r\n\xc3<1000>\xed\xa0\x80<1000>");
    EXPECT_FALSE(page.toLower().contains("\\ud")) << page.toStdString();
    const QByteArray shown =
        "a\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"
        "b \xe6\xbc\xa2\xf0\x9f\x8e\x89\n\xef\xbf\xbd";
    EXPECT_TRUE(page.contains("data-frame=\"1\">" + shown + "</div>")) << page.toStdString();
    const QByteArray script = R"JS(
at(100, () => { key(" "); note("first", JSON.stringify(area.textContent)); key("ArrowRight"); });
at(200, () => note("second", JSON.stringify(area.textContent)));
)JS";
    EXPECT_EQ(notesOf(page, script).join('\n').toStdString(),
              "first 1 | Frame 1 of 2, 00:00.1 of 00:02.0 | Play | "
              "\"a\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"
              "b \xe6\xbc\xa2\xf0\x9f\x8e\x89\\n\xef\xbf\xbd\"\n"
              "second 2 | Frame 2 of 2, 00:01.0 of 00:02.0 | Play | "
              "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\"");
}

// The address may name a moment, and the page opens there; otherwise it
// shows its poster before it plays, and without script.
TEST_F(HtmlPlayer, OpensAtTheMomentItsAddressNamesOrOnItsPoster) {
    exportPage("t", kFive);
    const QByteArray blankStart = "\r\n<500>  \r\n<500>(o)<0>X<500>Y<500>";
    exportPage("poster", blankStart);
    exportPage("late", blankStart, {"--poster", "1600"});
    exportPage("first", blankStart, {"--poster", "0"});
    static const QRegularExpression scripts(QStringLiteral("script-src '[^']+'"));
    for (const QString name : {"poster", "late", "first"}) {
        write(
            "still-" + name + ".html",
            QString::fromUtf8(read(name + ".html")).replace(scripts, "script-src 'none'").toUtf8());
    }
    const struct {
        QString page;
        QStringList flags;
        QString expected;
    } cases[] = {
        {"t.html#t=1.5", {}, "3 Pause"},
        {"t.html#f=4", {}, "4 Pause"},
        {"t.html#t=nothing", {}, "1 Pause"},
        {"t.html#t=1.5",
         {"--force-prefers-reduced-motion"},
         "3 Play Frame 3 of 5, 00:01.5 of 00:04.0"},
        {"t.html#f=4",
         {"--force-prefers-reduced-motion"},
         "4 Play Frame 4 of 5, 00:02.0 of 00:04.0"},
        {"poster.html",
         {"--force-prefers-reduced-motion"},
         "4 Play Frame 4 of 5, 00:01.0 of 00:02.0"},
        {"still-poster.html", {}, "4 Play X"},
        {"still-late.html", {}, "5 Play Y"},
        {"still-first.html", {}, "1 Play "},
    };
    // What the player shows as it opens, written by a script that runs just
    // after it: its frame, its Play button and where it is.
    const QByteArray opened = R"JS(
const root = document.querySelector(".qb");
const opened = document.createElement("pre");
opened.id = "opened";
opened.textContent = [".qb-area", ".qb-play", ".qb-where"].map((name, i) => {
  const part = root.querySelector(name);
  return i ? part.textContent : part.dataset.frame;
}).join("|");
document.body.append(opened);
)JS";
    static const QRegularExpression still(
        QStringLiteral("data-frame=\"(\\d+)\"[^>]*>([^<]*)<.*class=\"qb-play\">(\\w+)<"),
        QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression played(
        QStringLiteral("<pre id=\"opened\">(\\d+)\\|(\\w+)\\|([^<]*)</pre>"));
    for (const auto& c : cases) {
        SCOPED_TRACE((c.page + ' ' + c.flags.join(' ')).toStdString());
        const QStringList parts = c.page.split('#');
        const bool scripted = !c.page.startsWith("still");
        const QString page =
            scripted ? withScript(read(parts[0]), opened, false) + c.page.mid(parts[0].size())
                     : c.page;
        const QByteArray dom = domOnce(page, scripted ? "<pre id=\"opened\">" : "</main>", c.flags);
        const QRegularExpressionMatch m = (scripted ? played : still).match(QString::fromUtf8(dom));
        ASSERT_TRUE(m.hasMatch()) << dom.toStdString();
        // The frame shown, the Play button, and while paused where it is (its
        // text without script).
        QString frameOrText = (scripted ? m.captured(3) : m.captured(2)).trimmed();
        const QString button = scripted ? m.captured(2) : m.captured(3);
        if (button == "Pause") frameOrText.clear();
        EXPECT_EQ((m.captured(1) + ' ' + button + ' ' + frameOrText).trimmed().toStdString(),
                  QString(c.expected).trimmed().toStdString())
            << dom.toStdString();
    }
}

TEST_F(HtmlPlayer, FramesCanBeSelectedCopiedAndReadAsText) {
    const QByteArray page = exportPage("t", kMarkup);
    const QByteArray script = R"JS(
const selected = () => JSON.stringify(getSelection().toString());
at(550, () => { key(" "); getSelection().selectAllChildren(area); });
at(1550, () => note("a paused frame keeps its selection", selected()));
// The browser's clipboard answers in its own time, or not at all: the test
// stands in for it, refusing and then taking the text.
let copied = "";
const clipboard = (answer) => Object.defineProperty(navigator, "clipboard",
  {configurable: true, value: {writeText: (text) => answer ? Promise.resolve(copied = text) : Promise.reject(text)}});
at(1600, () => { getSelection().removeAllRanges(); clipboard(false); click("copy"); });
at(1650, () => note("copy refused", part("note").textContent + " " + selected()));
at(1700, () => { getSelection().removeAllRanges(); clipboard(true); click("copy"); });
at(1750, () => note("copy", part("note").textContent + " " + selected()));
at(1760, () => click("link"));
at(1770, () => note("link", part("note").textContent + " " + copied.replace(/.*[/]/, "")));
at(1780, () => { clipboard(false); click("link"); });
at(1790, () => note("link refused", part("note").textContent.replace(/file:.*[/]/, "") + " " +
                                     selected().replace(/file:.*[/]/, "")));
at(1800, () => { part("text").open = true; });
at(1900, () => {
  for (const item of part("text").querySelectorAll("li")) {
    log.textContent += item.firstChild.textContent + ": " + JSON.stringify(item.lastChild.innerHTML) + "\n";
  }
});
)JS";
    const QStringList lines = notesOf(page, script);
    ASSERT_EQ(lines.size(), 8) << lines.join('\n').toStdString();
    EXPECT_EQ(lines[0].toStdString(),
              "a paused frame keeps its selection 1 | Frame 1 of 3, 00:00.5 of 00:02.0 | Play | "
              "\"&lt;b&gt; \\\"x\\\" y\"");
    // Where the page may not write to the clipboard, the frame is selected
    // for the reader to copy.
    EXPECT_EQ(
        lines[1].toStdString(),
        "copy refused 1 | Frame 1 of 3, 00:00.5 of 00:02.0 | Play | Frame 1 is selected: press "
        "Ctrl+C to copy it. \"&lt;b&gt; \\\"x\\\" y\"");
    EXPECT_EQ(lines[2].toStdString(),
              "copy 1 | Frame 1 of 3, 00:00.5 of 00:02.0 | Play | Frame 1 copied. \"\"");
    // A link to the moment, which opens the page there: the moment the pause
    // came, which a timer may have let run a few milliseconds past 0.55 s.
    static const QRegularExpression pausedAt(QStringLiteral("#t=0\\.5[5-9]\\d*"));
    EXPECT_EQ(QString(lines[3]).replace(pausedAt, "#t=0.55").toStdString(),
              "link 1 | Frame 1 of 3, 00:00.5 of 00:02.0 | Play | The link to 00:00.5 copied. "
              "driven-1.html#t=0.55");
    EXPECT_EQ(QString(lines[4]).replace(pausedAt, "#t=0.55").toStdString(),
              "link refused 1 | Frame 1 of 3, 00:00.5 of 00:02.0 | Play | The link to 00:00.5 is "
              "selected: press Ctrl+C to copy it. driven-1.html#t=0.55 \"driven-1.html#t=0.55\"");
    EXPECT_EQ(lines[5].toStdString(),
              "Frame 1, 1000 ms: \"&amp;lt;b&amp;gt; \\\"x\\\" <u>y</u>\\n\"");
    EXPECT_EQ(lines[6].toStdString(), "Frame 2, -5 ms: \"two\"");
    EXPECT_EQ(lines[7].toStdString(), "Frame 3, 1000 ms: \"three\"");
}

TEST_F(HtmlPlayer, ScriptAndStyleStaySmallAndALongPageNearItsFrames) {
    QByteArray text;
    QJsonArray frames;
    for (int i = 0; i < 2000; ++i) {
        const QByteArray art =
            "  o   frame " + QByteArray::number(i) + "\r\n /|\\  &&\r\n / \\\r\n";
        text += art + "<40>";
        // The yardstick is the plainest form of the data: a compact JSON array of [delay, text]
        // pairs, with single newlines. It is built from the same art as the export, "&&" included.
        frames.append(QJsonArray{40, QString::fromUtf8(art).replace("\r\n", "\n")});
    }
    const QByteArray page = exportPage("long", text);
    const qsizetype json = QJsonDocument(frames).toJson(QJsonDocument::Compact).size();
    // The page may be at most a tenth larger than that, and the tenth has to hold the markup,
    // style and script as well as anything stored per frame.
    EXPECT_LE(double(page.size()), 1.1 * double(json)) << page.size() << " bytes for " << json;

    static const QRegularExpression player(
        QStringLiteral("<style>(.*)</style>.*<script>(.*)</script>"),
        QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = player.match(QString::fromUtf8(page));
    ASSERT_TRUE(m.hasMatch());
    // Converted back to UTF-8 because the limit of 8192 is in bytes, while the captured strings
    // count UTF-16 units.
    const qsizetype weight = m.captured(1).toUtf8().size() + m.captured(2).toUtf8().size();
    std::cout << "the player's script and style: " << weight << " bytes\n";
    EXPECT_LT(weight, 8 * 1024);
}

TEST_F(HtmlPlayer, FragmentsShareAPageWhosePolicyAllowsThem) {
    const QByteArray one = exportPage("one", "a<1000>b<1000>", {"--fragment"});
    const QByteArray oneErr = lastErr;
    const QByteArray two = exportPage("two", "x<500>y<500>z<5000>",
                                      {"--fragment", "--once", "--foreground", "#203040"});
    EXPECT_TRUE(one.startsWith("<div class=\"qb ")) << one.left(100).toStdString();
    EXPECT_FALSE(one.contains("<html") || one.contains("<meta") || one.contains("<main"));

    // The policy printed is the hashes of the fragment's script and style.
    static const QRegularExpression printed(QStringLiteral(
        "^quibbet-cli: a page with a Content-Security-Policy must allow script-src ('[^']+'); "
        "style-src ('[^']+')\n$"));
    const QRegularExpressionMatch oneHashes = printed.match(QString::fromUtf8(oneErr));
    const QRegularExpressionMatch twoHashes = printed.match(QString::fromUtf8(lastErr));
    ASSERT_TRUE(oneHashes.hasMatch()) << oneErr.toStdString();
    ASSERT_TRUE(twoHashes.hasMatch()) << lastErr.toStdString();
    const auto hash = [](const QString& text) {
        return "'sha256-" +
               QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toBase64() + "'";
    };
    static const QRegularExpression parts(
        QStringLiteral("<style>(.*)</style>.*<script>(.*)</script>"),
        QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = parts.match(QString::fromUtf8(one));
    EXPECT_EQ(oneHashes.captured(1), hash(m.captured(2)));
    EXPECT_EQ(oneHashes.captured(2), hash(m.captured(1)));
    EXPECT_EQ(oneHashes.captured(1), twoHashes.captured(1));
    EXPECT_NE(oneHashes.captured(2), twoHashes.captured(2));

    const QByteArray host =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; script-src " +
        oneHashes.captured(1).toUtf8() + "; style-src " + oneHashes.captured(2).toUtf8() + " " +
        twoHashes.captured(2).toUtf8() +
        "\">\n<title>Three players</title>\n</head>\n<body>\n<main>\n<h1>Three players</h1>\n" +
        one + "<p>Between the players.</p>\n" + two + "<p>And again.</p>\n" + one +
        "</main>\n</body>\n</html>\n";
    // Once the first has shown its second frame and the second its third,
    // what each shows and its Play button.
    const QByteArray watch = R"JS(
const players = [...document.querySelectorAll(".qb")];
const heard = players.map(() => []);
players.forEach((player, i) => player.addEventListener("quibbet:frame", (event) => {
  heard[i].push(event.detail);
  if (document.getElementById("shown") || !heard[0].includes(2) || !heard[1].includes(3)) return;
  const shown = document.createElement("pre");
  shown.id = "shown";
  shown.textContent = players.map((p) =>
    p.querySelector(".qb-area").dataset.frame + " " + p.querySelector(".qb-play").textContent).join(", ");
  document.body.append(shown);
}));
)JS";
    const QString dom =
        QString::fromUtf8(domOnce(withScript(host, watch, false), "<pre id=\"shown\">"));
    // The third is below the fold: it waits until it is scrolled to.
    EXPECT_TRUE(dom.contains("<pre id=\"shown\">2 Pause, 3 Pause, 1 Play</pre>"))
        << dom.toStdString();
    EXPECT_TRUE(dom.contains("id=\"qb-about-1\"") && dom.contains("id=\"qb-about-2\"") &&
                dom.contains("id=\"qb-about-3\""));

    EXPECT_EQ(auditOf(host), QStringList());

    write("t.txt", "a<1>");
    const Result gif = run(QUIBBET_CLI, {"export", "t.txt", "--fragment", "-o", "t.gif"});
    EXPECT_EQ(gif.status, 2);
    EXPECT_EQ(gif.err.toStdString(),
              "quibbet-cli: --fragment is for --format html only\n"
              "Try 'quibbet-cli export --help'.\n");
}

// A page with nothing to play would show an empty figure without controls.
TEST_F(HtmlPlayer, APlaybackThatStopsBeforeItsFirstFrameWritesNoPage) {
    // The '>' in the face's second column comes before any '<', so playback stops there and the
    // valid marker at the end is never reached.
    write("halt.txt", "(>_<)<100>");
    // Stands for a page from an earlier export, which a failed one must leave as it was.
    write("old.html", "old");
    for (const QStringList& args :
         {QStringList{"halt.txt", "-o", "new.html"}, QStringList{"halt.txt", "-o", "old.html"},
          QStringList{"halt.txt", "--fragment", "-o", "new.html"}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const Result r = run(QUIBBET_CLI, QStringList{"export"} + args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.toStdString(),
                  "halt.txt:1:2: warning: playback stops here: this '>' comes before the next "
                  "marker's '<'\n"
                  "quibbet-cli: no page written: the playback stops before its first frame\n");
    }
    // Neither a new file nor an emptied old one may remain, so the output must not be opened for
    // writing until it is known that there is a frame to show.
    EXPECT_FALSE(QFile::exists(path("new.html")));
    EXPECT_EQ(read("old.html"), "old");
}

TEST_F(HtmlPlayer, AuditFindsNoViolation) {
    QByteArray longText;
    // Three hundred frames give the audit a long list to go through, and the "&&" puts an escaped
    // character into each item.
    for (int i = 0; i < 300; ++i) longText += "frame " + QByteArray::number(i) + "\r\n &&-_o<100>";
    const struct {
        const char* name;
        QByteArray text;
    } cases[] = {{"small", kFive}, {"long", longText}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(auditOf(exportPage(c.name, c.text)), QStringList());
    }
}

}  // namespace

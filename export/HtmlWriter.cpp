/*
 * Writes an animation as one HTML page, or as a fragment of one, with its frames, style and player
 * inside it. begin() keeps the summary, addFrame() turns each frame into a JSON entry and picks
 * the poster, and finish() writes the output: the style and the poster stand before the frames
 * there, yet depend on all of them. So begin() comes first, then the frames in playing order, then
 * finish() once. The player's source is squeezed before use, and the policy holds hashes of the
 * very bytes written. Several functions here mirror the script (the "&" rules, the clock, the data
 * attributes and class names), so a change on one side needs the same change on the other.
 */
#include "HtmlWriter.h"

#include <locale.h>
#include <wchar.h>

#include <QCryptographicHash>
#include <QFontMetrics>
#include <QHash>
#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <algorithm>

#include "ColourText.h"
#include "FrameDrawing.h"
#include "ViewerFonts.h"

namespace quibbet::exporting {
namespace {

// The player. It keeps the timeline on performance.now(), scaled by the
// speed, so that no late frame delays the ones after it, and builds frames
// from text nodes, so that no frame is ever taken as markup. Several players
// can share a page: each finds its own parts from the element around it.
const char kPlayerSource[] = R"JS(
"use strict";
(function () {
  const root = document.currentScript.parentNode;
  const part = (name) => root.querySelector(".qb-" + name);
  const frames = JSON.parse(part("frames").textContent);
  const area = part("area");
  const play = part("play");
  const seek = part("seek");
  const speeds = part("speed");
  const loop = part("loop");
  const where = part("where");
  const note = part("note");
  const list = part("text");
  const count = frames.length;
  if (!count) return;
  const starts = [];
  let total = 0;
  for (const frame of frames) {
    starts.push(total);
    total += Math.max(frame[0], 0);
  }
  // While playing, the time is base plus the clock's advance since origin,
  // times the speed; while paused, it is base.
  let base = 0;
  let origin = 0;
  let speed = 1;
  let playing = false;
  let shown = -1;
  let timer = 0;
  let moved = false;
  // Until it shows otherwise, the browser paints: the first frame, and those
  // that come before the first paint, are waited for too.
  let painted = true;
  let paints = true;
  let waiting = false;
  let begun = false;
  let shownAt = 0;
  // Looping plays the rounds that data-loops says, or for ever.
  let rounds = 0;
  const now = () => (playing ? base + (performance.now() - origin) * speed : base);
  const bound = (value, high) => Math.min(Math.max(value, 0), high);

  function clock(ms) {
    const tenths = Math.floor(ms / 100);
    const seconds = String(Math.floor(tenths / 10) % 60).padStart(2, "0");
    return String(Math.floor(tenths / 600)).padStart(2, "0") + ":" + seconds + "." + (tenths % 10);
  }

  // A single "&" is not drawn and underlines the character after it; "&&" draws one "&".
  function render(into, text) {
    let run = "";
    for (let i = 0; i < text.length; i++) {
      const c = text[i];
      if (c !== "&") {
        run += c;
        continue;
      }
      if (text[i + 1] === "&") {
        run += "&";
        i++;
        continue;
      }
      if (i + 1 >= text.length) continue;
      into.append(run);
      run = "";
      const code = text.codePointAt(i + 1);
      const marked = document.createElement("u");
      marked.textContent = String.fromCodePoint(code);
      into.append(marked);
      i += code > 0xffff ? 2 : 1;
    }
    into.append(run);
  }

  // The frame up at a time: the last to start at or before it. Frames shown
  // for no time start with the next one and so are never up.
  function frameAt(time) {
    let low = 0;
    let high = count - 1;
    while (low < high) {
      const middle = (low + high + 1) >> 1;
      if (starts[middle] <= time) low = middle;
      else high = middle - 1;
    }
    return low;
  }

  function show(index, time) {
    if (index !== shown) {
      shown = index;
      area.dataset.frame = index + 1;
      area.textContent = "";
      render(area, frames[index][1]);
      // The frame is on screen once the browser paints after this. A
      // browser that did not paint the frame before (a page hidden or not
      // drawn at all) is not waited for.
      paints = painted;
      painted = false;
      fire("frame", index + 1);
      shownAt = performance.now();
      requestAnimationFrame(() => {
        painted = true;
        if (waiting && playing) {
          clearTimeout(timer);
          timer = setTimeout(tick);
        }
        waiting = false;
      });
    }
    // Only what changed is drawn again.
    const said = "Frame " + (index + 1) + " of " + count + ", " + clock(time) + " of " + clock(total);
    if (where.textContent !== said) {
      where.textContent = said;
      seek.value = time;
    }
    // A slider that a reader is on says its value each time it changes.
    const value = playing ? "playing" : said;
    if (seek.getAttribute("aria-valuetext") !== value) seek.setAttribute("aria-valuetext", value);
  }

  // A page that embeds the player hears of it through events on the area.
  const fire = (name, detail) => area.dispatchEvent(new CustomEvent("quibbet:" + name, {bubbles: true, detail}));

  // Frames come one after the other, each painted at least once: a frame
  // that comes late shortens the waits after it, and one more than 50 ms
  // late starts the timeline again from its own start.
  function tick() {
    clearTimeout(timer);
    let time = now();
    // The next frame that is up for some time, or the end.
    let index = shown + 1 < count && starts[shown + 1] < total ? frameAt(starts[shown + 1]) : count;
    let due = index < count ? starts[index] : total;
    if (time >= due) {
      // The next waits until this one is painted, and the clock with it.
      const unpainted = 200 - performance.now() + shownAt;
      if (paints && !painted && unpainted > 0) {
        waiting = true;
        timer = setTimeout(tick, unpainted);
        return;
      }
      if (index === count) {
        if (!loop.checked || !total || ++rounds == root.dataset.loops) {
          // As in the play area, the last frame stays.
          rounds = 0;
          pause();
          base = total;
          show(count - 1, total);
          fire("ended");
          return;
        }
        base -= total;
        time -= total;
        index = frameAt(0);
        due = 0;
      }
      if (time - due > 50 * speed) {
        base = time = due;
        origin = performance.now();
      }
      show(index, time);
      index = shown + 1 < count && starts[shown + 1] < total ? frameAt(starts[shown + 1]) : count;
      due = index < count ? starts[index] : total;
    } else {
      show(shown, time);
    }
    // The clock under the frame moves on by tenths of a second.
    timer = setTimeout(tick, Math.max(0, Math.min(due - time, 100 - (time % 100))) / speed);
  }

  function pause() {
    base = now();
    playing = false;
    clearTimeout(timer);
    play.textContent = "Play";
    show(frameAt(base), base);
  }

  function resume() {
    if (base >= total) base = 0;
    origin = performance.now();
    playing = begun = true;
    play.textContent = "Pause";
    note.textContent = "";
    show(frameAt(base), base);
    tick();
  }

  const toggle = () => (playing ? pause() : resume());

  function restart() {
    base = 0;
    rounds = 0;
    resume();
  }

  function step(by) {
    if (playing) pause();
    const index = bound(shown + by, count - 1);
    base = starts[index];
    show(index, base);
  }

  function seekTo(time) {
    base = bound(time, total);
    origin = performance.now();
    show(frameAt(base), base);
    if (playing) tick();
  }

  function changeSpeed(by) {
    speeds.selectedIndex = bound(speeds.selectedIndex + by, speeds.length - 1);
    base = now();
    origin = performance.now();
    speed = Number(speeds.value);
    if (playing) tick();
  }

  // Puts `text` on the clipboard; where the page may not, pauses and selects
  // it for the reader to copy, in `into` or in the note.
  function copy(text, what, into) {
    Promise.resolve()
      .then(() => navigator.clipboard.writeText(text))
      .then(
        () => {
          note.textContent = what + " copied.";
        },
        () => {
          pause();
          note.textContent = what + " is selected: press Ctrl+C to copy it.";
          if (!into) {
            into = document.createElement("span");
            into.textContent = text;
            note.append(" ", into);
          }
          getSelection().selectAllChildren(into);
        });
  }

  // The list is built in slices of 10 ms, so that it opens at once and the
  // animation plays on while it fills; items out of view are not laid out.
  function listFrames() {
    const items = list.lastChild;
    let index = 0;
    if (!list.open || items.firstChild) return;
    (function slice() {
      const until = performance.now() + 10;
      const some = document.createDocumentFragment();
      for (; index < count && performance.now() < until; index++) {
        const item = document.createElement("li");
        const text = document.createElement("pre");
        render(text, frames[index][1]);
        item.append("Frame " + (index + 1) + ", " + frames[index][0] + " ms", text);
        some.append(item);
      }
      items.append(some);
      if (index < count) setTimeout(slice);
    })();
  }

  function key(event) {
    // The keys are the player's when it, or the page, has the focus: a
    // control keeps its own.
    const target = event.target;
    const ours = target === area || (target === document.body && document.querySelector(".qb") === root);
    if (!ours || event.ctrlKey || event.altKey || event.metaKey) return;
    switch (event.key) {
      case " ":
        toggle();
        break;
      case "ArrowLeft":
        step(-1);
        break;
      case "ArrowRight":
        step(1);
        break;
      case "Home":
        restart();
        break;
      case "f":
        full();
        break;
      case "<":
      case "-":
        changeSpeed(-1);
        break;
      case ">":
      case "+":
      case "=":
        changeSpeed(1);
        break;
      default:
        return;
    }
    event.preventDefault();
  }

  play.addEventListener("click", toggle);
  part("restart").addEventListener("click", restart);
  part("back").addEventListener("click", () => step(-1));
  part("next").addEventListener("click", () => step(1));
  // And drives it through the area's own methods.
  area.play = () => playing || resume();
  area.pause = () => playing && pause();
  area.seek = seekTo;
  part("full").addEventListener("click", full);
  part("copy").addEventListener("click", () => copy(area.textContent, "Frame " + (shown + 1), area));
  part("link").addEventListener("click", () =>
    copy(location.href.split("#")[0] + "#t=" + Math.floor(now()) / 1000, "The link to " + clock(now())));
  speeds.addEventListener("change", () => changeSpeed(0));
  loop.addEventListener("change", () => playing && tick());
  list.addEventListener("toggle", listFrames);
  document.addEventListener("keydown", key);
  seek.addEventListener("pointerdown", () => {
    moved = false;
  });
  seek.addEventListener("input", () => {
    moved = true;
    seekTo(Number(seek.value));
  });
  // A click that did not move the slider itself, such as one sent by a
  // script or a tool, seeks to where it landed.
  seek.addEventListener("click", (event) => {
    const box = seek.getBoundingClientRect();
    if (!moved) seekTo(((event.clientX - box.left) / box.width) * total);
    moved = false;
  });

  let id = 1;
  while (document.getElementById("qb-about-" + id)) id++;
  part("about").id = "qb-about-" + id;
  area.setAttribute("aria-describedby", "qb-about-" + id);
  seek.max = total;
  part("ui").hidden = false;
  // A player out of sight waits: it starts when it first comes into view,
  // and pauses while its page is hidden.
  let held = false;
  document.addEventListener("visibilitychange", () => {
    if (document.hidden) {
      held = playing;
      if (playing) pause();
    } else if (held) {
      held = false;
      resume();
    }
  });
  // The area scales down to the width it has, or fills the screen: its text
  // is scaled, its lines kept.
  function fit() {
    area.style.transform = area.style.margin = "";
    // Full screen, the area takes two thirds of the height at most, and the
    // controls the rest.
    const filled = document.fullscreenElement === root;
    const scale = Math.min(filled ? innerHeight / area.offsetHeight / 1.5 : 1, root.clientWidth / area.offsetWidth);
    if (filled || (root.dataset.fit && scale < 1)) {
      area.style.transform = "scale(" + scale + ")";
      area.style.margin =
        "0 " + (scale - 1) * area.offsetWidth + "px " + (scale - 1) * area.offsetHeight + "px 0";
    }
  }
  new ResizeObserver(fit).observe(root);
  fit();

  function full() {
    if (document.fullscreenElement) document.exitFullscreen();
    else root.requestFullscreen();
  }

  // The page's address may name a moment for the first player: #t=SECONDS
  // or #f=FRAME. Otherwise the poster frame is up until the player starts.
  const moment = location.hash.slice(1).split("=");
  const at = Number(moment[1]);
  const linked = document.querySelector(".qb") === root && moment.length === 2 && at >= 0;
  base = Number(root.dataset.poster);
  if (linked && moment[0] === "t") base = bound(at * 1000, total);
  if (linked && moment[0] === "f") base = starts[bound(Math.ceil(at) - 1, count - 1)];
  show(frameAt(base), base);
  if (!linked) base = 0;
  const box = root.getBoundingClientRect();
  if (matchMedia("(prefers-reduced-motion: reduce)").matches) {
    base = frameAt(base) === shown ? base : starts[shown];
    note.textContent = "Paused, as your system asks for less motion: press Play or Space to play.";
  } else if (box.top < innerHeight && box.bottom > 0) {
    resume();
  } else {
    new IntersectionObserver((seen, watcher) => {
      if (seen[0].isIntersecting) {
        watcher.disconnect();
        if (!begun) resume();
      }
    }).observe(root);
  }
})();
)JS";

// Every look starts with these rules, so they are part of the hashed style. The player's fit()
// relies on the transform origin: it scales the area from its top left corner and takes back the
// freed room with negative margins on the right and at the bottom.
const char kSharedStyle[] =
    ".qb-area{white-space:pre;tab-size:8;overflow:hidden;transform-origin:0 0}\n"
    ".qb:fullscreen{background:#fff;padding:1em;overflow:auto}\n"
    ".qb-bar{display:flex;flex-wrap:wrap;gap:.4em;align-items:center;margin:.5em 0}\n"
    ".qb-seek{display:block;width:100%;max-width:40em;margin:0}\n"
    ".qb :focus-visible{outline:2px solid #1558d6;outline-offset:2px}\n"
    ".qb-text pre{white-space:pre-wrap;margin:0 0 .8em}\n"
    ".qb-text li{content-visibility:auto;contain-intrinsic-size:auto 8em}\n";

// The characters of a JavaScript name or number. Digits count, so that squeezed() takes a number
// such as 200 whole and looks it up as one word, which no name matches.
bool isWordCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '$';
}

// The player's own names, which the page gets as one or two letters.
const char* const kLocalNames[] = {
    "root",       "part",    "frames",    "area",    "play",   "seek",    "speeds",      "loop",
    "where",      "note",    "list",      "count",   "starts", "total",   "base",        "origin",
    "speed",      "playing", "shown",     "timer",   "moved",  "painted", "waiting",     "begun",
    "shownAt",    "now",     "bound",     "clock",   "render", "frameAt", "show",        "tick",
    "pause",      "resume",  "toggle",    "restart", "step",   "seekTo",  "changeSpeed", "copy",
    "listFrames", "key",     "index",     "time",    "text",   "into",    "frame",       "event",
    "target",     "ours",    "until",     "some",    "item",   "held",    "box",         "value",
    "said",       "due",     "unpainted", "high",    "low",    "middle",  "code",        "marked",
    "run",        "tenths",  "seconds",   "by",      "name",   "watcher", "seen",        "id",
    "paints",     "linked",  "slice",     "items",   "unit",   "fit",     "full",        "moment",
    "link",       "fire",    "hash",      "scale",   "wide",   "poster",  "rounds"};

// Gives each of the player's names a short one, in the order of kLocalNames: the first 50 get one
// letter, the rest two. A name absent from the list reaches the page as it is written.
QHash<QByteArray, QByteArray> shortNames() {
    // "c" and "i" are left out because the player has variables of these names that kLocalNames
    // does not list: they stay as they are, and a longer name shortened to one of them could
    // clash.
    static const char kLetters[] = "abdefghjklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    const qsizetype letters = qsizetype(sizeof kLetters) - 1;
    QHash<QByteArray, QByteArray> names;
    qsizetype n = 0;
    for (const char* name : kLocalNames) {
        QByteArray letter;
        do {
            // With 50 letters, n = 0 gives "a", 50 gives "aa", 99 gives "aZ" and 100 gives "ba". n
            // moves on even when a candidate is refused as a JavaScript keyword, so no short name
            // is given twice.
            letter = n < letters ? QByteArray(1, kLetters[n])
                                 : QByteArray(1, kLetters[n / letters - 1]) + kLetters[n % letters];
            ++n;
        } while (letter == "do" || letter == "if" || letter == "in");
        names.insert(name, letter);
    }
    // The same values, shorter.
    names.insert("true", "!0");
    names.insert("false", "!1");
    return names;
}

// The page needs neither the player's indentation and comments nor the blanks
// around its symbols, nor its long names. The player keeps to what this can
// squeeze safely: strings in double quotes, no regular expression literal, no
// "+ +" or "- -", no object literal keys or shorthand among its own names, and
// a line that ends without ";", ",", ":", "{", "}" or "(" keeps its break.
QByteArray squeezed(const char* source) {
    // Built on the first call and kept.
    static const QHash<QByteArray, QByteArray> names = shortNames();
    QByteArray out;
    for (QByteArray line : QByteArray(source).split('\n')) {
        line = line.trimmed();
        // Only a comment with a line to itself is dropped. One put after code in the player would
        // stay, and as the break after it may be left out, it could swallow the code that follows.
        if (line.isEmpty() || line.startsWith("//")) continue;
        // Starts anew on each line, so a string of the player may not run over a line's end.
        bool quoted = false;
        for (qsizetype i = 0; i < line.size(); ++i) {
            const char c = line[i];
            if (quoted && c == '\\') {
                // The backslash and the character after it are copied as a pair, so that an
                // escaped quote does not count as the end of the string. The i++ here and the
                // loop's own step over both.
                out += line.mid(i++, 2);
                continue;
            }
            if (c == '"') quoted = !quoted;
            // A blank stays only between two word characters: "const root" keeps it, "a + b"
            // becomes "a+b" and a keyword before a string loses it. The line is trimmed, so a
            // blank is never its last character and line[i + 1] exists; nor is it the first, so
            // out has a last character by then.
            if (!quoted && c == ' ' &&
                !(isWordCharacter(out.back()) && isWordCharacter(line[i + 1]))) {
                continue;
            }
            // A word is looked up only where it starts, and not after ".", since that makes it a
            // property: in "loop.checked" the variable is renamed and "checked" is copied letter
            // by letter. Words in strings, such as the class names given to part(), are left alone
            // too.
            if (!quoted && isWordCharacter(c) &&
                (out.isEmpty() || (!isWordCharacter(out.back()) && out.back() != '.'))) {
                qsizetype end = i;
                while (end < line.size() && isWordCharacter(line[end])) ++end;
                const QByteArray word = line.mid(i, end - i);
                out += names.value(word, word);
                // The loop's own step then goes to the first character after the word.
                i = end - 1;
                continue;
            }
            out += c;
        }
        // The break goes where the last character already separates the lines. After others, such
        // as ")", it stays, since the script may count on it to part two statements.
        if (!QByteArrayView(";,:{}(").contains(out.back())) out += '\n';
    }
    return out;
}

// Squeezed once and then the same for every page. finish() both hashes this text and writes it,
// and the two must agree to the byte.
const QByteArray& player() {
    static const QByteArray text = squeezed(kPlayerSource);
    return text;
}

// A CSS string in double quotes. Characters other than ASCII letters, digits, blanks, "-" and "_"
// are written as hexadecimal escapes, so that neither a quote nor a "<" in a family's name can end
// the string or the style element.
QByteArray cssString(const QString& text) {
    QByteArray out = "\"";
    // Whole code points, so that a character outside the basic plane becomes one escape and not
    // two halves of a surrogate pair.
    for (const char32_t c : text.toUcs4()) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == ' ' || c == '-' || c == '_') {
            out += char(c);
        } else {
            // The blank ends the escape: without it, a following digit or letter from a to f would
            // be read as part of the number. A double quote becomes "\22 " and an e with an acute
            // accent "\e9 ".
            out += '\\' + QByteArray::number(uint(c), 16) + ' ';
        }
    }
    return out + '"';
}

// A family for CSS's font-family: a name of plain words as it is, which
// CSS reads as that family, and any other quoted, as is one with a word
// that CSS keeps for itself.
QByteArray cssFamily(const QString& family) {
    // Words that start with an ASCII letter, parted by single blanks. "Some Mono 2" does not
    // match, because its last word starts with a digit, which CSS does not take as an identifier.
    // Names with a hyphen, "sans-serif" among them, do not match either and are quoted.
    static const QRegularExpression words(
        QStringLiteral("^[A-Za-z][A-Za-z0-9]*( [A-Za-z][A-Za-z0-9]*)*$"));
    static const QStringList reserved = {
        QStringLiteral("serif"),    QStringLiteral("monospace"), QStringLiteral("cursive"),
        QStringLiteral("fantasy"),  QStringLiteral("math"),      QStringLiteral("emoji"),
        QStringLiteral("fangsong"), QStringLiteral("inherit"),   QStringLiteral("initial"),
        QStringLiteral("unset"),    QStringLiteral("default"),   QStringLiteral("revert")};
    bool plain = words.match(family).hasMatch();
    // One reserved word anywhere is enough to have the whole name quoted. Case is ignored, as CSS
    // ignores it in its keywords.
    for (const QString& word : family.split(u' ')) {
        plain = plain && !reserved.contains(word, Qt::CaseInsensitive);
    }
    // A plain name is all ASCII by the expression above, so Latin-1 loses nothing.
    return plain ? family.toLatin1() : cssString(family);
}

// A source for a Content-Security-Policy, single quotes included. It allows an inline script or
// style only when the element's content is exactly these bytes, line breaks too.
QByteArray sha256(const QByteArray& text) {
    return "'sha256-" + QCryptographicHash::hash(text, QCryptographicHash::Sha256).toBase64() + "'";
}

// The play area's font and colours, and its size when one was asked for.
// Players that look alike share a class, and so their style.
struct Look {
    // The class that the player's outer element carries, "qb-" and eight hexadecimal digits.
    QByteArray name;
    // The whole content of the style element, written and hashed as it stands.
    QByteArray style;
};

// `wide` is the largest number of two-cell characters that one line of the frames has, 0 for none.
// It is known only after the last frame, and matters only where no size was asked for.
Look lookOf(const ExportOptions& options, const AnimationSummary& summary, int wide) {
    QByteArray families;
    // Each family brings its own comma, so that the generic "monospace" can follow as the last
    // resort, even after an empty list.
    for (const QString& family : viewerFamilies(options.font)) families += cssFamily(family) + ",";
    const QFontMetrics metrics(options.font);
    // Qt gives a pixel size of -1 for a font that was set in points; the height of its metrics is
    // used then.
    const int fontPixels =
        options.font.pixelSize() > 0 ? options.font.pixelSize() : metrics.height();
    QByteArray rules =
        "font-family:" + families + "monospace;font-size:" + QByteArray::number(fontPixels) +
        "px;line-height:" + QByteArray::number(metrics.lineSpacing()) +
        "px;background:" + cssColour(options.background) + ";color:" + cssColour(options.text);
    if (options.padding > 0) rules += ";padding:" + QByteArray::number(options.padding) + "px";
    // With 20 columns and 3 wide characters the width is 20ch plus 3 times (1.3em - 2ch). At 16px
    // to the em and 9.6px to the ch that is 192 + 3 * 1.6 = 196.8px. Where two cells are already
    // wider than 1.3em, the difference is negative, and max() keeps it from narrowing the area.
    if (!options.size.isEmpty()) {
        rules += ";width:" + QByteArray::number(options.size.width()) +
                 "px;height:" + QByteArray::number(options.size.height()) + "px";
    } else {
        // Just large enough for the largest frame, whose lines never wrap: a
        // wide character takes two cells, and more where the font that draws
        // it is wider (emoji are, in most fonts).
        rules += ";width:" +
                 (wide ? "calc(" + QByteArray::number(summary.columns) + "ch + max(0px, " +
                             QByteArray::number(wide) + " * (1.3em - 2ch)))"
                       : QByteArray::number(summary.columns) + "ch") +
                 ";height:" + QByteArray::number(summary.rows * metrics.lineSpacing()) + "px";
    }
    // Stays empty, and adds no rule, unless both dark colours are given: one alone would be paired
    // with a colour of the light scheme.
    QByteArray dark;
    if (options.darkBackground.isValid() && options.darkText.isValid()) {
        dark = "background:" + cssColour(options.darkBackground) +
               ";color:" + cssColour(options.darkText);
    }
    // Hashes what differs between looks, so the same options give the same class and a change of
    // any rule gives another. The dark colours go in as well: two looks that differ only there
    // must not share a class.
    const QByteArray name =
        "qb-" +
        QCryptographicHash::hash(rules + '|' + dark, QCryptographicHash::Sha256).toHex().left(8);
    // Two classes in the selector make it outrank the shared ".qb-area" rule, and keep the look
    // from players of another class on the same page.
    QByteArray style = kSharedStyle + ("." + name + " .qb-area{" + rules + "}\n");
    // A reader who asks for a dark scheme gets the dark colours.
    if (!dark.isEmpty()) {
        // Must come after the plain rule: both selectors weigh the same, so the later one wins.
        style += "@media (prefers-color-scheme:dark){." + name + " .qb-area{" + dark + "}}\n";
    }
    return {name, style};
}

// JSON that the HTML parser cannot end early: no "<" is left to start
// "</script>" or "<!--".
QByteArray jsonForScriptBlock(const QJsonArray& value) {
    // In JSON a "<" can stand only inside a string, where the escape means the same character, so
    // it can be replaced over the whole text and JSON.parse() gives it back.
    return QJsonDocument(value).toJson(QJsonDocument::Compact).replace('<', "\\u003c");
}

// `text` with U+FFFD for each byte that was not UTF-8 (a lone surrogate):
// a page holds characters only, and a lone surrogate in its JSON is one that
// browsers may refuse. The characters around it, its line breaks and its
// columns stay as they are.
QString withoutLoneSurrogates(const QString& text) {
    // Only a text that has one is copied.
    QString shown = text;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A high surrogate with its low one is a whole character, and both are stepped over. Of
        // two high ones followed by a low one, the first is replaced and the other two stay as a
        // pair.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i;
        } else if (text[i].isSurrogate()) {
            // One unit takes the place of one, so an index into `text` fits `shown` as well. The
            // first write here is what makes Qt copy the shared string.
            shown[i] = QChar::ReplacementCharacter;
        }
    }
    return shown;
}

// The frame as the player draws it, for readers without script: a single "&"
// underlines the character after it, "&&" is one "&", a last lone "&" is not
// drawn.
QByteArray frameHtml(const QString& text) {
    // `run` gathers drawn text unescaped until an underlined character or the end flushes it into
    // `html`. "a&&b &Cd" comes out as "a&b Cd" with the C underlined, its "&" escaped for HTML.
    // The rules must stay those of render() in the player, or the poster would change as the
    // script takes over.
    QString html;
    QString run;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'&') {
            run += text[i];
        } else if (i + 1 < text.size() && text[i + 1] == u'&') {
            run += u'&';
            ++i;
        } else if (i + 1 < text.size()) {
            // A surrogate pair is underlined as one character: markup between its halves would
            // break it.
            const qsizetype length =
                text[i + 1].isHighSurrogate() && i + 2 < text.size() && text[i + 2].isLowSurrogate()
                    ? 2
                    : 1;
            html += run.toHtmlEscaped() + "<u>" + text.mid(i + 1, length).toHtmlEscaped() + "</u>";
            run.clear();
            // Steps over the underlined character; the loop's own step accounts for the "&" before
            // it.
            i += length;
        }
    }
    // A last lone "&" matched no branch above and is gone; what is left in `run` still has to be
    // added.
    return (html + run.toHtmlEscaped()).toUtf8();
}

// The most characters of two cells on one line of `text`: those of East
// Asian width W or F, and those that a variation selector asks to draw as
// emoji.
int widestRun(const QString& text) {
    // Widths are those of Unicode, whatever the user's locale.
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
    // uselocale() changes the calling thread only, and gives back what was set so that it can be
    // restored below. Where the system has no C.UTF-8, the widths are those of the current locale.
    const locale_t previous = utf8 ? uselocale(utf8) : locale_t(nullptr);
    int widest = 0;
    int wide = 0;
    // Whole code points, as wcwidth() takes one character at a time.
    const std::u32string characters = text.toStdU32String();
    for (std::size_t i = 0; i < characters.size(); ++i) {
        const char32_t c = characters[i];
        if (c == U'\n') {
            wide = 0;
        } else if (wcwidth(wchar_t(c)) == 2 ||
                   (i + 1 < characters.size() && characters[i + 1] == U'\ufe0f')) {
            // Counts over the whole line, not only neighbours: two wide characters with a narrow
            // one between them make 2, and only a line break starts again from 0. A character
            // before U+FE0F counts whatever its own width is.
            widest = std::max(widest, ++wide);
        }
    }
    if (utf8) uselocale(previous);
    return widest;
}

// `text` broken into the rows a play area `width` pixels wide shows, at most
// `rows` of them, one a line: the browser then breaks no line of its own, as
// it would after "-" or "/". A row that wraps ends without the blanks before
// its break, and without a last lone "&", which the play area does not draw
// and which would otherwise underline the line break.
QString wrapped(const QString& text, const QFont& font, int width, int rows) {
    QStringList lines = frameLines(text, font, width, rows);
    for (QString& line : lines) {
        // Ampersands pair up from the left, so an odd number at the end leaves the last one alone:
        // "a&&&" is cut to "a&&", which draws one "&", while "a&&" stays as it is.
        qsizetype ampersands = 0;
        while (ampersands < line.size() && line[line.size() - 1 - ampersands] == u'&') ++ampersands;
        if (ampersands % 2) line.chop(1);
    }
    return lines.join(u'\n');
}

// "mm:ss.s", as the player shows times.
QByteArray clock(std::int64_t ms) {
    // Tenths are cut, not rounded: 61250 ms are 612 tenths and read "01:01.2". Minutes are not
    // folded into hours and take a third digit from 100 on.
    const std::int64_t tenths = ms / 100;
    return QByteArray::number(tenths / 600).rightJustified(2, '0') + ':' +
           QByteArray::number(tenths / 10 % 60).rightJustified(2, '0') + '.' +
           QByteArray::number(tenths % 10);
}

}  // namespace

// All output goes through here, so that a device's error ends the export as an ExportError with
// the device's own message, and callers need no check.
void HtmlWriter::write(const QByteArray& bytes) {
    if (out_.write(bytes) < 0) {
        throw ExportError(
            QStringLiteral("Cannot write the page: %1").arg(out_.errorString()).toStdString());
    }
}

void HtmlWriter::begin(const AnimationSummary& summary) {
    // Nothing is written yet; the summary is kept for finish(). The row count below serves
    // rowsOf(): at a height of 100 and a line spacing of 17, five rows fit whole and the sixth is
    // cut, so 100 / 17 + 1 = 6 are kept. At least 1 is divided by, whatever the font reports.
    summary_ = summary;
    // The play area shows the row that its bottom edge cuts too.
    shownRows_ =
        options_.size.height() / std::max(1, QFontMetrics(options_.font).lineSpacing()) + 1;
}

// The text as the play area breaks it into rows. What comes back refers to `text` itself or to an
// entry of rows_, so the caller should copy it before the next call; addFrame() does.
const QString& HtmlWriter::rowsOf(const QString& text) {
    // A play area sized to the frames wraps no line.
    if (options_.size.isEmpty()) return text;
    // The text alone can be the key, because the font, the width and the row count are the same
    // for all frames. A frame that comes again is not laid out again.
    auto known = rows_.constFind(text);
    if (known == rows_.constEnd()) {
        known = rows_.insert(text, wrapped(text, options_.font, options_.size.width(), shownRows_));
    }
    return *known;
}

// Not a block of its own: it first closes the play area that finish() opened, and ends inside the
// JSON array, which finish() fills and closes.
void HtmlWriter::writeControls() {
    // In rising order, because the player's changeSpeed() moves by one place in this list: "+" has
    // to find the faster speed next.
    static const double kSpeeds[] = {0.25, 0.5, 0.75, 1, 1.5, 2, 3, 4};
    QByteArray speeds;
    for (const double speed : kSpeeds) {
        const QByteArray value = QByteArray::number(speed);
        // 1 has to be the one selected, as the player starts at that speed without reading the
        // list.
        speeds += "<option value=\"" + value + "\"" + (speed == 1 ? " selected" : "") + ">" +
                  value + "&times;</option>";
    }
    const QByteArray frames = QByteArray::number(summary_.frames);
    // The controls stay hidden until the script shows them, so a reader without script sees the
    // poster alone. The class names are those the player asks part() for. Nothing may come between
    // the list and the end of the details element, as listFrames() takes the last child for the
    // list. The loop box is ticked for 0, without end, and for more than one round.
    write(
        "</div>\n<div class=\"qb-ui\" hidden>\n<div class=\"qb-bar\">\n"
        "<button type=\"button\" class=\"qb-play\">Play</button>\n"
        "<button type=\"button\" class=\"qb-restart\">Restart</button>\n"
        "<button type=\"button\" class=\"qb-back\">Previous frame</button>\n"
        "<button type=\"button\" class=\"qb-next\">Next frame</button>\n"
        "<label>Speed <select class=\"qb-speed\">" +
        speeds +
        "</select></label>\n"
        "<label><input type=\"checkbox\" class=\"qb-loop\"" +
        (options_.loops != 1 ? " checked" : "") +
        "> Loop</label>\n"
        "<button type=\"button\" class=\"qb-copy\">Copy frame</button>\n"
        "<button type=\"button\" class=\"qb-link\">Copy link to this moment</button>\n"
        "<button type=\"button\" class=\"qb-full\">Fullscreen</button>\n</div>\n"
        "<input type=\"range\" class=\"qb-seek\" aria-label=\"Position\" min=\"0\" step=\"any\" "
        "value=\"0\">\n"
        "<p><span class=\"qb-where\"></span> <span class=\"qb-note\" role=\"status\"></span></p>\n"
        "<p class=\"qb-about\">A text animation of " +
        frames + (summary_.frames == 1 ? " frame, " : " frames, ") + clock(summary_.totalMs) +
        " long. Space plays or pauses, &larr; and &rarr; step one frame, Home restarts, &lt; and "
        "&gt; change the speed, F shows it full screen.</p>\n"
        "<details class=\"qb-text\"><summary>Frames as text</summary><ol></ol></details>\n</div>\n"
        "<script type=\"application/json\" class=\"qb-frames\">[");
}

// Adds the frame to the JSON and keeps it as the poster if it qualifies. Must be called in playing
// order, since start_ sums the delays so far.
void HtmlWriter::addFrame(const ExportFrame& frame) {
    // The poster: the first frame with more than blanks, or the one up at
    // the time asked for; frame 1 when there is none.
    const bool up = frame.delay > 0;
    // frames_ is empty only before the first frame is added below. That frame is always taken, so
    // there is a poster even when no later one qualifies.
    bool take = frames_.isEmpty();
    // Each frame that starts by posterMs replaces the one before, and the last to do so stays. For
    // 250 and frames of 100 ms each, those starting at 0, 100 and 200 are taken in turn, and the
    // one at 300 is not. Frames shown for no time are passed over.
    if (options_.posterMs >= 0) {
        take = take || (up && start_ <= options_.posterMs);
    } else if (!posterChosen_ && up &&
               std::any_of(frame.text.begin(), frame.text.end(),
                           [](QChar c) { return !c.isSpace(); })) {
        // The flag stops the search, so later frames with text do not replace this one.
        take = posterChosen_ = true;
    }
    const QString rows = withoutLoneSurrogates(rowsOf(frame.text));
    if (take) {
        // The markup, the frame's number and its start go together: the player draws the frame up
        // at this start, which should be the one already on the page.
        poster_ = frameHtml(rows);
        posterIndex_ = frame.index;
        posterStart_ = start_;
    }
    // The unwrapped text will do: the width counts only where the area is sized to the frames, and
    // there rowsOf() wraps nothing.
    wide_ = std::max(wide_, widestRun(frame.text));
    // An entry is an array of delay and text, such as [100,"a\nb"], which the player reads by
    // position. A negative delay goes in as written, since the list of frames shows it.
    frames_ += (frames_.isEmpty() ? "" : ",") + jsonForScriptBlock({qint64(frame.delay), rows});
    // The player counts a negative delay as 0 in its own sum, so this must too, or the poster's
    // start would name another moment there.
    start_ += std::max<std::int64_t>(frame.delay, 0);
}

void HtmlWriter::finish(std::vector<Diagnostic>&) {
    // Escaped once for its three places: the title, the heading and the area's label. Double
    // quotes are escaped as well, which the label needs as an attribute.
    const QByteArray title = withoutLoneSurrogates(summary_.title).toHtmlEscaped().toUtf8();
    // Only now, as wide_ needs the last frame.
    const Look look = lookOf(options_, summary_, wide_);
    // Whatever is hashed here must be written below without a byte added, not even a line break
    // after the opening tag. The block of JSON needs no hash, as browsers do not run it. The
    // policy is kept in a fragment's case too, though only a full page carries it.
    policy_ = "script-src " + sha256(player()) + "; style-src " + sha256(look.style);
    // A page of its own allows nothing but the hashed script and style. A style attribute in the
    // markup would have no effect under this policy; the player sets its sizes through
    // element.style, which the policy lets through.
    if (!options_.fragment) {
        write(
            "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
            "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; " +
            policy_ + "\">\n<title>" + title + "</title>\n</head>\n<body>\n<main>\n<h1>" + title +
            "</h1>\n");
    }
    // The number of rounds is given only above 1. Without it the player's comparison with its
    // round count never holds, and a ticked loop box plays for ever; with 3, the third round is
    // the last. The poster follows its opening tag directly, because the area keeps white space
    // and would draw a line break there.
    write("<div class=\"qb " + look.name + "\"" + (options_.fitWidth ? " data-fit=\"width\"" : "") +
          (options_.loops > 1 ? " data-loops=\"" + QByteArray::number(options_.loops) + '"'
                              : QByteArray()) +
          " data-poster=\"" + QByteArray::number(posterStart_) + "\">\n<style>" + look.style +
          "</style>\n<div class=\"qb-area\" role=\"figure\" tabindex=\"0\" aria-label=\"" + title +
          "\" data-frame=\"" + QByteArray::number(posterIndex_) + "\">" + poster_);
    writeControls();
    // The script comes last and directly inside the outer element: it runs as soon as it is
    // parsed, takes its parent for the player's root, and needs the controls and the frames in
    // place by then.
    write(frames_ + "]</script>\n<script>" + player() + "</script>\n</div>\n");
    if (!options_.fragment) write("</main>\n</body>\n</html>\n");
}

}  // namespace quibbet::exporting

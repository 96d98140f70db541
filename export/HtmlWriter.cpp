#include "HtmlWriter.h"

#include <QCryptographicHash>
#include <QFontMetrics>
#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>

namespace quibbet::cli {
namespace {

// The player. It reads the frames from the data block, keeps the timeline on
// performance.now() so that no wait adds to the next, and builds the frame
// from text nodes, so that no frame is ever taken as markup.
const char kPlayer[] = R"JS(
"use strict";
(function () {
  const frames = JSON.parse(document.getElementById("frames").textContent);
  const area = document.getElementById("area");
  const button = document.getElementById("play");
  const loop = document.getElementById("loop");
  const starts = [];
  let total = 0;
  for (const frame of frames) {
    starts.push(total);
    total += Math.max(frame[0], 0);
  }
  let origin = performance.now();
  let pausedAt = null;
  let shown = -1;
  let timer = 0;

  // A single "&" is not drawn and underlines the character after it; "&&" draws one "&".
  function draw(index) {
    if (index === shown) return;
    shown = index;
    area.dataset.frame = String(index + 1);
    area.textContent = "";
    const text = frames[index][1];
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
      area.appendChild(document.createTextNode(run));
      run = "";
      const code = text.codePointAt(i + 1);
      const marked = document.createElement("u");
      marked.textContent = String.fromCodePoint(code);
      area.appendChild(marked);
      i += code > 0xffff ? 2 : 1;
    }
    area.appendChild(document.createTextNode(run));
  }

  // The frame up at a time: the last to start at or before it. Frames shown
  // for no time start with the next one and so are never up.
  function frameAt(time) {
    let low = 0;
    let high = frames.length - 1;
    while (low < high) {
      const middle = (low + high + 1) >> 1;
      if (starts[middle] <= time) low = middle;
      else high = middle - 1;
    }
    return low;
  }

  function tick() {
    timer = 0;
    if (frames.length === 0) return;
    let time = performance.now() - origin;
    if (time >= total) {
      if (loop.checked && total > 0) {
        origin += Math.floor(time / total) * total;
        time -= Math.floor(time / total) * total;
      } else {
        // As in the play area, the last frame stays.
        draw(frames.length - 1);
        pausedAt = total;
        button.textContent = "Play";
        return;
      }
    }
    const index = frameAt(time);
    draw(index);
    const next = index + 1 < frames.length ? starts[index + 1] : total;
    timer = setTimeout(tick, Math.min(Math.max(next - time, 0), 0x3fffffff));
  }

  button.addEventListener("click", function () {
    if (pausedAt === null) {
      pausedAt = performance.now() - origin;
      clearTimeout(timer);
      button.textContent = "Play";
    } else {
      origin = performance.now() - (pausedAt >= total ? 0 : pausedAt);
      pausedAt = null;
      button.textContent = "Pause";
      tick();
    }
  });
  loop.addEventListener("change", function () {
    if (pausedAt === null) {
      clearTimeout(timer);
      tick();
    }
  });
  tick();
})();
)JS";

QByteArray cssString(const QString& text) {
    QByteArray out = "\"";
    for (const char32_t c : text.toUcs4()) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == ' ' || c == '-' || c == '_') {
            out += char(c);
        } else {
            out += '\\' + QByteArray::number(uint(c), 16) + ' ';
        }
    }
    return out + '"';
}

QByteArray sha256(const QByteArray& text) {
    return "'sha256-" + QCryptographicHash::hash(text, QCryptographicHash::Sha256).toBase64() + "'";
}

// JSON that the HTML parser cannot end early: no "<" is left to start "</script>".
QByteArray jsonForScriptBlock(const QJsonArray& value) {
    QByteArray json = QJsonDocument(value).toJson(QJsonDocument::Compact);
    json.replace('<', "\\u003c").replace('>', "\\u003e").replace('&', "\\u0026");
    return json;
}

}  // namespace

void HtmlWriter::begin(const AnimationSummary& summary) {
    QByteArray families;
    for (const QString& family : options_.font.families()) families += cssString(family) + ", ";
    const QFontMetrics metrics(options_.font);
    const int fontPixels =
        options_.font.pixelSize() > 0 ? options_.font.pixelSize() : metrics.height();
    const QByteArray width = options_.size.isEmpty()
                                 ? QByteArray::number(summary.columns) + "ch"
                                 : QByteArray::number(options_.size.width()) + "px";
    const QByteArray height = options_.size.isEmpty()
                                  ? QByteArray::number(summary.rows * metrics.lineSpacing()) + "px"
                                  : QByteArray::number(options_.size.height()) + "px";
    const QByteArray style =
        "body { margin: 1em; }\n"
        "#area { font-family: " +
        families + "monospace; font-size: " + QByteArray::number(fontPixels) +
        "px; line-height: " + QByteArray::number(metrics.lineSpacing()) + "px; width: " + width +
        "; height: " + height + "; background: " + options_.background.name().toLatin1() +
        "; color: " + options_.text.name().toLatin1() +
        "; white-space: pre-wrap; tab-size: 8; overflow: hidden; }\n"
        "#controls { margin-top: 0.5em; font-family: sans-serif; }\n";
    out_.write(
        "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
        "style-src " +
        sha256(style) + "; script-src " + sha256(kPlayer) +
        "\">\n"
        "<title>" +
        summary.title.toHtmlEscaped().toUtf8() +
        "</title>\n"
        "<style>" +
        style +
        "</style>\n</head>\n<body>\n"
        "<div id=\"area\"></div>\n"
        "<div id=\"controls\"><button id=\"play\" type=\"button\">Pause</button>\n"
        "<label><input id=\"loop\" type=\"checkbox\"" +
        (options_.loop ? " checked" : "") +
        "> Loop</label></div>\n"
        "<script type=\"application/json\" id=\"frames\">[");
}

void HtmlWriter::addFrame(const ExportFrame& frame) {
    QByteArray json = jsonForScriptBlock({frame.delay, frame.text});
    if (!firstFrame_) json.prepend(",\n");
    firstFrame_ = false;
    if (out_.write(json) < 0) {
        throw ExportError(
            QStringLiteral("Cannot write the page: %1").arg(out_.errorString()).toStdString());
    }
}

void HtmlWriter::finish(std::vector<Diagnostic>&) {
    out_.write(QByteArray("]</script>\n<script>") + kPlayer + "</script>\n</body>\n</html>\n");
}

}  // namespace quibbet::cli

#include "SvgWriter.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QIODevice>
#include <algorithm>
#include <climits>
#include <cmath>

#include "ColourText.h"
#include "FrameDrawing.h"
#include "LineMeasure.h"
#include "ViewerFonts.h"

namespace quibbet::exporting {
namespace {

// Text for an element's content or a quoted attribute: markup characters
// escaped, and what XML cannot hold drawn as the play area draws it. A control
// character shows the font's empty box, here the nearest character to it; a
// byte that was not UTF-8 (a lone surrogate) shows the replacement character.
void appendEscaped(QByteArray& out, QStringView text, bool quoted = false) {
    QString clean;
    clean.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const char16_t u = c.unicode();
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            clean += c;
            clean += text[++i];
        } else if (c.isSurrogate() || u == 0xFFFE || u == 0xFFFF) {
            clean += QChar(0xFFFD);
        } else if (u == u'\r') {
            clean += u' ';  // drawn as a space, as the play area does
        } else if (u < 0x20 || u == 0x7F) {
            clean += QChar(0x25AF);
        } else if (u == u'&') {
            clean += QLatin1String("&amp;");
        } else if (u == u'<') {
            clean += QLatin1String("&lt;");
        } else if (u == u'>') {
            clean += QLatin1String("&gt;");
        } else if (u == u'"') {
            // Only attributes need it; a frame's quotes stay as they are.
            clean += quoted ? QLatin1String("&quot;") : QLatin1String("\"");
        } else {
            clean += c;
        }
    }
    out += clean.toUtf8();
}

// A family for CSS's font-family, always quoted so that any name is one.
QByteArray cssFamily(const QString& family) {
    QByteArray out = "'";
    for (const QChar c : family) {
        if (c == u'\'' || c == u'\\') out += '\\';
        appendEscaped(out, QStringView(&c, 1), true);
    }
    return out + "'";
}

// The parts a line of a frame is drawn in: plain text, a character that an
// "&" underlines, and the jumps of its tabs to their stops.
struct Piece {
    enum class Kind { Text, Underlined, Tab } kind;
    QString text;  // Text and Underlined
    int x = 0;     // Tab: where the text after it starts
    int end = 0;   // Tab: where the text before it ends
};

// How wide the start of a line is in a viewer's monospace font: the play
// area's advances, but two cells for each character that such a font shows
// in two.
int cellsWidth(QStringView start, const LineFont& font) {
    return font.width(withTwoCellsAsXx(start));
}

std::vector<Piece> piecesOf(const QString& line, const LineFont& font) {
    std::vector<Piece> pieces;
    const auto text = [&]() -> QString& {
        if (pieces.empty() || pieces.back().kind != Piece::Kind::Text) {
            pieces.push_back({Piece::Kind::Text, {}});
        }
        return pieces.back().text;
    };
    for (qsizetype i = 0; i < line.size(); ++i) {
        QChar c = line[i];
        if (c == u'\t') {
            pieces.push_back({Piece::Kind::Tab,
                              {},
                              cellsWidth(QStringView(line).first(i + 1), font),
                              cellsWidth(QStringView(line).first(i), font)});
            continue;
        }
        if (c == u'&') {
            // "&&" draws one "&"; a single "&" is not drawn and underlines
            // the character after it; one at the end of a line draws nothing.
            if (++i == line.size()) break;
            c = line[i];
            if (c != u'&' && c != u'\t') {
                QString marked(c);
                if (c.isHighSurrogate() && i + 1 < line.size() && line[i + 1].isLowSurrogate()) {
                    marked += line[++i];
                }
                pieces.push_back({Piece::Kind::Underlined, marked});
                continue;
            }
            if (c == u'\t') {
                --i;  // the tab still jumps
                continue;
            }
        }
        text() += c;
    }
    // Blanks and tab jumps at the end of a line draw nothing.
    while (!pieces.empty()) {
        Piece& last = pieces.back();
        if (last.kind == Piece::Kind::Text) {
            last.text.truncate(withoutTrailingBlanks(last.text).size());
            if (!last.text.isEmpty()) break;
        } else if (last.kind == Piece::Kind::Underlined) {
            break;
        }
        pieces.pop_back();
    }
    return pieces;
}

// Whether a viewer may draw the line in fonts whose advances are not those of
// its monospace font: the characters beyond Latin-1 (and the boxes drawn for
// control characters) come from whatever fonts it has.
bool drawnInOtherFonts(QStringView line) {
    return std::any_of(line.begin(), line.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return u != u'\t' && (u < 0x20 || (u >= 0x7F && u < 0xA0) || u > 0xFF);
    });
}

// The <text> elements of a line, each as what follows its y attribute, from
// its other attributes to its closing tag; none when it draws nothing. A
// line that a viewer may draw in other fonts has one element for the text
// before its first tab and one after each tab, each stretched or squeezed to
// the width the play area's monospace cells give it, so that its characters
// keep their places and wide ones their two cells whatever fonts draw them.
// (Browsers stretch whole <text> elements only, not the <tspan> in them.)
std::vector<QByteArray> lineElements(const QString& line, const LineFont& font) {
    const std::vector<Piece> pieces = piecesOf(line, font);
    if (pieces.empty()) return {};
    const bool fitted = drawnInOtherFonts(line);
    std::vector<QByteArray> elements;
    int runStart = 0;
    QByteArray run;
    const auto endRun = [&](int runEnd) {
        if (run.isEmpty()) return;
        QByteArray element;
        if (runStart > 0) element += " x=\"" + QByteArray::number(runStart) + '"';
        if (runEnd > runStart) {
            element += " textLength=\"" + QByteArray::number(runEnd - runStart) +
                       "\" lengthAdjust=\"spacingAndGlyphs\"";
        }
        elements.push_back(element + '>' + run + "</text>");
        run.clear();
    };
    bool inTab = false;
    for (const Piece& piece : pieces) {
        switch (piece.kind) {
            case Piece::Kind::Text:
                appendEscaped(run, piece.text);
                break;
            case Piece::Kind::Underlined:
                run += "<tspan text-decoration=\"underline\">";
                appendEscaped(run, piece.text);
                run += "</tspan>";
                break;
            case Piece::Kind::Tab:
                if (fitted) {
                    endRun(piece.end);
                    runStart = piece.x;
                } else {
                    if (inTab) run += "</tspan>";
                    run += "<tspan x=\"" + QByteArray::number(piece.x) + "\">";
                    inTab = true;
                }
                break;
        }
    }
    if (inTab) run += "</tspan>";
    endRun(fitted ? cellsWidth(withoutTrailingBlanks(line), font) : 0);
    return elements;
}

// A start on the timeline as a fraction of the whole, a hundredth of a
// millisecond or two early: at its very time the frame is up however the
// viewer rounds.
QByteArray keyTime(std::int64_t startMs, std::int64_t totalMs) {
    if (startMs <= 0) return "0";
    int decimals = 0;
    double units = 1;
    while (units < double(totalMs) * 100) {
        units *= 10;
        ++decimals;
    }
    const auto k =
        static_cast<long long>(std::floor((double(startMs) - 0.01) / double(totalMs) * units));
    QByteArray digits = QByteArray::number(k).rightJustified(decimals, '0');
    while (digits.endsWith('0')) digits.chop(1);
    return "0." + digits;
}

}  // namespace

SvgWriter::SvgWriter(const ExportOptions& options, QIODevice& out)
    : options_(options), out_(out), lineFont_(std::make_unique<LineFont>(options.font)) {}

SvgWriter::~SvgWriter() = default;

void SvgWriter::write(const QByteArray& bytes) {
    if (out_.write(bytes) < 0) {
        throw ExportError(
            QStringLiteral("Cannot write the SVG: %1").arg(out_.errorString()).toStdString());
    }
}

void SvgWriter::begin(const AnimationSummary& summary) {
    size_ = summary.largest;
    const QFontMetrics metrics(options_.font);
    spacing_ = std::max(1, metrics.lineSpacing());
    ascent_ = metrics.ascent();
    // The play area draws the line that the bottom edge cuts too.
    shownLines_ = size_.height() / spacing_ + 1;
    // A line's empty row between frames, so that no ink of one frame, nor a
    // viewer's font a little taller, reaches into the next.
    pitch_ = (shownLines_ + 1) * spacing_;

    const int fontPixels = options_.font.pixelSize() > 0 ? options_.font.pixelSize()
                                                         : QFontInfo(options_.font).pixelSize();
    QByteArray families;
    for (const QString& family : viewerFamilies(options_.font))
        families += cssFamily(family) + ", ";
    const QByteArray width = QByteArray::number(size_.width());
    const QByteArray height = QByteArray::number(size_.height());
    // The padding lies around the play area, at negative coordinates.
    const int padding = options_.padding;
    const QSize whole = size_ + QSize(2 * padding, 2 * padding);
    const QByteArray outside = QByteArray::number(-padding) + ' ' + QByteArray::number(-padding);
    QByteArray head =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
        QByteArray::number(qint64(whole.width()) * options_.scale) + "\" height=\"" +
        QByteArray::number(qint64(whole.height()) * options_.scale) + "\" viewBox=\"" + outside +
        ' ' + QByteArray::number(whole.width()) + ' ' + QByteArray::number(whole.height()) +
        "\" xml:space=\"preserve\">\n<title>";
    appendEscaped(head, summary.title);
    // Browsers keep a line's blanks for a style on the <text> elements
    // (their own style for them wins over what they inherit), other readers
    // for xml:space. The play area's window clips the frames at its edges,
    // and the strip of frames slides behind it. (An inner <svg> would clip
    // too, but it keeps a clock of its own that the picture's clock does not
    // pause or set.)
    const QByteArray area = "width=\"" + width + "\" height=\"" + height + "\"";
    const QByteArray background = padding > 0
                                      ? "x=\"" + QByteArray::number(-padding) + "\" y=\"" +
                                            QByteArray::number(-padding) + "\" width=\"" +
                                            QByteArray::number(whole.width()) + "\" height=\"" +
                                            QByteArray::number(whole.height()) + '"'
                                      : area;
    // A viewer that asks for a dark scheme gets the dark colours, which
    // CSS sets over the paint attributes.
    const bool dark = options_.darkBackground.isValid() && options_.darkText.isValid();
    QByteArray style = "text { white-space: pre; }";
    if (dark) {
        style += "\n@media (prefers-color-scheme: dark) { .bg { " +
                 cssPaint("fill", options_.darkBackground) + " } .fg { " +
                 cssPaint("fill", options_.darkText) + " } }";
    }
    head += "</title>\n<style>" + style + "</style>\n<clipPath id=\"area\"><rect " + area +
            "/></clipPath>\n<rect " + background + ' ' + (dark ? "class=\"bg\" " : "") +
            svgPaint("fill", options_.background) + "/>\n<g clip-path=\"url(#area)\" " +
            (dark ? "class=\"fg\" " : "") + "font-family=\"" + families +
            "monospace\" font-size=\"" + QByteArray::number(fontPixels) + "px\" " +
            svgPaint("fill", options_.text) + ">\n<g>\n";
    write(head);
}

std::vector<SvgWriter::Row> SvgWriter::drawnRows(const QString& frame) const {
    // A picture sized to its frames holds every line unwrapped, in cells.
    const int wrapWidth = options_.size.isEmpty() ? INT_MAX : size_.width();
    std::vector<Row> rows;
    for (const QString& line : frameLines(frame, options_.font, wrapWidth, shownLines_)) {
        rows.push_back(lineElements(line, *lineFont_));
    }
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    return rows;
}

QByteArray SvgWriter::joined(const std::vector<Row>& rows) {
    QByteArray key;
    for (const Row& row : rows) {
        for (const QByteArray& element : row) key += element;
        key += '\n';
    }
    return key;
}

int SvgWriter::placeOf(const std::vector<Row>& rows, const QByteArray& key) {
    const auto known = places_.constFind(key);
    if (known != places_.constEnd()) return known.value();
    const int place = int(places_.size());
    places_.insert(key, place);
    QByteArray text;
    for (std::size_t row = 0; row < rows.size(); ++row) {
        const std::int64_t y =
            std::int64_t(place) * pitch_ + std::int64_t(row) * spacing_ + ascent_;
        for (const QByteArray& element : rows[row]) {
            text += "<text y=\"" + QByteArray::number(qint64(y)) + '"' + element + '\n';
        }
    }
    write(text);
    return place;
}

void SvgWriter::addFrame(const ExportFrame& frame) {
    lastText_ = frame.text;
    if (frame.delay <= 0) return;
    const std::vector<Row> rows = drawnRows(frame.text);
    const QByteArray key = joined(rows);
    if (!shown_.empty() && key == upKey_) {
        timeline_ += frame.delay;
        return;
    }
    shown_.push_back({placeOf(rows, key), timeline_});
    upKey_ = key;
    timeline_ += frame.delay;
}

void SvgWriter::finish(std::vector<Diagnostic>&) {
    if (shown_.empty()) {
        // Every frame lasts no time: the last stays, as in the play area.
        const std::vector<Row> rows = drawnRows(lastText_);
        shown_.push_back({placeOf(rows, joined(rows)), 0});
    }
    QByteArray tail;
    if (shown_.size() > 1 && timeline_ > 0) {
        QByteArray times, values;
        for (const Shown& s : shown_) {
            if (!times.isEmpty()) {
                times += ';';
                values += ';';
            }
            times += keyTime(s.startMs, timeline_);
            values += "0 " + QByteArray::number(-std::int64_t(s.place) * pitch_);
        }
        tail +=
            "<animateTransform attributeName=\"transform\" type=\"translate\" "
            "calcMode=\"discrete\" dur=\"" +
            QByteArray::number(qint64(timeline_)) + "ms\" " +
            (options_.loops == 0 ? QByteArray("repeatCount=\"indefinite\"")
             : options_.loops == 1
                 ? QByteArray("fill=\"freeze\"")
                 : "repeatCount=\"" + QByteArray::number(options_.loops) + "\" fill=\"freeze\"") +
            " keyTimes=\"" + times + "\" values=\"" + values + "\"/>\n";
    }
    tail += "</g>\n</g>\n</svg>\n";
    write(tail);
}

}  // namespace quibbet::exporting

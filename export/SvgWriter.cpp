#include "SvgWriter.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QIODevice>
#include <algorithm>
#include <climits>
#include <cstdint>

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
    // for xml:space. The play area's window clips the frames at its edges.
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
            svgPaint("fill", options_.text) + ">\n";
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

void SvgWriter::showPicture(const std::vector<Row>& rows) {
    const int picture = int(starts_.size());
    starts_.push_back(timeline_);
    for (std::size_t row = 0; row < rows.size(); ++row) {
        if (rows[row].empty()) continue;
        QByteArray key = QByteArray::number(qulonglong(row)) + ' ';
        for (const QByteArray& element : rows[row]) key += element;
        auto known = lineIndex_.constFind(key);
        if (known == lineIndex_.constEnd()) {
            Line line;
            line.elements = rows[row];
            line.opening =
                "<text y=\"" + QByteArray::number(qint64(row) * spacing_ + ascent_) + '"';
            known = lineIndex_.insert(key, int(lines_.size()));
            lines_.push_back(std::move(line));
        }
        auto& runs = lines_[std::size_t(known.value())].runs;
        if (!runs.empty() && runs.back().second == picture - 1) {
            runs.back().second = picture;
        } else {
            runs.emplace_back(picture, picture);
        }
    }
}

void SvgWriter::addFrame(const ExportFrame& frame) {
    lastText_ = frame.text;
    if (frame.delay <= 0) return;
    const std::vector<Row> rows = drawnRows(frame.text);
    QByteArray key = joined(rows);
    if (starts_.empty() || key != upKey_) {
        showPicture(rows);
        upKey_ = std::move(key);
    }
    timeline_ += frame.delay;
}

// When lines are up, or hidden: from the start of the first picture of each
// run to the start of the picture after its last, or for a line of the first
// picture, the spans between its runs. Each span switches the display only
// while it lasts, so that a viewer has no more animations running than lines
// coming and going at that time. Looped, the spans start again with each
// round of the animation's clock; played a number of times, they are that
// many.
QByteArray SvgWriter::displaySwitches(const std::vector<std::pair<int, int>>& runs) const {
    const auto startOf = [&](std::size_t picture) {
        return picture < starts_.size() ? starts_[picture] : timeline_;
    };
    std::vector<std::pair<std::int64_t, std::int64_t>> spans;
    const bool upFirst = runs.front().first == 0;
    if (upFirst) {
        for (std::size_t i = 0; i < runs.size(); ++i) {
            const std::size_t from = std::size_t(runs[i].second) + 1;
            const std::size_t to =
                i + 1 < runs.size() ? std::size_t(runs[i + 1].first) : starts_.size();
            if (from < to) spans.emplace_back(startOf(from), startOf(to));
        }
    } else {
        for (const auto& [first, last] : runs) {
            spans.emplace_back(startOf(std::size_t(first)), startOf(std::size_t(last) + 1));
        }
    }
    // Each switch a tenth of a millisecond early, so that at its very time
    // the picture is up however the viewer rounds: browsers take the time a
    // script sets the clock to as a float, a few hundredths of a millisecond
    // off after ten minutes. (No span starts with the first picture.)
    const auto early = [](std::int64_t ms) { return QByteArray::number(qint64(ms - 1)) + ".9ms"; };
    // The span in rounds `firstRound` on, `rounds` of them; in a loop, one
    // from each start of the clock.
    const auto setOf = [&](std::int64_t from, std::int64_t to, int firstRound, int rounds,
                           bool freeze) {
        QByteArray begin = options_.loops == 0 ? "c.begin+" + early(from) : QByteArray();
        for (int round = firstRound; options_.loops > 0 && round < firstRound + rounds; ++round) {
            if (!begin.isEmpty()) begin += ';';
            begin += early(from + std::int64_t(round) * timeline_);
        }
        return QByteArrayLiteral("<set attributeName=\"display\" to=\"") +
               (upFirst ? "none" : "inline") + "\" begin=\"" + begin + "\" dur=\"" +
               QByteArray::number(qint64(to - from)) + "ms\"" +
               (freeze ? " fill=\"freeze\"/>" : "/>");
    };
    QByteArray switches;
    for (const auto& [from, to] : spans) {
        if (options_.loops == 0) {
            switches += setOf(from, to, 0, 1, false);
        } else if (to < timeline_) {
            switches += setOf(from, to, 0, options_.loops, false);
        } else {
            // What is up at the end of the last round stays.
            if (options_.loops > 1) switches += setOf(from, to, 0, options_.loops - 1, false);
            switches += setOf(from, to, options_.loops - 1, 1, true);
        }
    }
    return switches;
}

void SvgWriter::finish(std::vector<Diagnostic>&) {
    if (starts_.empty()) {
        // Every frame lasts no time: the last stays, as in the play area.
        showPicture(drawnRows(lastText_));
    }
    // Lines that come and go together, such as the rows of a figure or of a
    // scene, share their switches.
    std::vector<std::vector<const Line*>> groups;
    QHash<QByteArray, std::size_t> groupOf;
    for (const Line& line : lines_) {
        QByteArray key;
        for (const auto& [first, last] : line.runs) {
            key += QByteArray::number(first) + '-' + QByteArray::number(last) + ' ';
        }
        const auto known = groupOf.constFind(key);
        if (known == groupOf.constEnd()) {
            groupOf.insert(key, groups.size());
            groups.push_back({&line});
        } else {
            groups[known.value()].push_back(&line);
        }
    }
    const int pictures = int(starts_.size());
    QByteArray text;
    for (const std::vector<const Line*>& group : groups) {
        if (text.size() > 1 << 16) {
            write(text);
            text.clear();
        }
        const auto& runs = group.front()->runs;
        // The group's lines of one plain element are rows of one <text>, each
        // after the first a <tspan> back at the left edge: a viewer keeps far
        // less for a row of a <text> than for a <text> of its own, shown or
        // not. A line fitted to its cells stays in <text> elements of its own,
        // which a viewer stretches and a <tspan> it would not.
        std::vector<std::pair<QByteArray, QByteArray>> texts;  // opening, the rest
        std::size_t rowsText = SIZE_MAX;                       // the one with rows, if any
        for (const Line* line : group) {
            if (line->elements.size() == 1 && line->elements.front().startsWith('>')) {
                const QByteArray& element = line->elements.front();
                if (rowsText == SIZE_MAX) {
                    rowsText = texts.size();
                    texts.emplace_back(line->opening, element.chopped(7));
                } else {
                    // After "<text ", the row's y; the content between ">"
                    // and "</text>".
                    texts[rowsText].second +=
                        "<tspan x=\"0\" " + line->opening.mid(6) + element.chopped(7) + "</tspan>";
                }
                continue;
            }
            for (const QByteArray& element : line->elements)
                texts.emplace_back(line->opening, element);
        }
        if (rowsText != SIZE_MAX) texts[rowsText].second += "</text>";
        if (runs.size() == 1 && runs.front().first == 0 && runs.front().second == pictures - 1) {
            for (const auto& [opening, rest] : texts) text += opening + rest;
            text += '\n';
            continue;
        }
        // Until the animation runs, or where it never does, the first
        // picture shows.
        const QByteArray shown =
            runs.front().first == 0 ? QByteArray() : QByteArray(" display=\"none\"");
        const QByteArray animation = displaySwitches(runs);
        if (texts.size() == 1) {
            // A single <text> holds its switches.
            const auto& [opening, rest] = texts.front();
            text += opening + shown + rest.chopped(7) + animation + "</text>\n";
        } else {
            text += "<g" + shown + '>';
            for (const auto& [opening, rest] : texts) text += opening + rest;
            text += animation + "</g>\n";
        }
    }
    if (options_.loops == 0 && pictures > 1) {
        // The animation's clock, which starts a new round as each ends.
        text +=
            "<set id=\"c\" attributeName=\"visibility\" to=\"visible\" begin=\"0s;c.end\" dur=\"" +
            QByteArray::number(qint64(timeline_)) + "ms\"/>\n";
    }
    write(text + "</g>\n</svg>\n");
}

}  // namespace quibbet::exporting

/*
 * Wraps each newline-separated line of a frame by measuring whole candidate parts from the current
 * start, keeping no widths between them. referenceFrameLines collects the places where mayBreakAt
 * allows a break, and PartWidth measures the text shown for each part. The lines returned are cut
 * from the raw text, so "&" stays in them.
 */
#include "FrameLinesReference.h"

#include <QFontMetricsF>
#include <QTextOption>
#include <cmath>
#include <vector>

#include "LineMeasure.h"

namespace quibbet {
namespace {

// What drawText shows for the text of a line: "&" dropped before the
// character it marks, "&&" as one "&", a CR as a space.
QString shown(QStringView text) {
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The ++i steps onto the character after "&": "&&" adds its second "&", and an "&" at the
        // end adds nothing.
        if (text[i] == u'&' && ++i == text.size()) break;
        out += text[i] == u'\r' ? QChar(u' ') : text[i];
    }
    return out;
}

class PartWidth {
public:
    explicit PartWidth(const QFont& font) : metrics_(font) {
        option_.setTabStopDistance(qRound(metrics_.horizontalAdvance(u'x') * 8));
    }

    // Trailing blanks take no width; a fraction rounds up, 99.2 to 100.
    int operator()(QStringView part) const {
        qsizetype end = part.size();
        while (end > 0 && (part[end - 1] == u' ' || part[end - 1] == u'\t')) --end;
        return int(std::ceil(metrics_.horizontalAdvance(shown(part.first(end)), option_)));
    }

private:
    QFontMetricsF metrics_;
    QTextOption option_;
};

}  // namespace

QStringList referenceFrameLines(const QString& frame, const QFont& font, int width, int maxLines) {
    const PartWidth widthOf(font);
    QStringList lines;
    for (const QString& line : frame.split(u'\n')) {
        qsizetype start = 0;
        while (lines.size() < maxLines) {
            std::vector<qsizetype> ends;
            for (qsizetype at = start + 1; at < line.size(); ++at) {
                if (mayBreakAt(line, at)) ends.push_back(at);
            }
            if (ends.empty()) {
                lines << line.mid(start);
                break;
            }
            ends.push_back(line.size());
            size_t fitting = 0;
            while (fitting < ends.size() &&
                   widthOf(QStringView(line).sliced(start, ends[fitting] - start)) <= width) {
                ++fitting;
            }
            // With ends at 3, 7 and 12 and two fitting, the line ends at 7; with none fitting it
            // ends at 3, so start still moves on.
            const qsizetype end = ends[fitting == 0 ? 0 : fitting - 1];
            if (end == line.size()) {
                lines << line.mid(start);
                break;
            }
            QString shownLine = line.mid(start, end - start);
            while (shownLine.endsWith(u' ') || shownLine.endsWith(u'\t')) shownLine.chop(1);
            lines << shownLine;
            start = end;
        }
    }
    return lines;
}

}  // namespace quibbet

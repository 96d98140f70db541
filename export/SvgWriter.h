#pragma once

#include <QByteArray>
#include <QFont>
#include <QHash>
#include <QSize>
#include <QString>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "ExportOptions.h"
#include "FrameWriter.h"

namespace quibbet {
class LineFont;
}

namespace quibbet::exporting {

// One SVG that animates by itself, also where no script runs (an <img>, a
// README): the frames are text, laid out with the play area's lines, and
// each distinct line (its row and its text) is drawn once, shown while a
// picture that holds it is up and hidden otherwise. The lines that come and
// go together are rows of one <text> and share the animations that switch
// their display, each running only while its switch lasts, so that a viewer
// lays out, draws and animates only the lines on screen and those coming and
// going; a line that stays while a small figure moves under it is drawn once
// however many frames show it. Frames shown for no time are left out, and
// consecutive frames with the same lines are one picture.
class SvgWriter : public FrameWriter {
public:
    SvgWriter(const ExportOptions& options, QIODevice& out);
    ~SvgWriter() override;

    void begin(const AnimationSummary& summary) override;
    void addFrame(const ExportFrame& frame) override;
    void finish(std::vector<Diagnostic>& warnings) override;

private:
    // A row's <text> elements, each without its y: from its other attributes
    // to its closing tag.
    using Row = std::vector<QByteArray>;
    // The rows of a frame, as the play area lays it out; rows that draw
    // nothing are empty, and none ends the list.
    std::vector<Row> drawnRows(const QString& frame) const;
    static QByteArray joined(const std::vector<Row>& rows);
    // Puts up a picture with these rows from the picture's start on.
    void showPicture(const std::vector<Row>& rows);
    QByteArray displaySwitches(const std::vector<std::pair<int, int>>& runs) const;
    void write(const QByteArray& bytes);

    const ExportOptions& options_;
    QIODevice& out_;
    std::unique_ptr<LineFont> lineFont_;
    QSize size_;
    int spacing_ = 1;
    int ascent_ = 0;
    int shownLines_ = 1;

    // A line as some pictures show it: its elements, where they stand, and
    // the pictures that show it, as runs of consecutive ones (first, last).
    struct Line {
        Row elements;
        QByteArray opening;  // "<text y=\"Y\"", which each of its elements starts with
        std::vector<std::pair<int, int>> runs;
    };
    std::vector<Line> lines_;           // in the order they first show
    QHash<QByteArray, int> lineIndex_;  // by row number and elements
    std::vector<std::int64_t> starts_;  // of each picture up on the timeline
    QByteArray upKey_;
    std::int64_t timeline_ = 0;
    QString lastText_;
};

}  // namespace quibbet::exporting

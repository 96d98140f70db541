#pragma once

#include <QByteArray>
#include <QFont>
#include <QHash>
#include <QSize>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "ExportOptions.h"
#include "FrameWriter.h"

namespace quibbet {
class LineFont;
}

namespace quibbet::exporting {

// One SVG that animates by itself, also where no script runs (an <img>, a
// README): the frames are text, laid out with the play area's lines, stacked
// in one strip, and a single SMIL animation moves the strip so that the
// frame due shows through the picture's window. Frames shown for no time are
// left out, consecutive frames with the same lines are one, and a frame seen
// before is shown again from its place in the strip.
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
    // Where in the strip the frame with these rows stands; a new one is
    // written there.
    int placeOf(const std::vector<Row>& rows, const QByteArray& key);
    void write(const QByteArray& bytes);

    const ExportOptions& options_;
    QIODevice& out_;
    std::unique_ptr<LineFont> lineFont_;
    QSize size_;
    int spacing_ = 1;
    int ascent_ = 0;
    int shownLines_ = 1;
    int pitch_ = 1;  // from one frame of the strip to the next

    // Each picture up on the timeline: its place in the strip and its start.
    struct Shown {
        int place;
        std::int64_t startMs;
    };
    std::vector<Shown> shown_;
    QHash<QByteArray, int> places_;  // by the rows of each frame in the strip, joined
    QByteArray upKey_;
    std::int64_t timeline_ = 0;
    QString lastText_;
};

}  // namespace quibbet::exporting

#pragma once

#include <QColor>
#include <QFont>
#include <QSize>
#include <QStringList>
#include <climits>
#include <memory>
#include <unordered_map>

class QPainter;
class QRect;
class QString;

namespace quibbet {

// How a frame looks: the play area's font and its two colours.
struct FrameStyle {
    QFont font;
    QColor background;  // the face colour
    QColor text;        // the window-text colour
};

// The lines the play area shows for a frame `width` pixels wide, each as the
// part of the frame it comes from ("&" prefixes still in it), at most
// `maxLines` of them. Every "\n" starts a new line. A line too wide is broken
// only between words: after a run of spaces or tabs, which the broken line
// then ends without, or after a full-width character. A word wider than the
// line is not broken: it runs on past the right edge. A line is as wide as
// the advances of its characters drawn with tabs expanded and "&" prefixes
// taken as mnemonics; the ink of a last glyph that overhangs its advance and
// spaces at the end of a line never push it over.
QStringList frameLines(const QString& frame, const QFont& font, int width, int maxLines = INT_MAX);

// Paints a frame into `area` as the play area shows it: the background
// filled, the lines of frameLines() from the top-left, tabs expanded, "&"
// taken as a mnemonic prefix and everything clipped at the area's edges. The
// window's play area and the exporter both draw through here, so what is
// exported is what Play shows.
void drawFrame(QPainter& painter, const QRect& area, const QString& frame, const FrameStyle& style);

// drawFrame() for an area that shows the same frames again and again, as
// animations do: the lines of the frames drawn last are kept laid out for the
// area's size and font, so that showing a frame again only paints it.
class FrameDrawer {
public:
    FrameDrawer();
    ~FrameDrawer();

    void draw(QPainter& painter, const QRect& area, const QString& frame, const FrameStyle& style);

private:
    class LaidOutFrame;
    // Frames kept laid out; more are laid out anew.
    static constexpr size_t kKeptFrames = 64;

    std::unordered_map<QString, std::unique_ptr<LaidOutFrame>> frames_;
    QFont font_;
    QSize size_;
    int dpi_ = 0;
    Qt::LayoutDirection direction_ = Qt::LeftToRight;
};

}  // namespace quibbet

#pragma once

#include <QColor>
#include <QFont>
#include <QSize>
#include <QString>
#include <cstdint>

namespace quibbet::exporting {

enum class ExportFormat { Gif, Webp, Cast, Html, Webm, Mp4, Svg, Png };

struct ExportOptions {
    QString input;
    QString output;
    ExportFormat format = ExportFormat::Gif;
    QFont font;
    QColor background;  // the face colour
    QColor text;        // the window-text colour
    // SVG and HTML: the colours for a viewer that asks for a dark scheme,
    // when they are valid.
    QColor darkBackground;
    QColor darkText;
    // Empty: a play area that holds the largest frame without wrapping.
    QSize size;
    int scale = 1;
    // Pixels of background around the play area, in pictures, SVG and pages.
    int padding = 0;
    // How many times the animation plays; 0: again and again. A format that
    // cannot loop by itself (a video, a recording) holds its frames that
    // many times.
    int loops = 0;
    // The speed in thousandths: 2000 plays twice as fast, halving every
    // delay. A pause at the end of each round, in real milliseconds.
    int speedPermille = 1000;
    std::int64_t endPauseMs = 0;
    // The part exported: what is on screen from `fromMs` until `toMs` (below
    // 0: the end) on the animation's timeline, or frames `firstFrame` to
    // `lastFrame` (counting from 1) when `firstFrame` is above 0.
    std::int64_t fromMs = 0;
    std::int64_t toMs = -1;
    int firstFrame = 0;
    int lastFrame = 0;
    // HTML only: a <div> to paste into a page instead of a whole page.
    bool fragment = false;
    // HTML only: the frame shown before play and without script, the one up
    // at this time; below 0, the first frame that is not blank.
    std::int64_t posterMs = -1;
    // HTML only: the play area scales down to the width it has.
    bool fitWidth = true;
    // PNG, and SVG when `still`: the picture up at this time, or of this
    // frame (counting from 1) when it is above 0.
    std::int64_t atMs = 0;
    int frame = 0;
    bool still = false;
};

}  // namespace quibbet::exporting

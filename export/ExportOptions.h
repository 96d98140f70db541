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
    // Empty: a play area that holds the largest frame without wrapping.
    QSize size;
    int scale = 1;
    bool loop = true;
    // HTML only: a <div> to paste into a page instead of a whole page.
    bool fragment = false;
    // HTML only: the frame shown before play and without script, the one up
    // at this time; below 0, the first frame that is not blank.
    std::int64_t posterMs = -1;
    // HTML only: the play area scales down to the width it has.
    bool fitWidth = true;
    // PNG only: the picture up at this time, or of this frame (counting
    // from 1) when it is above 0.
    std::int64_t atMs = 0;
    int frame = 0;
};

}  // namespace quibbet::exporting

#pragma once

#include <QColor>
#include <QFont>
#include <QSize>
#include <QString>

namespace quibbet::cli {

enum class ExportFormat { Gif, Webp, Cast, Html };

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
};

}  // namespace quibbet::cli

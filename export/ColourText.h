#pragma once

#include <QByteArray>
#include <QColor>

namespace quibbet::exporting {

// A colour as CSS writes it: #rrggbb, or #rrggbbaa when it lets what is
// under it show.
inline QByteArray cssColour(const QColor& colour) {
    QByteArray text = colour.name().toLatin1();
    if (colour.alpha() != 255) text += QByteArray::number(colour.alpha() + 0x100, 16).mid(1);
    return text;
}

// An SVG paint attribute such as fill: its colour, and an opacity when it
// lets what is under it show (`fill-opacity`), which every SVG reader takes.
inline QByteArray svgPaint(const char* attribute, const QColor& colour) {
    QByteArray text = QByteArray(attribute) + "=\"" + colour.name().toLatin1() + '"';
    if (colour.alpha() != 255) {
        text += ' ' + QByteArray(attribute) + "-opacity=\"" +
                QByteArray::number(colour.alphaF(), 'g', 3) + '"';
    }
    return text;
}

// The same paint as CSS declarations: "fill:#rrggbb;fill-opacity:1".
inline QByteArray cssPaint(const char* property, const QColor& colour) {
    return QByteArray(property) + ':' + colour.name().toLatin1() + ';' + property +
           "-opacity:" + QByteArray::number(colour.alphaF(), 'g', 3);
}

}  // namespace quibbet::exporting

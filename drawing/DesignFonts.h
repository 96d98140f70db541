#pragma once

#include <QFont>

namespace quibbet {

enum class FontKind {
    Form,   // the windows' own font
    Fixed,  // the editor and the play area
    About,  // the About box's labels
};

// The designed font: its family first, then a face of the same kind and pixel
// size that Linux has, since fontconfig left to itself may pick one that is
// proportional where a fixed pitch is wanted.
QFont designFont(FontKind kind);

}  // namespace quibbet

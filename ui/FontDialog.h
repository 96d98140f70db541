#pragma once

#include <QColor>
#include <QFontDialog>

class QComboBox;

namespace quibbet {

// The font dialog with the effects: strike-out and underline from Qt's own
// dialog, and a colour chosen from the sixteen basic colours.
class TFontDialog : public QFontDialog {
    Q_OBJECT

public:
    TFontDialog(const QFont& font, const QColor& color, QWidget* parent = nullptr);

    QColor color() const;

private:
    QComboBox* colors_ = nullptr;
};

}  // namespace quibbet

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
    // Qt's dialog picks the new family's first style when the family
    // changes and the style's name is not in it ("Book" for "Regular"): the
    // style that looks like the last one chosen is picked instead.
    void keepStyle(const QFont& font);

    QComboBox* colors_ = nullptr;
    QString family_;
    bool italic_ = false;
    int weight_ = QFont::Normal;
    bool keeping_ = false;
};

}  // namespace quibbet

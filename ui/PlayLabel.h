#pragma once

#include <QString>
#include <QWidget>

#include "FrameDrawing.h"

namespace quibbet {

// The play area: the frame drawn from the top-left on the face colour,
// wrapped at word boundaries, tabs expanded, "&" taken as a mnemonic prefix
// and everything clipped at the edges.
class TPlayLabel : public QWidget {
    Q_OBJECT

public:
    explicit TPlayLabel(QWidget* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    FrameDrawer drawer_;  // keeps the frames of an animation laid out
};

}  // namespace quibbet

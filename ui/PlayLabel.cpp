#include "PlayLabel.h"

#include <QPainter>

namespace quibbet {

TPlayLabel::TPlayLabel(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    setForegroundRole(QPalette::WindowText);
}

void TPlayLabel::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    // The frame is the program's output: screen readers read it as the name.
    setAccessibleName(text_);
    update();
}

void TPlayLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawer_.draw(painter, rect(), text_,
                 {font(), palette().color(backgroundRole()), palette().color(foregroundRole())});
}

}  // namespace quibbet

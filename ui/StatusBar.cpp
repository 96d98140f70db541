/*
 * Lays a row of labels side by side across the bar, each at its set width except the last, which
 * takes what is left. A changed width or a resize of the bar sends every panel through
 * placePanels() again, while a new text leaves the layout alone.
 */
#include "StatusBar.h"

#include <QLabel>

namespace quibbet {

TStatusBar::TStatusBar(int panelCount, QWidget* parent)
    : QWidget(parent), widths_(std::size_t(panelCount), 0) {
    for (int i = 0; i < panelCount; ++i) {
        auto* panel = new QLabel(this);
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        panel->setIndent(2);
        panel->setTextFormat(Qt::PlainText);
        panels_.push_back(panel);
    }
    placePanels();
}

QString TStatusBar::panelText(int index) const { return panels_[std::size_t(index)]->text(); }

void TStatusBar::setPanelText(int index, const QString& text) {
    // QLabel repaints only when the text differs, so a tick that changes
    // nothing costs nothing.
    panels_[std::size_t(index)]->setText(text);
}

void TStatusBar::setPanelWidth(int index, int width) {
    if (widths_[std::size_t(index)] == width) return;
    widths_[std::size_t(index)] = width;
    placePanels();
}

QRect TStatusBar::panelGeometry(int index) const { return panels_[std::size_t(index)]->geometry(); }

void TStatusBar::resizeEvent(QResizeEvent*) { placePanels(); }

void TStatusBar::placePanels() {
    int x = 0;
    for (std::size_t i = 0; i < panels_.size(); ++i) {
        const bool last = i + 1 == panels_.size();
        // In a bar 300 wide with widths 100, 50 and 0, the panels start at 0, 100 and 150 and the
        // last gets 150. When the earlier widths exceed the bar, it gets 0 rather than a negative
        // width.
        const int w = last ? std::max(width() - x, 0) : widths_[i];
        panels_[i]->setGeometry(x, 0, w, height());
        x += w;
    }
}

}  // namespace quibbet

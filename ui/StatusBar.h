#pragma once

#include <QString>
#include <QWidget>
#include <vector>

class QLabel;

namespace quibbet {

// A row of sunken text panels of set widths; the last one reaches the right edge.
class TStatusBar : public QWidget {
    Q_OBJECT

public:
    TStatusBar(int panelCount, QWidget* parent = nullptr);

    QString panelText(int index) const;
    void setPanelText(int index, const QString& text);
    int panelWidth(int index) const { return widths_[std::size_t(index)]; }
    void setPanelWidth(int index, int width);
    // Where a panel is drawn, the last one stretched to the right edge.
    QRect panelGeometry(int index) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placePanels();

    std::vector<QLabel*> panels_;
    std::vector<int> widths_;
};

}  // namespace quibbet

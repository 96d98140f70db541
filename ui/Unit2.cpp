/*
 * Builds a fixed-size modal box of credits and keeps its minimised state in step with its parent's
 * window. The constructor places the widgets at fixed pixel positions and installs the box as an
 * event filter on that window. From then on changeEvent carries a minimise from the box to the
 * window, and eventFilter carries a restore back. Without a parent neither direction does
 * anything.
 */
#include "Unit2.h"

#include <qdrawutil.h>

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

#include "DesignFonts.h"
#include "Platform.h"

namespace quibbet {

TAboutBox* AboutBox = nullptr;

namespace {

// A panel with a lowered outer bevel and a raised inner one.
class TBevelPanel : public QFrame {
public:
    using QFrame::QFrame;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        qDrawShadePanel(&painter, rect(), palette(), true, 1);
        // Inset by one pixel, the width of the outer bevel, so the two lines sit side by side.
        qDrawShadePanel(&painter, rect().adjusted(1, 1, -1, -1), palette(), false, 1);
    }
};

QLabel* creditLabel(QWidget* parent, const QString& text, int x, int y) {
    auto* label = new QLabel(text, parent);
    label->setFont(designFont(FontKind::About));
    label->setForegroundRole(QPalette::WindowText);
    label->move(x, y);
    // Sizes the label to its text, so the font has to be set first.
    label->adjustSize();
    return label;
}

}  // namespace

TAboutBox::TAboutBox(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint) {
    setWindowTitle(QStringLiteral("About"));
    setFont(designFont(FontKind::Form));
    setFixedSize(298, 213);
    setModal(true);

    Panel1 = new TBevelPanel(this);
    Panel1->setGeometry(8, 8, 281, 161);

    ProgramIcon = new QLabel(Panel1);
    ProgramIcon->setGeometry(16, 8, 249, 57);
    ProgramIcon->setPixmap(QPixmap(QStringLiteral(":/quibbet/logo.xpm")));
    ProgramIcon->setScaledContents(true);

    ProductName = creditLabel(Panel1, QStringLiteral("Tamsel"), 8, 72);
    Version = creditLabel(Panel1, QStringLiteral("Version 1.0, by the Quibbet crew"), 48, 72);
    Copyright = creditLabel(Panel1, QStringLiteral("Copyright 2026 the Quibbet crew"), 8, 96);
    Comments = creditLabel(Panel1, QStringLiteral("Frames of text, played one by one."), 8, 112);
    Comments->setWordWrap(true);
    // Leaves 8 pixels on either side: 281 - 16 = 265. The second adjustSize then works out the
    // height for wrapped text at this width.
    Comments->setFixedWidth(Panel1->width() - 16);
    Comments->adjustSize();

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setGeometry(111, 180, 75, 25);
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

    Label1 = creditLabel(Panel1, QStringLiteral("Thanks for watching!"), 8, 128);

    centreOnScreen(*this);
    if (parent != nullptr) parent->window()->installEventFilter(this);
}

void TAboutBox::keyPressEvent(QKeyEvent* event) {
    // QDialog would reject the box on Esc; accepting the event here also keeps it from passing on
    // to the parent.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TAboutBox::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // Other state changes, and those of a hidden box, leave the main window alone.
    if (event->type() != QEvent::WindowStateChange || !isVisible() || !isMinimized()) return;
    QWidget* main = parentWidget() != nullptr ? parentWidget()->window() : nullptr;
    if (main != nullptr && !main->isMinimized()) main->showMinimized();
}

bool TAboutBox::eventFilter(QObject* watched, QEvent* event) {
    // Either event can signal the return, so the isMinimized tests below decide; once the box is
    // restored, further events change nothing.
    const bool restored =
        event->type() == QEvent::WindowStateChange || event->type() == QEvent::WindowActivate;
    const QWidget* main = parentWidget() != nullptr ? parentWidget()->window() : nullptr;
    if (restored && watched == main && !main->isMinimized() && isVisible() && isMinimized()) {
        showNormal();
        raise();
        activateWindow();
    }
    // The event is only observed, so the main window still handles it.
    return QDialog::eventFilter(watched, event);
}

}  // namespace quibbet

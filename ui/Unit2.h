#pragma once

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;

namespace quibbet {

// The About box: the product's name, version and credits.
class TAboutBox : public QDialog {
    Q_OBJECT

public:
    explicit TAboutBox(QWidget* parent = nullptr);

    QFrame* Panel1 = nullptr;
    QLabel* ProgramIcon = nullptr;
    QLabel* ProductName = nullptr;
    QLabel* Version = nullptr;
    QLabel* Copyright = nullptr;
    QLabel* Comments = nullptr;
    QPushButton* OKButton = nullptr;
    QLabel* Label1 = nullptr;

protected:
    // The box has no cancel button, so Esc does nothing.
    void keyPressEvent(QKeyEvent* event) override;
    // A window manager that minimises the box alone (it asks for no minimise
    // function) would leave the main window refusing input with no box in
    // sight: the main window goes down with it, and back up they come.
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// The one About box, made hidden at program start.
extern TAboutBox* AboutBox;

}  // namespace quibbet

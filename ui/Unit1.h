#pragma once

#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "Memo.h"
#include "Player.h"
#include "TimeFormat.h"

class QAction;
class QGroupBox;
class QMenu;
class QSocketNotifier;
class QSplitter;
class QTimer;

namespace quibbet {

class AnimationStream;
class EditorDocumentView;
class EditorLines;
class TPlayLabel;
class TStatusBar;

// The status bar's panels from left to right; the last one reaches the right
// edge.
enum StatusPanel : int { kTimePanel, kDatePanel, kLinesPanel, kStatePanel, kStatusPanelCount };

// Whether the editor text has been written to a file since its last change.
extern bool Saved;
// Whether a playback runs; clearing it ends the playback at its next frame.
extern bool Playing;

// The main window: the editor, the play area, the status bar and the menus.
class TForm1 : public QMainWindow, private PlaybackView {
    Q_OBJECT

public:
    // The arguments are the program's command line, the program's name first.
    explicit TForm1(const QStringList& arguments, QWidget* parent = nullptr);
    ~TForm1() override;

    // Components, named as in the window's design.
    TMemo* Memo1 = nullptr;
    QSplitter* Splitter1 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    TPlayLabel* Label1 = nullptr;
    TStatusBar* StatusBar1 = nullptr;
    QTimer* Timer1 = nullptr;

    QMenu* File1 = nullptr;
    QAction* New1 = nullptr;
    QAction* Load1 = nullptr;
    QAction* Save1 = nullptr;
    QAction* N1 = nullptr;
    QAction* Exit1 = nullptr;
    QMenu* Playback1 = nullptr;
    QAction* Play1 = nullptr;
    QAction* Stop1 = nullptr;
    QMenu* Help1 = nullptr;
    QAction* About1 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* Font1 = nullptr;

    void FormCreate();
    void New1Click();
    void Load1Click();
    void Save1Click();
    void Memo1Change();
    void Exit1Click();
    void Play1Click();
    // Whether the window may close.
    bool FormClose();
    void Timer1Timer();
    void Stop1Click();
    void Font1Click();
    void About1Click();

    // The line count the status bar shows.
    int editorLineCount();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createComponents();
    void createMenus();
    QWidget* createStatusBar(QWidget* parent);
    void showLineCount();
    // Reads what has come of a named pipe or device named on the command
    // line; at its end, its text goes into the editor unless the editor was
    // changed since the window started.
    void readCommandLineStream();
    void finishCommandLineStream();

    // What the player does to the window.
    std::string editorText() override;
    void showFrame(std::string_view frame) override;
    void writePlaybackState(std::string_view state) override;
    void processPendingEvents() override;
    PlaybackTime now() override;
    void waitUntil(PlaybackTime deadline) override;

    QStringList arguments_;
    // A named pipe or device from the command line, read while the window
    // runs, and whether the editor changed since the window started.
    std::unique_ptr<AnimationStream> commandLineStream_;
    QSocketNotifier* commandLineNotifier_ = nullptr;
    bool changedSinceStart_ = false;
    std::unique_ptr<EditorDocumentView> documentView_;
    EditorLines* editorLines_ = nullptr;
    LongTimeFormat timeFormat_;
};

}  // namespace quibbet

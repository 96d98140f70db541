/*
 * Builds the main window, an editor beside a play area above a status bar, and connects its menus,
 * timer and events to the document and playback functions. The menu handlers hold little logic:
 * they pass documentView_ or the window itself to free functions, together with Saved or Playing,
 * the two flags shared by the whole program. Playback then works through the window's last few
 * methods, which read the editor's text, show frames and states, and keep time. Construction has a
 * fixed order: components, menus, time format, then FormCreate, which needs the three before it.
 */
#include "Unit1.h"

#include <QCloseEvent>
#include <QDate>
#include <QGroupBox>
#include <QIcon>
#include <QKeyEvent>
#include <QLocale>
#include <QMenuBar>
#include <QSocketNotifier>
#include <QSplitter>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>

#include "AnimationFile.h"
#include "DesignFonts.h"
#include "DocumentCommands.h"
#include "DocumentDialogs.h"
#include "EditorLines.h"
#include "FontDialog.h"
#include "Memo.h"
#include "Platform.h"
#include "PlayLabel.h"
#include "StatusBar.h"
#include "TextCodec.h"
#include "TimeFormat.h"
#include "Unit2.h"

namespace quibbet {

// Memo1Change clears it when the text changes; the document commands and the closing question get
// it passed in.
bool Saved = false;
bool Playing = false;

namespace {

constexpr int kClientWidth = 688;
constexpr int kClientHeight = 426;
constexpr int kPlayAreaWidth = 216;
constexpr int kSplitterWidth = 3;
constexpr int kGroupBorder = 2;
constexpr int kGroupCaption = 15;
constexpr int kStatusBarHeight = 19;
// The clock counts UTF-16 units: "Time: 09:05:07" has 14, so its panel becomes 112 pixels wide.
constexpr int kPixelsPerStatusCharacter = 8;
// The width the time, date and line-count panels start with; the clock then
// fits the first two to their text.
constexpr int kFixedPanelWidth = 120;

QString fromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

}  // namespace

TForm1::TForm1(const QStringList& arguments, QWidget* parent)
    : QMainWindow(parent), arguments_(arguments) {
    createComponents();
    // The popup menu connects to Label1, so the components must exist by now.
    createMenus();
    timeFormat_ = longTimeFormat(QLocale());
    TApplication::run([this] { FormCreate(); });
}

// The notifier goes before the stream closes the descriptor it watches.
TForm1::~TForm1() { delete commandLineNotifier_; }

void TForm1::createComponents() {
    setFont(designFont(FontKind::Form));
    setWindowIcon(QIcon(QStringLiteral(":/quibbet/quibbet.xpm")));

    auto* client = new QWidget(this);
    auto* column = new QVBoxLayout(client);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    setCentralWidget(client);

    Splitter1 = new QSplitter(Qt::Horizontal, client);
    Splitter1->setHandleWidth(kSplitterWidth);
    Splitter1->setOpaqueResize(true);
    // With the minimum widths of 1 below, either side can be dragged down to a pixel but not
    // hidden.
    Splitter1->setChildrenCollapsible(false);
    column->addWidget(Splitter1, 1);

    Memo1 = new TMemo(Splitter1);
    Memo1->setFont(designFont(FontKind::Fixed));
    Memo1->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setTabChangesFocus(true);
    Memo1->installEventFilter(this);
    Memo1->setMinimumWidth(1);
    editorLines_ = Memo1->rows();
    documentView_ = std::make_unique<EditorDocumentView>(Memo1, this);
    // Memo1Change writes to StatusBar1, which is created further down: no text may go into the
    // editor before that.
    connect(Memo1, &TMemo::textChanged, this, handler(this, &TForm1::Memo1Change));

    GroupBox1 = new QGroupBox(QStringLiteral("Play area"), Splitter1);
    GroupBox1->setMinimumWidth(1);
    // The filter moves Label1 when the box is resized, so Label1 has to exist before the box gets
    // a size.
    GroupBox1->installEventFilter(this);
    Label1 = new TPlayLabel(GroupBox1);
    Label1->setFont(designFont(FontKind::Fixed));
    Label1->setContextMenuPolicy(Qt::CustomContextMenu);

    // A wider window gives its extra width to the editor; the play area keeps its own. At the
    // start the editor gets 688 - 216 - 3 = 469 pixels.
    Splitter1->setStretchFactor(0, 1);
    Splitter1->setStretchFactor(1, 0);
    Splitter1->setSizes({kClientWidth - kPlayAreaWidth - kSplitterWidth, kPlayAreaWidth});

    column->addWidget(createStatusBar(client));

    Memo1->setFocus();
}

void TForm1::createMenus() {
    File1 = menuBar()->addMenu(QStringLiteral("File"));
    New1 = File1->addAction(QStringLiteral("New"), this, handler(this, &TForm1::New1Click));
    Load1 = File1->addAction(QStringLiteral("Load"), this, handler(this, &TForm1::Load1Click));
    Save1 = File1->addAction(QStringLiteral("Save"), this, handler(this, &TForm1::Save1Click));
    N1 = File1->addSeparator();
    Exit1 = File1->addAction(QStringLiteral("Exit"), this, handler(this, &TForm1::Exit1Click));

    Playback1 = menuBar()->addMenu(QStringLiteral("Playback"));
    Play1 = Playback1->addAction(QStringLiteral("Play"), QKeySequence(Qt::Key_F5), this,
                                 handler(this, &TForm1::Play1Click));
    Stop1 = Playback1->addAction(QStringLiteral("Stop"), QKeySequence(Qt::Key_F8), this,
                                 handler(this, &TForm1::Stop1Click));

    Help1 = menuBar()->addMenu(QStringLiteral("Help"));
    About1 = Help1->addAction(QStringLiteral("About"), this, handler(this, &TForm1::About1Click));

    PopupMenu1 = new QMenu(this);
    Font1 =
        PopupMenu1->addAction(QStringLiteral("Font..."), this, handler(this, &TForm1::Font1Click));
    // The signal gives the position in the label's coordinates, while popup() takes screen
    // coordinates.
    connect(Label1, &QWidget::customContextMenuRequested, PopupMenu1,
            [this](const QPoint& at) { PopupMenu1->popup(Label1->mapToGlobal(at)); });

    // The client area below the menu bar has the designed size; the window
    // opens in the middle of the screen.
    resize(kClientWidth, menuBar()->sizeHint().height() + kClientHeight);
    centreOnScreen(*this);
}

QWidget* TForm1::createStatusBar(QWidget* parent) {
    StatusBar1 = new TStatusBar(kStatusPanelCount, parent);
    StatusBar1->setFixedHeight(kStatusBarHeight);

    Timer1 = new QTimer(this);
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, handler(this, &TForm1::Timer1Timer));
    Timer1->start();
    return StatusBar1;
}

void TForm1::FormCreate() {
    TApplication::setTitle(QStringLiteral("Quibbet"));
    setWindowTitle(QStringLiteral("Quibbet"));

    for (const int panel : {kTimePanel, kDatePanel, kLinesPanel}) {
        StatusBar1->setPanelWidth(panel, kFixedPanelWidth);
    }
    // The timer's first tick is a second away; calling its handler here fills the panels before
    // the window shows.
    Timer1Timer();

    Saved = false;
    Playing = false;

    // A named pipe or a device may take its time, or never be written: the
    // window shows first and reads it as it comes.
    commandLineStream_ = openCommandLineFile(*documentView_, arguments_.value(1));
    if (commandLineStream_) {
        commandLineNotifier_ =
            new QSocketNotifier(commandLineStream_->descriptor(), QSocketNotifier::Read, this);
        connect(commandLineNotifier_, &QSocketNotifier::activated, this,
                handler(this, &TForm1::readCommandLineStream));
    }
}

// Runs whenever the descriptor has something to read, and leaves the editor alone until the input
// has ended. If the user has changed the text in the meantime, what was read is dropped rather
// than put over their work.
void TForm1::readCommandLineStream() {
    bool ended = false;
    QByteArray text;
    try {
        ended = commandLineStream_->readAvailable();
        if (ended) text = commandLineStream_->takeText();
    } catch (const Error&) {
        // Without this the notifier would stay active on a stream that has failed. The error then
        // goes on to the caller.
        finishCommandLineStream();
        throw;
    }
    if (!ended) return;
    finishCommandLineStream();
    if (!changedSinceStart_) putIntoEditor(*documentView_, std::move(text));
}

// The order matters: the notifier stops watching before the stream goes and closes the descriptor.
// It is deleted later because this runs inside its own activated signal, and the pointer is
// cleared so that the destructor does not delete it again.
void TForm1::finishCommandLineStream() {
    commandLineNotifier_->setEnabled(false);
    commandLineNotifier_->deleteLater();
    commandLineNotifier_ = nullptr;
    commandLineStream_.reset();
}

void TForm1::New1Click() { newDocument(*documentView_, Saved); }

void TForm1::Load1Click() { loadDocument(*documentView_, Saved); }

void TForm1::Save1Click() { saveDocument(*documentView_, Saved); }

void TForm1::Memo1Change() {
    changedSinceStart_ = true;
    showLineCount();
    Saved = false;
}

// Goes through closeEvent, so leaving by the menu asks the same question as closing the window.
void TForm1::Exit1Click() { close(); }

// The same flag goes to stop() from Stop1Click and FormClose, which is how they reach a running
// playback.
void TForm1::Play1Click() { play(*this, Playing); }

bool TForm1::FormClose() {
    // A running playback ends even when the close is then refused.
    stop(Playing);
    return confirmClose(*documentView_, Saved);
}

void TForm1::Timer1Timer() {
    const QLocale locale;
    const QString time = QStringLiteral("Time: ") + longTimeText(timeFormat_, QTime::currentTime());
    StatusBar1->setPanelText(kTimePanel, time);
    StatusBar1->setPanelWidth(kTimePanel, kPixelsPerStatusCharacter * int(time.size()));

    const QString date =
        QStringLiteral("Date: ") + locale.toString(QDate::currentDate(), QLocale::ShortFormat);
    StatusBar1->setPanelText(kDatePanel, date);
    StatusBar1->setPanelWidth(kDatePanel, kPixelsPerStatusCharacter * int(date.size()));

    // Moving the splitter can rewrap the rows without changing the text, so the count is also
    // renewed on every tick.
    showLineCount();
}

void TForm1::Stop1Click() { stop(Playing); }

void TForm1::Font1Click() {
    // The dialog knows faces, not fallback lists: offer it the face in use.
    QFont current = Label1->font();
    const QFontInfo inUse(current);
    current.setFamilies({inUse.family()});
    current.setStyleName(inUse.styleName());
    TFontDialog dialog(current, Label1->palette().color(QPalette::WindowText), this);
    // Cancelling leaves both the font and the colour as they were.
    if (dialog.exec() != QDialog::Accepted) return;
    QFont chosen = dialog.selectedFont();
    setFontFamilies(chosen, {chosen.family()});
    Label1->setFont(chosen);
    QPalette palette = Label1->palette();
    palette.setColor(QPalette::WindowText, dialog.color());
    Label1->setPalette(palette);
}

void TForm1::About1Click() {
    if (AboutBox != nullptr) AboutBox->exec();
}

int TForm1::editorLineCount() { return editorLines_->count(); }

void TForm1::showLineCount() {
    StatusBar1->setPanelText(kLinesPanel, QStringLiteral("Lines: %1").arg(editorLineCount()));
}

void TForm1::closeEvent(QCloseEvent* event) {
    // Stays false until FormClose has answered, so a run that ends without an answer refuses the
    // close.
    bool close = false;
    TApplication::run([&] { close = FormClose(); });
    event->setAccepted(close);
}

// Returning true keeps a key from the editor. A resize falls through to the end, so the group box
// still handles it itself. A box of 216 by 407 gives the label 212 by 390.
bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == GroupBox1 && event->type() == QEvent::Resize) {
        // The play area fills the group box inside its border and caption.
        Label1->setGeometry(
            GroupBox1->rect().adjusted(kGroupBorder, kGroupCaption, -kGroupBorder, -kGroupBorder));
    }
    if (watched == Memo1 && event->type() == QEvent::KeyPress) {
        // Tab moves the focus on; when the editor is the only control that
        // takes the focus, it stays there, and no tab character goes in.
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        // With Ctrl or Alt held, the key takes its normal way.
        if (tab && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            // Forward is Tab without Shift; Backtab, which Qt reports for Shift+Tab, goes back.
            focusNextPrevChild(key->key() == Qt::Key_Tab &&
                               !(key->modifiers() & Qt::ShiftModifier));
            return true;
        }
        if (key->matches(QKeySequence::InsertLineSeparator)) {
            // Shift+Enter breaks the line as Enter does; the editor would put
            // a separator inside the line, which is no CR LF to the player.
            QKeyEvent enter(QEvent::KeyPress, key->key(), key->modifiers() & ~Qt::ShiftModifier,
                            key->text(), key->isAutoRepeat(), key->count());
            // The new event passes through this filter too. Without Shift it no longer matches the
            // line separator key, so it reaches the editor instead of coming round again.
            QCoreApplication::sendEvent(Memo1, &enter);
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // The editor gets its width only now: a file read during creation was
    // counted at another one.
    showLineCount();
}

void TForm1::changeEvent(QEvent* event) {
    // The format is kept between ticks and so must be renewed here; the panel shows it from the
    // next tick on. The date needs nothing, as Timer1Timer asks for the locale afresh.
    if (event->type() == QEvent::LocaleChange) timeFormat_ = longTimeFormat(QLocale());
    QMainWindow::changeEvent(event);
}

std::string TForm1::editorText() { return Memo1->encodedText(); }

void TForm1::showFrame(std::string_view frame) {
    // Frames are in the animation's text encoding, unlike the playback state below, which is
    // UTF-8.
    Label1->setText(decodeAnimationText(QByteArrayView(frame.data(), qsizetype(frame.size()))));
}

void TForm1::writePlaybackState(std::string_view state) {
    StatusBar1->setPanelText(kStatePanel, fromUtf8(state));
}

// This and the two methods below give playback its event handling and clock through the window;
// now() and waitUntil() must share one clock, since deadlines are compared with it.
void TForm1::processPendingEvents() { TApplication::processPendingEvents(); }

PlaybackTime TForm1::now() { return TApplication::now(); }

void TForm1::waitUntil(PlaybackTime deadline) { TApplication::waitUntil(deadline); }

}  // namespace quibbet

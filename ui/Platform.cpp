#include "Platform.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QWidget>
#include <cstdlib>

#include "TextCodec.h"

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

namespace quibbet {
namespace {

QString& applicationTitle() {
    static QString title;
    return title;
}

QStringList& receivedCommandLine() {
    static QStringList arguments;
    return arguments;
}

// Keeps the command line and gives Qt the program's name alone: every
// argument is the program's own, and Qt would take the options it knows
// (-reverse, -style ...) out of argv and act on them.
int& keepCommandLine(int argc, char** argv) {
    QStringList& arguments = receivedCommandLine();
    arguments.clear();
    for (int i = 0; i < argc; ++i) arguments.append(decodeFileName(argv[i]));
    static int nameOnly;
    nameOnly = argc > 0 ? 1 : 0;
    return nameOnly;
}

// Waits until the X server has handled every request sent so far, so that an
// image put on screen by the last paint is visible before the thread sleeps.
void syncWithDisplay() {
#if QT_CONFIG(xcb)
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr) return;
    xcb_connection_t* connection = x11->connection();
    if (connection == nullptr) return;
    free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
#endif
}

}  // namespace

TApplication::TApplication(int& argc, char** argv)
    : QApplication(keepCommandLine(argc, argv), argv) {
    applicationTitle() = applicationName();
    // A frame's wait should end when the frame's time is up, not up to 50
    // microseconds later.
    tightenTimerSlack();
}

QStringList TApplication::commandLine() { return receivedCommandLine(); }

QString TApplication::title() { return applicationTitle(); }

void TApplication::setTitle(const QString& title) { applicationTitle() = title; }

void TApplication::showError(const QString& message) {
    QMessageBox box(QMessageBox::Critical, title(), errorBoxText(message), QMessageBox::Ok,
                    activeWindow());
    box.exec();
}

void TApplication::processPendingEvents() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // The handlers just run (a clock tick among them) ask for repaints that
    // are queued behind them: paint now, before the thread sleeps.
    QCoreApplication::sendPostedEvents();
    syncWithDisplay();
}

PlaybackTime TApplication::now() { return PlaybackClock::now(); }

void TApplication::waitUntil(PlaybackTime deadline) { sleepUntil(deadline); }

bool TApplication::notify(QObject* receiver, QEvent* event) {
    bool handled = false;
    run([&] { handled = QApplication::notify(receiver, event); });
    return handled;
}

void centreOnScreen(QWidget& window, const QScreen* screen) {
    if (screen == nullptr) screen = window.screen();
    if (screen == nullptr) return;
    window.move(screen->availableGeometry().center() - window.rect().center());
}

QString errorBoxText(const QString& message) {
    if (!message.isEmpty() && message.back().unicode() <= u'.') return message;
    return message + u'.';
}

}  // namespace quibbet

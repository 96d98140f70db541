#pragma once

#include <QApplication>
#include <QString>
#include <QStringList>
#include <exception>
#include <utility>

#include "Clock.h"
#include "Error.h"

class QScreen;
class QWidget;

namespace quibbet {

// The application object: its title, the top-level error handler every event
// handler runs under, and the event processing and waiting the player needs.
class TApplication : public QApplication {
    Q_OBJECT

public:
    TApplication(int& argc, char** argv);

    // The command line as the program received it, its name first. Qt sees
    // the name alone, so its own options (-reverse, -style ...) are taken for
    // arguments like any other. A byte that is not UTF-8 is kept as
    // decodeFileName() keeps it, so a file name opens by its bytes.
    static QStringList commandLine();

    // The title of the error box and the task bar: the program's file name
    // until the main window sets its own.
    static QString title();
    static void setTitle(const QString& title);

    // Runs a handler; an error escaping it is shown in the error box and the
    // program carries on with the next event. Handlers run nested inside a
    // playback get their own error box and the playback goes on.
    template <class Handler>
    static void run(Handler&& handler) noexcept {
        try {
            std::forward<Handler>(handler)();
        } catch (const Error& e) {
            showError(QString::fromStdString(e.message()));
        } catch (const std::exception& e) {
            showError(QString::fromUtf8(e.what()));
        } catch (...) {
            showError(QStringLiteral("Unexpected error"));
        }
    }

    // The error box: stop icon, one OK button, the application's title.
    static void showError(const QString& message);

    // Handles every queued event, painting included, and returns once the
    // frames it painted are on the screen.
    static void processPendingEvents();

    // The monotonic clock the playback's timeline runs on.
    static PlaybackTime now();
    // Blocks the thread until now() reaches the deadline; a deadline passed
    // returns at once.
    static void waitUntil(PlaybackTime deadline);

    // Handlers are bound through run(); this only keeps an error that slipped
    // past them from taking the program down.
    bool notify(QObject* receiver, QEvent* event) override;
};

// The error box's text: the message, and a closing "." unless the message
// already ends in a character whose code is at or below that of ".".
QString errorBoxText(const QString& message);

// Moves a window so that its middle is the middle of the screen's work area:
// the given screen, or else the window's own.
void centreOnScreen(QWidget& window, const QScreen* screen = nullptr);

// A slot that runs an object's handler under TApplication::run().
template <class T>
auto handler(T* object, void (T::*method)()) {
    return [object, method] { TApplication::run([object, method] { (object->*method)(); }); };
}

}  // namespace quibbet

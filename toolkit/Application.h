#pragma once
// The application object: its title, the main window, and the exception
// display that shows an error raised while an event was handled and lets
// the event loop go on.
#include <functional>
#include <string>

#include <QApplication>
#include <QString>

namespace tk {

class TForm;

class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv);

    // Shows the main form and runs the event loop until it ends; returns at
    // once after Terminate.
    int Run(TForm* mainForm);

    // Ends the program as quitting from the tray does: the boxes open close
    // unanswered and the event loop ends. Also before Run, where a quit
    // alone would be lost: the box open then closes and Run never loops.
    void Terminate();

    bool notify(QObject* receiver, QEvent* event) override;

private:
    bool running_ = false;
    bool terminated_ = false;
};

// Call before the application object. The board draws with Qt's raster
// engine, so on Wayland it hands the compositor shared-memory buffers; yet
// Qt loads EGL and Mesa (with LLVM, some 50 MB) for its first window that
// asks for decorations. Unless the environment names a client buffer
// integration (QT_WAYLAND_CLIENT_BUFFER_INTEGRATION), none is used, and
// Qt's two warnings about the one it then does not find are not passed on.
// Without one, Qt draws no title bars of its own: a compositor that draws
// them still does. Returns whether it chose for the environment.
bool UseSharedMemoryOnWayland();

// The caption of every message the exception display shows.
QString ApplicationTitle();
void SetApplicationTitle(const QString& title);

// Shows the exception being handled (call from a catch block): its message
// with a full stop added by the display's rule, the application's title as
// caption, a stop icon and an OK button.
void HandleCurrentException();

// Runs an event handler; an error it raises ends it and is shown.
template <class F>
void Guard(F&& handler)
{
    try {
        handler();
    } catch (...) {
        HandleCurrentException();
    }
}

} // namespace tk

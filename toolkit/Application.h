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

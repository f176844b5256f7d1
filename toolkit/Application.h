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

    // Shows the main form and runs the event loop until it ends.
    int Run(TForm* mainForm);

    bool notify(QObject* receiver, QEvent* event) override;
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

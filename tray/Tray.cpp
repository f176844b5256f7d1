// The board in the notification area: hiding it there, bringing it back,
// and the icon's animation while it is away. The link thread and the
// board's timers run on whatever the board's state.
#include <QCoreApplication>

#include "app/Main.h"
#include "toolkit/TrayIcon.h"
#include "tray/TrayImages.h"

void TFormMain::cmdMinimizeClick(QObject* sender) { cmdTrayHide(sender); }

void TFormMain::cmdTrayHide(QObject*) { TrayIcon1->Minimize(); }

void TFormMain::cmdTrayRestore(QObject*) { TrayIcon1->Restore(); }

void TFormMain::cmdTrayQuit(QObject*)
{
    // Straight out of the event loop: a hidden board is not shown again.
    QCoreApplication::quit();
}

void TFormMain::TrayIcon1Minimize(QObject*) { TimerIcon->SetEnabled(true); }

void TFormMain::TrayIcon1Restore(QObject*)
{
    TimerIcon->SetEnabled(false);
    TrayIcon1->SetIconIndex(RestingImage);
}

void TFormMain::TimerIconTimer(QObject*) { TrayIcon1->SetIconIndex((TrayIcon1->IconIndex() + 1) & 3); }

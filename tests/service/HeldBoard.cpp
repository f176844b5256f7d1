// The board as main starts it, with one seam for the watchdog's test and
// nothing else: while the file HOLD_FILE names exists, a handler holds the
// user-interface thread, as a hung handler would hold the event loop. It
// says HELD=1 on the notify socket before it holds and HELD=0 after, so a
// listener knows which pings came while it held. Never installed.
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

#include <QTimer>

#include "app/Main.h"
#include "app/StartUp.h"
#include "service/Service.h"

int main(int argc, char** argv)
{
    service::PrepareService();
    tk::TApplication application(argc, argv);
    const char* named = std::getenv("HOLD_FILE");
    const std::string hold = named ? named : "";
    QTimer holder;
    holder.setInterval(100);
    QObject::connect(&holder, &QTimer::timeout, [&hold] {
        if (hold.empty() || ::access(hold.c_str(), F_OK) != 0 || !service::Supervisor) return;
        service::Supervisor->Send("HELD=1");
        while (::access(hold.c_str(), F_OK) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        service::Supervisor->Send("HELD=0");
    });
    holder.start();
    return RunBoard(application, [] { return new TFormMain; });
}

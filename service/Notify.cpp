#include "service/Notify.h"

#include <cstdint>
#include <cstdlib>

#include <QByteArray>
#include <QtGlobal>
#include <systemd/sd-daemon.h>

namespace service {

TNotifyTarget TakeNotifyTarget()
{
    TNotifyTarget target;
    if (const char* socket = std::getenv("NOTIFY_SOCKET")) target.socket = socket;
    std::uint64_t usec = 0;
    // Unsets WATCHDOG_USEC and WATCHDOG_PID too; a watchdog that
    // WATCHDOG_PID gives to another process is not the board's.
    if (sd_watchdog_enabled(1, &usec) > 0 && target.Present()) target.watchdog = std::chrono::microseconds(usec);
    ::unsetenv("NOTIFY_SOCKET");
    return target;
}

bool SendNotify(const TNotifyTarget& target, const std::string& message)
{
    if (!target.Present()) return false;
    // sd_notify finds its socket only in the environment, so it stands there
    // for this one send. The user-interface thread sends, and nothing starts
    // a child meanwhile; Qt's own reads of the environment wait on the lock
    // that qputenv and qunsetenv take.
    qputenv("NOTIFY_SOCKET", QByteArray::fromStdString(target.socket));
    const int sent = sd_notify(0, message.c_str());
    qunsetenv("NOTIFY_SOCKET");
    return sent > 0;
}

} // namespace service

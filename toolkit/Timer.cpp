/*
 * A timer that runs OnTimer through Guard at each timeout.
 */
#include "toolkit/Timer.h"

#include "toolkit/Application.h"

namespace tk {

TTimer::TTimer(QObject* owner, const QString& name, int intervalMs, bool enabled) : QTimer(owner)
{
    setObjectName(name);
    setInterval(intervalMs);
    connect(this, &QTimer::timeout, this, [this] {
        if (OnTimer) Guard([this] { OnTimer(this); });
    });
    if (enabled) start();
}

void TTimer::SetEnabled(bool v)
{
    // Calling start() on a running timer would begin its interval again.
    if (v == isActive()) return;
    if (v) start();
    else stop();
}

} // namespace tk

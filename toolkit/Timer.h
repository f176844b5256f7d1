#pragma once
// A periodic timer with an interval in milliseconds and an OnTimer handler.
#include <QTimer>

#include "toolkit/Controls.h"

namespace tk {

class TTimer : public QTimer {
    Q_OBJECT
public:
    TTimer(QObject* owner, const QString& name, int intervalMs, bool enabled);

    QString Name() const { return objectName(); }
    int Interval() const { return interval(); }
    void SetInterval(int ms) { setInterval(ms); }
    bool Enabled() const { return isActive(); }
    void SetEnabled(bool v);

    TNotifyEvent OnTimer;
};

} // namespace tk

#pragma once
// The board as a supervised service. Under systemd (Type=notify) it says
// READY=1 once its first frame is out, pings WATCHDOG=1 from the
// user-interface thread's event loop, keeps a STATUS= line current and says
// STOPPING=1 at a clean end; everywhere, SIGTERM and SIGINT end it as
// "Ukončit aplikaci" does. Outside systemd nothing of the protocol is made:
// no timer, no socket, no work in the refresh tick beyond a branch.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <QObject>
#include <QTimer>

#include "service/Notify.h"
#include "service/Status.h"

class QSocketNotifier;

namespace service {

// First thing in main, before the application object: takes systemd's
// variables out of the environment before Qt can start a child, and
// catches the end signals.
void PrepareService();
// What PrepareService took (tests set the environment and call it again).
const TNotifyTarget& TakenTarget();

// The messages to systemd, on the user-interface thread.
class TSupervisor : public QObject {
public:
    explicit TSupervisor(TNotifyTarget target);

    // Once the first frame is out.
    void Ready();
    // Each refresh tick: the count read this tick (none while the link is
    // down; the last one read stands), whether the device answers, and what
    // keeps the port from serving (empty while nothing does).
    void Report(std::optional<std::int32_t> countRead, bool answering, std::string_view portTrouble,
                TStatusPace::Clock::time_point now);
    // At a clean end, before the board takes its leave.
    void Stopping();
    // One message as it is.
    bool Send(const std::string& message);

    std::chrono::milliseconds WatchdogInterval() const;

private:
    TNotifyTarget target_;
    QTimer watchdog_;
    TStatusPace status_;
    std::optional<std::int32_t> count_;
    bool ready_ = false;
};

// The board's supervisor while it runs under systemd; null otherwise.
extern TSupervisor* Supervisor;

// The service's part in one run of the board: made before the board is
// built, gone after it is.
class TSupervision {
public:
    // `end` runs on the user-interface thread's event loop when SIGTERM or
    // SIGINT came; so a handler that runs (a layout save) ends first.
    explicit TSupervision(std::function<void()> end);
    ~TSupervision();
    TSupervision(const TSupervision&) = delete;
    TSupervision& operator=(const TSupervision&) = delete;

    void Ready();
    void Stopping();

private:
    std::function<void()> end_;
    std::unique_ptr<QSocketNotifier> ends_;
    std::unique_ptr<TSupervisor> supervisor_;
};

} // namespace service

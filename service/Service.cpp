#include "service/Service.h"

#include <algorithm>
#include <unistd.h>

#include <QSocketNotifier>

#include "service/EndSignals.h"

namespace service {

TSupervisor* Supervisor = nullptr;

namespace {
TNotifyTarget g_target;
} // namespace

void PrepareService()
{
    g_target = TakeNotifyTarget();
    CatchEndSignals();
}

const TNotifyTarget& TakenTarget() { return g_target; }

TSupervisor::TSupervisor(TNotifyTarget target) : target_(std::move(target))
{
    if (target_.watchdog.count() <= 0) return;
    // From this thread's event loop: a loop that hangs stops the pings, and
    // systemd ends the board and starts a new one.
    watchdog_.setInterval(WatchdogInterval());
    QObject::connect(&watchdog_, &QTimer::timeout, this, [this] { Send("WATCHDOG=1"); });
    watchdog_.start();
}

std::chrono::milliseconds TSupervisor::WatchdogInterval() const
{
    using namespace std::chrono;
    return std::max(milliseconds(1), duration_cast<milliseconds>(target_.watchdog / 3));
}

void TSupervisor::Ready()
{
    if (ready_) return;
    ready_ = true;
    Send("READY=1");
}

void TSupervisor::Report(std::optional<std::int32_t> countRead, bool answering, std::string_view portTrouble,
                         TStatusPace::Clock::time_point now)
{
    if (countRead) count_ = countRead;
    if (std::optional<std::string> line = status_.Offer(StatusLine(count_, answering, portTrouble), now))
        Send("STATUS=" + *line);
}

void TSupervisor::Stopping()
{
    watchdog_.stop();
    // A notify service that ends before it was ready counts as failed and
    // would be started again, although the operator (or an error while the
    // board was built) ended it.
    Ready();
    Send("STOPPING=1\nSTATUS=ending");
}

bool TSupervisor::Send(const std::string& message) { return SendNotify(target_, message); }

TSupervision::TSupervision(std::function<void()> end) : end_(std::move(end))
{
    if (EndSignalsFd() >= 0) {
        ends_ = std::make_unique<QSocketNotifier>(EndSignalsFd(), QSocketNotifier::Read);
        QObject::connect(ends_.get(), &QSocketNotifier::activated, [this] {
            unsigned char bytes[64];
            while (::read(EndSignalsFd(), bytes, sizeof bytes) > 0) {
            }
            end_();
        });
    }
    if (g_target.Present()) {
        supervisor_ = std::make_unique<TSupervisor>(g_target);
        Supervisor = supervisor_.get();
    }
}

TSupervision::~TSupervision() { Supervisor = nullptr; }

void TSupervision::Ready()
{
    if (supervisor_) supervisor_->Ready();
}

void TSupervision::Stopping()
{
    if (supervisor_) supervisor_->Stopping();
}

} // namespace service

#include <chrono>
#include <ctime>
#include <functional>
#include <optional>

#include "app/Format.h"
#include "app/Main.h"
#include "app/Outputs.h"
#include "link/Modbus.h"
#include "service/Service.h"
#include "settings/Program.h"
#include "toolkit/Convert.h"
#include "toolkit/Dialogs.h"

#include <QTimer>

namespace {
std::function<std::time_t()> g_clock;
}

void SetBoardClockForTesting(std::function<std::time_t()> now) { g_clock = std::move(now); }

std::chrono::system_clock::time_point BoardTime()
{
    return g_clock ? std::chrono::system_clock::from_time_t(g_clock()) : std::chrono::system_clock::now();
}

void TFormMain::TimerRunTimer(QObject*)
{
    // First, so what an order changed shows in this tick.
    if (Commands) TakeCommands();

    // One reading of LinkOk under the lock decides the whole tick, so the
    // tick never shows a count it did not copy here.
    const TReading reading = TakeReading(*Link);
    const bool linkOk = reading.linkOk;
    const std::int32_t count = reading.count;
    const TCountOrigin& origin = reading.origin;

    if (linkOk) {
        EditVyrobeno->SetText(FormatCount(count));
        // The plan field's text is the plan.
        std::int32_t plan = tk::StrToInt(EditPlan->Text().toStdString());
        auto remaining = static_cast<std::int32_t>(static_cast<std::uint32_t>(plan) - static_cast<std::uint32_t>(count));
        EditZbyva->SetText(FormatCount(remaining));
    }

    // A device that stopped answering leaves its last counts readable but
    // plainly not live.
    const bool answering = DeviceAnswering();
    EditVyrobeno->SetTextDimmed(!answering);
    EditZbyva->SetTextDimmed(!answering);
    if (answering != answeringShown_) {
        answeringShown_ = answering;
        std::string hint = TrayHintText();
        if (!answering) hint += " – čítač neodpovídá";
        TrayIcon1->SetHint(QString::fromStdString(hint));
    }

    const std::time_t now = g_clock ? g_clock() : std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    EditCas->SetText(FormatClock(local.tm_hour, local.tm_min));
    EditDatum->SetText(FormatDate(local.tm_mday, local.tm_mon + 1, local.tm_year + 1900));

    if (origin.refused != refusalShown_) {
        refusalShown_ = origin.refused;
        // Not from inside the tick: the box's own loop runs the ticks on.
        QTimer::singleShot(0, this, [this] {
            tk::MessageBox(this, QStringLiteral("Čítač korekci odmítl"), QStringLiteral("Korekce stavu"), tk::mbIconNone);
        });
    }

    if (Outputs) FeedOutputs(linkOk ? std::optional<std::int32_t>(count) : std::nullopt, answering, origin);
    if (service::Supervisor)
        service::Supervisor->Report(linkOk ? std::optional<std::int32_t>(count) : std::nullopt, answering,
                                    Link->PortTrouble(), std::chrono::steady_clock::now());
    // Last: it may write the settings file, whose failure ends the tick.
    if (Outputs && Outputs->pace) ShowPace(BoardTime());
}

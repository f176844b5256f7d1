// The pace of the line on the board: the shift calendar read at start-up,
// its elements, the figures the refresh tick shows, the takt entry, and
// what the tracker hands out (the kept keys, a shift's account).
#include <utility>

#include "app/Format.h"
#include "app/Main.h"
#include "app/Outputs.h"
#include "editor/EditRules.h"
#include "pace/Pace.h"
#include "publish/Settings.h"
#include "settings/IniFile.h"
#include "toolkit/Convert.h"
#include "toolkit/Dialogs.h"

namespace {

// The takt as the Czech board writes numbers: a decimal comma.
QString TaktEntryText(std::optional<std::int64_t> ms)
{
    return ms ? QString::fromStdString(pace::TaktText(*ms)) : QString();
}

publish::TPaceShown PaceShownOf(const pace::TFigures& f)
{
    publish::TPaceShown p;
    p.shift = f.shift;
    p.made = f.made;
    p.target = f.target;
    p.difference = f.difference;
    p.rate = f.rate;
    p.planDoneAt = f.planDoneAt;
    p.behind = f.behind;
    return p;
}

publish::TShiftSummary SummaryOf(const pace::TSummary& s)
{
    return {s.start, s.end, s.made, s.target, s.difference, s.silentMinutes};
}

} // namespace

void TFormMain::StartPace()
{
    std::optional<pace::TShiftSettings> read = pace::ReadShiftSettings(*Settings, publish::ReportToStandardError);
    if (!read) return;
    ShiftSettings = std::make_unique<pace::TShiftSettings>(std::move(*read));
    BuildPaceElements();
}

std::unique_ptr<pace::TPace> TFormMain::MakePace(const std::optional<publish::TRecorded>& recorded)
{
    pace::THooks hooks;
    // Both wait for the end of the tick: the settings file is not written,
    // nor a line sent, from inside the feed's round of its sinks.
    hooks.keep = [this](const pace::TKept& kept) { Outputs->kept = kept; };
    hooks.ended = [this](const pace::TSummary& summary) { Outputs->ended.push_back(SummaryOf(summary)); };
    hooks.say = publish::ReportToStandardError;
    return std::make_unique<pace::TPace>(*ShiftSettings, recorded, std::move(hooks));
}

void TFormMain::ShowPace(publish::TTime now)
{
    const pace::TFigures& f = Outputs->pace->Figures();
    EditSmena->SetText(FormatFigure(f.made));
    EditCil->SetText(FormatFigure(f.target));
    EditRozdil->SetText(FormatFigure(f.difference));
    EditTempo->SetText(FormatFigure(f.rate));
    // Without a takt there is no plan to be done by: the field stays empty.
    EditKonec->SetText(Outputs->pace->Takt() ? QString::fromStdString(pace::PlanDoneText(f.planDoneAt, now))
                                             : QString());
    SetLampState(SignalNapred, f.lampAhead);
    SetLampState(SignalPozadu, f.lampBehind);

    const publish::TShown& shown = Outputs->feed.Shown();
    tk::TControl* fill = FillOf(BarPlan);
    const std::int32_t percent = BarPercent(shown.made, shown.plan);
    if (fill && fill->Tag() != percent) {
        fill->SetTag(percent);
        LayoutBarFill(BarPlan);
    }

    Outputs->feed.PaceShown(PaceShownOf(f), now);
    for (const publish::TShiftSummary& s : std::exchange(Outputs->ended, {})) Outputs->feed.ShiftEnded(s, now);
    if (const std::optional<pace::TKept> kept = std::exchange(Outputs->kept, std::nullopt)) {
        TIniFile::TBatch batch(*Settings);
        Settings->WriteString(pace::kSection, "Zacatek", publish::LocalIso(kept->start));
        Settings->WriteInteger(pace::kSection, "Zaklad", kept->base);
        batch.Commit();
    }
}

void TFormMain::EditCilDblClick(QObject*)
{
    if (!Outputs || !Outputs->pace) return;
    QString text = TaktEntryText(Outputs->pace->Takt());
    if (!tk::InputQuery(this, QStringLiteral("Tempo"), QStringLiteral("Takt (sekund na kus):"), text)) return;
    const std::optional<std::int64_t> ms = pace::ParseTakt(text.toStdString());
    if (!ms) {
        tk::MessageBox(this, QStringLiteral("Neplatná hodnota"), QStringLiteral("Tempo"), tk::mbIconNone);
        return;
    }
    // The file first: a takt that could not be kept is not used either.
    Settings->WriteString(pace::kSection, "Takt", pace::TaktText(*ms));
    Outputs->pace->SetTakt(ms);
}

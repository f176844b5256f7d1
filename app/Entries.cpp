/*
 * Each double-click handler offers the field's current text in an input box, and a cancelled box
 * changes nothing. An accepted plan or product goes to the settings file, then the field, then the
 * feed when outputs exist. A count correction goes to the link instead and leaves its field alone.
 */
#include "app/Format.h"
#include "app/Main.h"
#include "app/Outputs.h"
#include "link/Modbus.h"
#include "settings/Program.h"
#include "toolkit/Convert.h"
#include "toolkit/Dialogs.h"

namespace {

QString Trimmed(const QString& text) { return QString::fromStdString(tk::Trim(text.toStdString())); }

} // namespace

void TFormMain::EditVyrobenoDblClick(QObject*)
{
    // A count kept in input registers cannot be written: no box for a
    // number that would go nowhere.
    if (!Link->AcceptsCorrections()) {
        tk::MessageBox(this, QStringLiteral("Čítač nepřijímá korekce"), QStringLiteral("Korekce stavu"), tk::mbIconNone);
        return;
    }
    QString text = Trimmed(EditVyrobeno->Text());
    if (!tk::InputQuery(this, QStringLiteral("Korekce stavu"), QStringLiteral("Počet kusů:"), text)) return;
    std::int32_t count = tk::StrToInt(tk::Trim(text.toStdString()));
    // The fields follow once the device reports the new count.
    const std::uint32_t number = Link->RequestCountWrite(count);
    // The number the link gave this request goes with the count, so the feed can tell two
    // corrections to the same value apart.
    if (Outputs) Outputs->feed.CorrectionRequested(count, number, publish::TSource::Operator);
}

void TFormMain::EditPlanDblClick(QObject*)
{
    QString text = Trimmed(EditPlan->Text());
    if (!tk::InputQuery(this, QStringLiteral("Nastavení plánu"), QStringLiteral("Počet kusů:"), text)) return;
    std::int32_t plan = tk::StrToInt(tk::Trim(text.toStdString()));
    // Written before it is shown: if the write throws, the field and the feed keep the old plan.
    WritePlan(*Settings, plan);
    EditPlan->SetText(FormatCount(plan));
    if (Outputs) Outputs->feed.PlanChanged(plan, BoardTime(), publish::TSource::Operator);
}

void TFormMain::EditVyrobekDblClick(QObject*)
{
    // Unlike the counts, this text is not trimmed here, before or after the box.
    QString text = EditVyrobek->Text();
    if (!tk::InputQuery(this, QStringLiteral("Označení výrobku"), QStringLiteral("Text:"), text)) return;
    WriteProductText(*Settings, text.toStdString());
    EditVyrobek->SetText(text);
    if (Outputs) Outputs->feed.ProductChanged(text.toStdString(), BoardTime(), publish::TSource::Operator);
}

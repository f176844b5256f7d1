#include "app/Commands.h"

#include <exception>
#include <functional>
#include <filesystem>
#include <fstream>
#include <utility>

#include "app/Format.h"
#include "app/Main.h"
#include "app/Outputs.h"
#include "link/Modbus.h"
#include "pace/Pace.h"
#include "publish/Publisher.h"
#include "publish/Settings.h"
#include "settings/IniFile.h"
#include "settings/Program.h"
#include "settings/Cp1250.h"
#include "settings/TextForm.h"
#include "toolkit/Convert.h"

namespace {

std::optional<std::string> Refusal(const publish::TCommand& c, const TCommandBase& now)
{
    if (c.made && !now.takesCorrections)
        return "made: the counter takes no corrections (its count is read from input registers)";
    if (c.taktMs && !now.shift)
        return "takt: this board has no shift calendar (section Smena), so it has no use for a takt";
    if (c.product && now.holds && !now.holds(*c.product))
        return "product: the settings file (Windows-1250) has no byte for some of its characters";
    return std::nullopt;
}

class TPublisherInbox : public TCommandInbox {
public:
    explicit TPublisherInbox(publish::TPublisher& publisher) : publisher_(publisher) {}
    std::vector<publish::TCommand> Take() override { return publisher_.TakeCommands(); }
    void Applied(const std::optional<std::string>& id, const std::vector<publish::TMember>& members) override
    {
        publisher_.Reply(id, members);
    }
    void Refused(const std::optional<std::string>& id, const std::string& why) override { publisher_.Refuse(id, why); }

private:
    publish::TPublisher& publisher_;
};

} // namespace

std::unique_ptr<TCommandInbox> PublisherInbox(publish::TPublisher& publisher)
{
    return std::make_unique<TPublisherInbox>(publisher);
}

TCommandRound RoundOf(const std::vector<publish::TCommand>& commands, const TCommandBase& now)
{
    TCommandRound round;
    round.after = now;
    round.steps.reserve(commands.size());
    for (const publish::TCommand& c : commands) {
        TCommandRound::TStep step;
        step.refused = Refusal(c, now);
        if (!step.refused) {
            if (c.plan) {
                round.after.plan = *c.plan;
                round.plan = true;
            }
            if (c.product) {
                round.after.product = *c.product;
                round.product = true;
            }
            if (c.taktMs) {
                round.after.taktMs = c.taktMs;
                round.takt = true;
            }
            step.keeps = c.plan || c.product || c.taktMs;
        }
        round.steps.push_back(std::move(step));
    }
    return round;
}

namespace {

// The file's bytes; none when it cannot be read (it is then written anew,
// in Windows-1250).
std::string FileBytes(const std::string& path)
{
    std::error_code e;
    if (!std::filesystem::is_regular_file(path, e)) return {};
    std::ifstream in(path, std::ios::binary);
    std::string bytes;
    char block[4096];
    while (in.read(block, sizeof block) || in.gcount() > 0) bytes.append(block, static_cast<std::size_t>(in.gcount()));
    return bytes;
}

// The keys a round touches, with the values they get, in one batch. A write
// that fails puts back what this batch had written, so the file holds all
// the new values or none, and throws as the write did.
void KeepRound(TIniFile& ini, const TCommandRound& round)
{
    // Each key with its write and the write that puts back what it reads
    // now (a key that is missing gets the value its read gives).
    struct TKey {
        std::function<void()> write, restore;
    };
    std::vector<TKey> keys;
    if (round.plan) {
        const std::int32_t before = ReadPlan(ini);
        keys.push_back({[&] { WritePlan(ini, round.after.plan); }, [&ini, before] { WritePlan(ini, before); }});
    }
    if (round.product) {
        std::string before = ReadProductText(ini);
        keys.push_back({[&] { WriteProductText(ini, round.after.product); },
                        [&ini, before = std::move(before)] { WriteProductText(ini, before); }});
    }
    if (round.takt) {
        std::string before = ini.ReadString(pace::kSection, "Takt", "");
        keys.push_back({[&] { ini.WriteString(pace::kSection, "Takt", pace::TaktText(*round.after.taktMs)); },
                        [&ini, before = std::move(before)] { ini.WriteString(pace::kSection, "Takt", before); }});
    }

    TIniFile::TBatch batch(ini);
    std::size_t written = 0;
    try {
        for (; written < keys.size(); ++written) keys[written].write();
        batch.Commit();
    } catch (...) {
        // A write that throws leaves the file as it was; those before it
        // (all of them, when the flush failed) are put back.
        for (std::size_t i = 0; i < written; ++i) {
            try {
                keys[i].restore();
            } catch (...) {
                break;  // the file cannot be written at all now
            }
        }
        throw;
    }
}

} // namespace

void TFormMain::TakeCommands()
{
    std::vector<publish::TCommand> commands = Commands->Take();
    if (commands.empty()) return;

    TCommandBase now;
    now.plan = tk::StrToInt(tk::Trim(EditPlan->Text().toStdString()));
    now.product = EditVyrobek->Text().toStdString();
    now.shift = Outputs && Outputs->pace;
    now.taktMs = now.shift ? Outputs->pace->Takt() : std::nullopt;
    now.takesCorrections = Link->AcceptsCorrections();
    // A Windows-1250 file (as a new one is) would keep a letter it has no
    // byte for as "?".
    if (!ini::IsUtf8Body(ini::DetectForm(FileBytes(Settings->FileName()))))
        now.holds = [](const std::string& text) { return Cp1250ToUtf8(Utf8ToCp1250(text)) == text; };
    const TCommandRound round = RoundOf(commands, now);

    // The file first: what cannot be kept is neither shown nor used.
    std::optional<std::string> unkept;  // why, in the reply
    if (round.Keeps()) {
        try {
            KeepRound(*Settings, round);
        } catch (const std::exception& e) {
            unkept = "the settings file cannot be written, so nothing of the command was applied";
            publish::ReportToStandardError(std::string("MQTT: an order was not applied: ") + e.what());
        }
    }

    const publish::TTime time = BoardTime();
    for (std::size_t i = 0; i < commands.size(); ++i) {
        const publish::TCommand& c = commands[i];
        const TCommandRound::TStep& step = round.steps[i];
        if (step.refused) {
            Commands->Refused(c.id, *step.refused);
            continue;
        }
        if (step.keeps && unkept) {
            Commands->Refused(c.id, *unkept);
            continue;
        }
        // One record line for each value it changed, as the entries give.
        if (Outputs) {
            if (c.plan) Outputs->feed.PlanChanged(*c.plan, time, publish::TSource::Mqtt);
            if (c.product) Outputs->feed.ProductChanged(*c.product, time, publish::TSource::Mqtt);
        }
        if (c.made) {
            const std::uint32_t number = Link->RequestCountWrite(*c.made);
            if (Outputs) Outputs->feed.CorrectionRequested(*c.made, number, publish::TSource::Mqtt);
        }
        Commands->Applied(c.id, c.members);
    }
    if (unkept) return;
    if (round.plan) EditPlan->SetText(FormatCount(round.after.plan));
    if (round.product) EditVyrobek->SetText(QString::fromStdString(round.after.product));
    if (round.takt) Outputs->pace->SetTakt(round.after.taktMs);
}

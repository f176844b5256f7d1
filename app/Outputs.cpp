#include "app/Outputs.h"

#include <filesystem>

#include "app/Main.h"
#include "link/Modbus.h"
#include "publish/Settings.h"
#include "settings/IniFile.h"
#include "toolkit/Convert.h"

void TFormMain::StartOutputs()
{
    using namespace publish;
    // Relative names in the sections are taken from the settings file's folder.
    const std::string folder = std::filesystem::path(Settings->FileName()).parent_path().string();
    std::optional<TPublishSettings> mqtt = ReadPublishSettings(*Settings, HostName(), folder, ReportToStandardError);
    const std::optional<TRecordSettings> record = ReadRecordSettings(*Settings, folder);
    std::string password;
    if (mqtt && !mqtt->passwordFile.empty()) {
        std::optional<std::string> read = ReadPasswordFile(mqtt->passwordFile, ReportToStandardError);
        if (read) password = std::move(*read);
        else mqtt.reset();
    }
    if (!mqtt && !record && !ShiftSettings) return;

    Outputs = std::make_unique<TBoardOutputs>(tk::StrToInt(tk::Trim(EditPlan->Text().toStdString())),
                                              EditVyrobek->Text().toStdString());
    // Where the record left the count: what the device counted since is
    // production the first reading brings in.
    const std::optional<TRecorded> recorded = record ? ReadRecordEnd(record->folder, ReportToStandardError) : std::nullopt;
    if (recorded) Outputs->feed.Resume(*recorded);
    if (record) {
        Outputs->recordFiles =
            std::make_unique<TRecordThread>(std::make_unique<TRecordFiles>(record->folder, ReportToStandardError));
        Outputs->recorder = std::make_unique<TRecorder>(*Outputs->recordFiles);
        Outputs->feed.AddSink(Outputs->recorder.get());
    }
    if (mqtt) {
        mqtt->resumes = recorded.has_value();
        const bool commands = mqtt->commands;
        Outputs->publisher = std::make_unique<TPublisher>(std::move(*mqtt), std::move(password), ReportToStandardError);
        Outputs->feed.AddSink(Outputs->publisher.get());
        if (commands) {
            Outputs->commands = PublisherInbox(*Outputs->publisher);
            Commands = Outputs->commands.get();
        }
    }
    explicit_bzero(password.data(), password.size());
    // Last: it hears of a piece after the record and MQTT have.
    if (ShiftSettings) {
        Outputs->pace = MakePace(recorded);
        Outputs->feed.AddSink(Outputs->pace.get());
    }
}

void TFormMain::FeedOutputs(std::optional<std::int32_t> count, bool answering, const TCountOrigin& origin)
{
    publish::TSample s;
    s.count = count;
    s.answering = answering;
    s.time = BoardTime();
    s.device = origin.device;
    s.confirmed = origin.confirmed;
    s.countBeforeConfirmed = origin.countBeforeConfirmed;
    Outputs->feed.Sample(s);
}

TFormMain::~TFormMain()
{
    Commands = nullptr;
    if (!Outputs) return;
    Outputs->feed.End(BoardTime());
    // The record's last lines are on disk and the broker told "false"
    // before the board is gone.
    Outputs.reset();
}

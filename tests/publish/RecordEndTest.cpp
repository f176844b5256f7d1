// Where a start finds the record's count: the end of the newest day's file
// read back, and the record a kill leaves at any of its lines adding up to
// the device's rises once the board has started again.
#include "publish/Record.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/publish/RecordBoard.h"
#include "tests/publish/Zone.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

namespace publish {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string kHead = std::string("\xEF\xBB\xBF") + kRecordHeader + "\r\n";

// A day's file with these lines, each with its line end.
std::string DayOf(const std::vector<std::string>& lines)
{
    std::string text = kHead;
    for (const auto& l : lines) text += l + "\r\n";
    return text;
}

std::string Shown(const std::optional<TRecorded>& r)
{
    if (!r) return "none";
    return std::to_string(r->count) + " since " + LocalIso(r->since) + ", " + std::to_string(r->pieces) + " in no line";
}

TEST(RecordEnd, TheLastCountAndWhatNoLineHoldsOfIt)
{
    struct Row {
        const char* name;
        std::map<std::string, std::string> files;  // name in the folder: bytes; "/" ends a folder's name
        std::string found;
        std::string said = {};  // the end of the one line said, after the folder; empty: nothing said
    };
    const std::string hour10 = "2026-03-05T10:00:00+01:00;hodina;2026-03-05T09:00:00+01:00;42;500;1000;500;0;;;Šroub M8";
    const Row rows[] = {
        {"an hour's line", {{"2026-03-05.csv", DayOf({hour10})}}, "500 since 2026-03-05T10:00:00+01:00, 0 in no line"},
        {"a clean end",
         {{"2026-03-05.csv",
           DayOf({"2026-03-05T08:10:00+01:00;spuštění;;;400;1000;600;;;;Šroub M8",
                  "2026-03-05T09:00:00+01:00;hodina;2026-03-05T08:10:00+01:00;50;450;1000;550;0;;;Šroub M8",
                  "2026-03-05T09:30:00+01:00;konec;2026-03-05T09:00:00+01:00;20;470;1000;530;0;;;Šroub M8"})}},
         "470 since 2026-03-05T09:30:00+01:00, 0 in no line"},
        {"lines after the hour: what was counted since, across a correction, is in no line",
         {{"2026-03-05.csv",
           DayOf({hour10, "2026-03-05T10:20:00+01:00;korekce;;;3;1000;997;;550;0;Šroub M8",
                  "2026-03-05T10:30:00+01:00;plán;;;30;1200;970;;1000;1200;Šroub M8"})}},
         "30 since 2026-03-05T10:00:00+01:00, 80 in no line"},
        {"and across a reset of the device",
         {{"2026-03-05.csv",
           DayOf({hour10, "2026-03-05T10:20:00+01:00;reset;;;0;1000;1000;;520;0;Šroub M8",
                  "2026-03-05T10:25:00+01:00;bez odezvy;;;7;1000;993;;;;Šroub M8"})}},
         "7 since 2026-03-05T10:00:00+01:00, 27 in no line"},
        // Passed over, and cut off, so that the next line starts a line.
        {"a line cut short by a power cut",
         {{"2026-03-05.csv", DayOf({hour10}) + "2026-03-05T10:3"}}, "500 since 2026-03-05T10:00:00+01:00, 0 in no line",
         "/2026-03-05.csv ended in 15 byte(s) of a line not whole, now removed"},
        {"the zeros a power cut can leave",
         {{"2026-03-05.csv", DayOf({hour10}) + std::string(300, '\0')}},
         "500 since 2026-03-05T10:00:00+01:00, 0 in no line",
         "/2026-03-05.csv ended in 300 byte(s) of a line not whole, now removed"},
        {"lines without a count (the device never answered): the count before them stands",
         {{"2026-03-05.csv",
           DayOf({"2026-03-05T09:30:00+01:00;konec;2026-03-05T09:00:00+01:00;20;470;1000;530;0;;;Šroub M8",
                  "2026-03-05T10:00:00+01:00;spuštění;;;;1000;;;;;Šroub M8",
                  "2026-03-05T10:00:00+01:00;bez odezvy;;;;1000;;;;;Šroub M8",
                  "2026-03-05T11:00:00+01:00;hodina;2026-03-05T10:00:00+01:00;0;;1000;;60;;;Šroub M8"})}},
         "470 since 2026-03-05T09:30:00+01:00, 0 in no line"},
        {"the newest file is days old", {{"2026-02-27.csv", DayOf({hour10})}},
         "500 since 2026-03-05T10:00:00+01:00, 0 in no line"},
        {"the hour that closed the day stands in the day before's file",
         {{"2026-03-05.csv",
           DayOf({"2026-03-06T00:00:00+01:00;hodina;2026-03-05T23:00:00+01:00;10;100;1000;900;0;;;Šroub M8"})},
          {"2026-03-06.csv", DayOf({"2026-03-06T00:20:00+01:00;plán;;;130;1200;870;;1000;1200;Šroub M8"})}},
         "130 since 2026-03-06T00:00:00+01:00, 30 in no line"},
        {"a newest file with no whole line",
         {{"2026-03-05.csv", DayOf({hour10})}, {"2026-03-06.csv", kHead.substr(0, 9)}},
         "500 since 2026-03-05T10:00:00+01:00, 0 in no line",
         "/2026-03-06.csv ended in 9 byte(s) of a line not whole, now removed"},
        {"files the board does not write are left alone",
         {{"2026-03-05.csv", DayOf({hour10})},
          {"2026-03-07.csv.bak", DayOf({"2026-03-07T10:00:00+01:00;hodina;;1;9;1;1;0;;;x"})},
          {"poznámky.csv", "x"},
          {"2026-03-08/", ""}},
         "500 since 2026-03-05T10:00:00+01:00, 0 in no line"},
        {"the product's text with the separator and quotes",
         {{"2026-03-05.csv",
           DayOf({"2026-03-05T10:00:00+01:00;hodina;2026-03-05T09:00:00+01:00;42;500;1000;500;0;;;\"Trubka; 12\"\" M8\""})}},
         "500 since 2026-03-05T10:00:00+01:00, 0 in no line"},
        {"lines no board wrote are passed over",
         {{"2026-03-05.csv", DayOf({hour10, "Poznámka mistra: stroj 3 stál", ";;;;;;;;;;"})}},
         "500 since 2026-03-05T10:00:00+01:00, 0 in no line"},
        {"an empty folder", {}, "none"},
        {"the header alone", {{"2026-03-05.csv", kHead}}, "none"},
        {"no count in the whole record",
         {{"2026-03-05.csv", DayOf({"2026-03-05T10:00:00+01:00;spuštění;;;;1000;;;;;Šroub M8"})}}, "none"},
        {"the newest day's file cannot be read", {{"2026-03-05.csv", DayOf({hour10})}, {"2026-03-06.csv/", ""}},
         "none", ": cannot read {}/2026-03-06.csv (Is a directory); pieces made while the board was off are not looked for"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Zone zone(kPrague);
        TempDir dir;
        for (const auto& [name, bytes] : r.files) {
            if (name.ends_with("/")) fs::create_directory(dir.File(name));
            else WriteFileBytes(dir.File(name), bytes);
        }
        std::vector<std::string> said;
        EXPECT_EQ(Shown(ReadRecordEnd(dir.Path().string(), [&](const std::string& l) { said.push_back(l); })), r.found);
        if (r.said.empty()) {
            EXPECT_TRUE(said.empty()) << said.front();
        } else {
            ASSERT_EQ(said.size(), 1u);
            std::string expected = r.said;
            if (const auto at = expected.find("{}"); at != std::string::npos) expected.replace(at, 2, dir.Path().string());
            if (!expected.starts_with(":")) expected = ": " + dir.Path().string() + expected;
            EXPECT_EQ(said[0], "record" + expected);
        }
        // What is left of every day's file is whole lines; other files are as they were.
        for (const auto& [name, bytes] : r.files) {
            if (name.ends_with("/")) continue;
            const std::string now = ReadFileBytes(dir.File(name));
            if (name.size() == 14 && name.ends_with(".csv")) EXPECT_TRUE(now.empty() || now.ends_with("\r\n")) << name;
            else EXPECT_EQ(now, bytes) << name;
        }
    }
}

TEST(RecordEnd, WithoutAFolderNothingIsReadOrSaid)
{
    TempDir dir;
    std::vector<std::string> said;
    EXPECT_EQ(ReadRecordEnd(dir.File("zaznam"), [&](const std::string& l) { said.push_back(l); }), std::nullopt);
    EXPECT_TRUE(said.empty());
}

// A device that keeps falling silent and answering again writes a line each
// time; past what a start reads, the pieces before the last count are let go
// and that is said.
TEST(RecordEnd, AnEndTooLongToReadGivesTheLastCountAlone)
{
    Zone zone(kPrague);
    TempDir dir;
    std::vector<std::string> lines = {
        "2026-03-05T10:00:00+01:00;hodina;2026-03-05T09:00:00+01:00;42;500;1000;500;0;;;Šroub M8"};
    for (int i = 0; i < 20000; ++i)
        lines.push_back(i % 2 ? "2026-03-05T10:30:00+01:00;odpovídá;;;510;1000;490;;;;Šroub M8"
                              : "2026-03-05T10:30:00+01:00;bez odezvy;;;510;1000;490;;;;Šroub M8");
    WriteFileBytes(dir.File("2026-03-05.csv"), DayOf(lines));
    std::vector<std::string> said;
    EXPECT_EQ(Shown(ReadRecordEnd(dir.Path().string(), [&](const std::string& l) { said.push_back(l); })),
              "510 since 2026-03-05T10:30:00+01:00, 0 in no line");
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("hold no hour, start or end"), std::string::npos) << said[0];
}

// ---------------------------------------------------------------- kills

// One run of the board: a few hours across midnight with rises, the device
// silent, a correction, a reset of the device and entries, each line written
// down with what the device had counted when it was written. Counts change
// off the full hours, so each tick's lines come in the order a change of the
// count closes.
class FirstRun : public TRecordOutput {
public:
    struct Line {
        std::string day, text;
    };
    struct Device {
        std::size_t lines;    // written by then
        std::int32_t count;   // the device's
        std::int64_t rises;   // all its rises so far
    };

    FirstRun()
    {
        feed.AddSink(&recorder);
        count = 1000;
        Run(Local(3, 5, 22, 20), Local(3, 5, 22, 30));
        Rise(12);
        Run(Local(3, 5, 22, 40));
        feed.PlanChanged(1200, now);
        Note();
        Rise(5);
        Run(Local(3, 5, 23, 5));
        answering = false;
        Run(Local(3, 5, 23, 6));
        Rise(7);  // counted while silent
        Run(Local(3, 5, 23, 8));
        answering = true;
        Run(Local(3, 5, 23, 20));
        feed.CorrectionRequested(50, 1);
        Note();
        Tick(now + 10s);
        Rise(2);  // read before the correction took, then taken and counted on
        readBefore = count;
        confirmed = 1;
        count = 50;
        Rise(3);
        Run(Local(3, 5, 23, 40));
        count = 0;  // the device was reset
        Tick(now + 10s);
        Rise(4);
        Run(Local(3, 5, 23, 59, 30));
        feed.ProductChanged("Matice M8", now);
        Note();
        Run(Local(3, 6, 0, 20));
        feed.PlanChanged(900, now);
        Note();
        Rise(9);
        Run(Local(3, 6, 1, 10));
        Rise(3);
        Run(Local(3, 6, 1, 15));
        feed.End(now);
        Note();
    }

    void Append(const std::string& day, const std::string& line, TTime) override { lines.push_back({day, line}); }

    // The device when line `k` (from 1) was written, at the end of its tick.
    Device When(std::size_t k) const
    {
        for (const Device& d : devices)
            if (d.lines >= k) return d;
        return devices.back();
    }

    Zone zone{kPrague};
    std::vector<Line> lines;
    std::vector<Device> devices;

private:
    void Rise(std::int32_t n)
    {
        count += n;
        rises += n;
    }
    void Tick(TTime t)
    {
        now = t;
        feed.Sample({answering ? std::optional(count) : std::nullopt, answering, t, 1, confirmed, readBefore});
        Note();
    }
    void Run(TTime until)
    {
        while (now + 10s <= until) Tick(now + 10s);
    }
    void Run(TTime start, TTime until)
    {
        Tick(start);
        Run(until);
    }
    void Note() { devices.push_back({lines.size(), count, rises}); }

    TFeed feed{1000, "Šroub M8"};
    TRecorder recorder{*this};
    TTime now{};
    std::int32_t count = 0;
    std::int64_t rises = 0;
    bool answering = true;
    std::uint32_t confirmed = 0;
    std::optional<std::int32_t> readBefore;
};

struct Tally {
    std::int64_t pieces = 0;  // of the hours, the ends and the pieces missed
    std::string problem;
};

// Every file as a spreadsheet would read it: mark and header, whole lines
// of eleven fields with a time each.
Tally Add(const fs::path& folder)
{
    Tally t;
    for (const auto& file : fs::directory_iterator(folder)) {
        const std::string text = ReadFileBytes(file.path().string());
        const std::string name = file.path().filename().string();
        if (!text.starts_with(kHead)) t.problem += name + ": no mark and header; ";
        if (!text.ends_with("\r\n")) t.problem += name + ": its last line is not whole; ";
        for (std::size_t at = kHead.size(); at < text.size();) {
            const std::size_t end = text.find("\r\n", at);
            const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
            at = end == std::string::npos ? text.size() : end + 2;
            const auto f = CsvFields(line);
            if (!f || f->size() != 12 || !ParseLocalIso((*f)[0])) {
                t.problem += name + ": \"" + line + "\"; ";
                continue;
            }
            if ((*f)[1] == "hodina" || (*f)[1] == "konec" || (*f)[1] == "výpadek") t.pieces += std::stoll((*f)[3]);
        }
    }
    return t;
}

// Killed after any line (or while writing the next), started again ten
// minutes later: the device counted on meanwhile, or was reset. The lines
// add up to the device's rises, but for what it counted after its last
// line and lost to the reset.
TEST(RecordEnd, AKillAfterAnyLineLeavesARecordThatAddsUp)
{
    const FirstRun run;
    std::vector<std::string> kinds;
    for (const auto& l : run.lines) kinds.push_back((*CsvFields(l.text))[1]);
    ASSERT_EQ(kinds, (std::vector<std::string>{"spuštění", "plán", "hodina", "bez odezvy", "odpovídá", "korekce", "reset",
                                               "výrobek", "hodina", "plán", "hodina", "konec"}));
    for (std::size_t k = 1; k <= run.lines.size(); ++k) {
        for (const bool torn : {false, true}) {
            if (torn && k == run.lines.size()) continue;
            for (const bool reset : {false, true}) {
                SCOPED_TRACE("killed after line " + std::to_string(k) + (torn ? ", writing the next," : "") +
                             (reset ? " the device reset meanwhile" : " the device counting on"));
                TempDir dir;
                std::map<std::string, std::string> days;
                std::optional<std::int32_t> lastCount;
                for (std::size_t i = 0; i < k; ++i) {
                    const auto& l = run.lines[i];
                    if (days[l.day].empty()) days[l.day] = kHead;
                    days[l.day] += l.text;
                    const auto made = (*CsvFields(l.text.substr(0, l.text.size() - 2)))[4];
                    if (!made.empty()) lastCount = std::stoi(made);
                }
                TTime killed = *ParseLocalIso(run.lines[k - 1].text.substr(0, 25));
                if (torn) {
                    // Half of the next line, and of the header with it in a new file.
                    const auto& next = run.lines[k];
                    const std::string whole = (days[next.day].empty() ? kHead : std::string()) + next.text;
                    days[next.day] += whole.substr(0, whole.size() / 2);
                    killed = *ParseLocalIso(next.text.substr(0, 25));
                }
                for (const auto& [day, text] : days) WriteFileBytes(dir.File(day + ".csv"), text);

                const FirstRun::Device device = run.When(k);
                std::vector<std::string> said;
                const auto report = [&](const std::string& l) { said.push_back(l); };
                const std::optional<TRecorded> found = ReadRecordEnd(dir.Path().string(), report);
                ASSERT_TRUE(found);
                EXPECT_EQ(found->count, lastCount);

                TFeed feed(1000, "Šroub M8");
                TRecordFiles files(dir.Path().string(), report);
                TRecorder recorder(files);
                feed.AddSink(&recorder);
                feed.Resume(*found);
                const std::int32_t first = reset ? 0 : device.count + 7;
                feed.Sample({first, true, killed + 10min, 1, 0, std::nullopt});

                const Tally tally = Add(dir.Path());
                EXPECT_EQ(tally.problem, "");
                const std::int64_t lost = reset ? device.count - *lastCount : -7;
                EXPECT_EQ(tally.pieces, device.rises - lost);
                // The line cut short is said once, where the start finds it.
                ASSERT_EQ(said.size(), torn ? 1u : 0u) << said.front();
                if (torn) {
                    EXPECT_NE(said[0].find("of a line not whole, now removed"), std::string::npos) << said[0];
                }
            }
        }
    }
}

} // namespace
} // namespace publish

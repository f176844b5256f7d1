// Who made a change, in the record's last column: the operator ("obsluha")
// or a command over MQTT; and the files begun before that column existed,
// which keep their form to the end of their day.
#include "publish/Record.h"

#include <filesystem>
#include <map>
#include <sstream>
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

const std::string kMark = "\xEF\xBB\xBF";

TEST(RecordSource, EachChangeSaysWhoMadeItAndNoOtherLineDoes)
{
    Board b(1000);
    b.count = 100;
    b.Tick(Local(3, 5, 9, 20));
    b.feed.PlanChanged(1200, b.now, TSource::Operator);
    b.feed.PlanChanged(1500, b.now, TSource::Mqtt);
    b.feed.PlanChanged(1500, b.now, TSource::Mqtt);  // the same plan: no change, no line
    b.feed.ProductChanged("Matice M8", b.now, TSource::Mqtt);
    b.feed.ProductChanged("Matice M10", b.now, TSource::Operator);
    b.feed.CorrectionRequested(0, 1, TSource::Mqtt);
    b.RunTo(Local(3, 5, 9, 21));
    b.confirmed = 1;
    b.count = 0;
    b.RunTo(Local(3, 5, 9, 22));
    b.feed.CorrectionRequested(40, 2, TSource::Operator);
    b.confirmed = 2;
    b.count = 40;
    b.RunTo(Local(3, 5, 9, 23));
    b.count = 5;  // the device reset by hand: nobody at the board asked
    b.RunTo(Local(3, 5, 10, 0, 10));

    std::vector<std::string> seen;
    for (const auto& r : b.lines.rows) seen.push_back(r.f[1] + " " + r.f[8] + ">" + r.f[9] + " " + r.source);
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "spuštění > ",
                        "plán 1000>1200 obsluha",
                        "plán 1200>1500 MQTT",
                        "výrobek Šroub M8>Matice M8 MQTT",
                        "výrobek Matice M8>Matice M10 obsluha",
                        "korekce 100>0 MQTT",
                        "korekce 0>40 obsluha",
                        "reset 40>5 ",
                        "hodina > ",
                    }));
}

// The record's files in a folder, written by the recorder through the real
// file writer on the injected clock.
class RecordSourceFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = dir.File("record");
        std::filesystem::create_directory(folder);
    }
    std::string Path(const std::string& day) const { return folder + "/" + day + ".csv"; }
    // The file's lines as fields, the header first.
    std::vector<std::vector<std::string>> Rows(const std::string& day) const
    {
        std::string text = ReadFileBytes(Path(day));
        EXPECT_EQ(text.substr(0, kMark.size()), kMark);
        std::vector<std::vector<std::string>> rows;
        std::istringstream in(text.substr(kMark.size()));
        for (std::string line; std::getline(in, line);) {
            EXPECT_EQ(line.back(), '\r');
            line.pop_back();
            const auto f = CsvFields(line);
            EXPECT_TRUE(f) << line;
            if (f) rows.push_back(*f);
        }
        return rows;
    }
    Zone zone{kPrague};
    TempDir dir;
    std::string folder;
};

TEST_F(RecordSourceFiles, AFileBegunWithTheOldHeaderKeepsItsFormToTheEndOfItsDay)
{
    struct Row {
        const char* name;
        std::string begun;                // the day's file before the board starts; none: no file
        std::size_t todaysColumns;        // of every line in today's file
        const char* todaysLast;           // the plan line's last column today
    };
    const std::string oldHead = kMark + kRecordHeaderWithoutSource + "\r\n";
    const std::string oldLine = "2026-03-05T22:00:00+01:00;hodina;2026-03-05T21:00:00+01:00;5;100;1000;900;0;;;Šroub M8\r\n";
    const std::string newHead = kMark + kRecordHeader + "\r\n";
    const Row rows[] = {
        {"no file yet: the new header", "", 12, "MQTT"},
        {"a file of the new form", newHead, 12, "MQTT"},
        // Its last column is the product's.
        {"a file begun by a board without the column", oldHead + oldLine, 11, "Šroub M8"},
        {"a file with only the old header", oldHead, 11, "Šroub M8"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directory(folder);
        if (!r.begun.empty()) WriteFileBytes(Path("2026-03-05"), r.begun);
        {
            TRecordFiles files(folder, [](const std::string& l) { ADD_FAILURE() << l; });
            TFeed feed(1000, "Šroub M8");
            TRecorder recorder(files);
            feed.AddSink(&recorder);
            feed.Sample({100, true, Local(3, 5, 23, 50), 1, 0, std::nullopt});
            feed.PlanChanged(1200, Local(3, 5, 23, 51), TSource::Mqtt);
            // Past midnight: the next day's file starts with the new header.
            feed.Sample({101, true, Local(3, 6, 0, 0, 5), 1, 0, std::nullopt});
            feed.ProductChanged("Matice M8", Local(3, 6, 0, 1), TSource::Operator);
            feed.End(Local(3, 6, 0, 2));
        }
        const auto today = Rows("2026-03-05");
        ASSERT_GE(today.size(), 3u);
        EXPECT_EQ(today[0].size(), r.todaysColumns);
        for (const auto& f : today) EXPECT_EQ(f.size(), r.todaysColumns) << f[0];
        std::map<std::string, std::string> last;
        for (const auto& f : today) last[f[1]] = f.back();
        EXPECT_EQ(last["plán"], r.todaysLast);
        EXPECT_EQ(today.back()[1], "hodina");  // the day's last hour goes to the day's file

        const auto tomorrow = Rows("2026-03-06");
        ASSERT_GE(tomorrow.size(), 3u);
        EXPECT_EQ(tomorrow[0].back(), "Zdroj");
        for (const auto& f : tomorrow) EXPECT_EQ(f.size(), 12u) << f[0];
        std::map<std::string, std::string> source;
        for (const auto& f : tomorrow) source[f[1]] = f.back();
        EXPECT_EQ(source["výrobek"], "obsluha");
        EXPECT_EQ(source["konec"], "");
    }
}

// A start reads the end of the newest day back whichever form its lines
// have; a newest day of the new form with nothing that closes the account
// reads on into the old one before it.
TEST_F(RecordSourceFiles, AStartReadsBackLinesOfEitherForm)
{
    const std::string oldDay = kMark + kRecordHeaderWithoutSource + "\r\n" +
                               "2026-03-05T23:00:00+01:00;hodina;2026-03-05T22:00:00+01:00;5;100;1000;900;0;;;Šroub M8\r\n" +
                               "2026-03-05T23:30:00+01:00;korekce;;;0;1000;1000;;120;0;Šroub M8\r\n";
    const std::string newDay = kMark + kRecordHeader + "\r\n" +
                               "2026-03-06T00:10:00+01:00;plán;;;30;1200;1170;;1000;1200;Šroub M8;MQTT\r\n" +
                               "2026-03-06T00:20:00+01:00;korekce;;;0;1200;1200;;35;0;Šroub M8;obsluha\r\n" +
                               "2026-03-06T00:30:00+01:00;bez odezvy;;;4;1200;1196;;;;Šroub M8;\r\n";
    WriteFileBytes(Path("2026-03-05"), oldDay);
    WriteFileBytes(Path("2026-03-06"), newDay);
    std::vector<std::string> said;
    const std::optional<TRecorded> found = ReadRecordEnd(folder, [&](const std::string& l) { said.push_back(l); });
    ASSERT_TRUE(found);
    // From the hour at 23:00 (count 100): +20, to 0, +35, to 0, +4.
    EXPECT_EQ(found->count, 4);
    EXPECT_EQ(LocalIso(found->since), "2026-03-05T23:00:00+01:00");
    EXPECT_EQ(found->pieces, 59);
    EXPECT_TRUE(said.empty());
}

} // namespace
} // namespace publish

/*
 * Drives the production record from a simulated board to the lines it yields, and from ready lines
 * to the bytes of the day files. A Board holds a count, an answering flag and the time; Tick and
 * RunTo pass them to b.feed, and the lines that result are gathered in b.lines, each with its day
 * and its fields. The tests set a state first and run the clock afterwards, because a change is
 * seen at the next tick. The RecordFiles tests do without the board: they append finished lines to
 * TRecordFiles and compare the file's bytes and the messages said.
 */
#include "publish/Record.h"

#include <filesystem>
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

// Kusů adds up the stretches between resets and corrections: 5 pieces up to 105, 3 after the reset
// and 2 after the correction to 50 make 10. The counts at both ends, 100 and 52, would give -48.
// Vyrobeno is the count at the end of the hour, and Zbývá is the plan less that count, 1200 - 52 =
// 1148.
TEST(Record, HourLinesCountThePiecesMadeNotTheDifferenceOfCounts)
{
    Board b(1000);
    b.count = 100;
    // The first reading is the baseline: the 100 already on the device are no pieces of this hour,
    // and the hour's Od is 09:20, not 09:00.
    b.Tick(Local(3, 5, 9, 20));
    b.RunTo(Local(3, 5, 9, 30));
    b.count = 105;  // five pieces
    b.RunTo(Local(3, 5, 9, 40));
    b.count = 0;    // the device was reset
    b.RunTo(Local(3, 5, 9, 45));
    b.count = 3;    // three pieces
    b.RunTo(Local(3, 5, 9, 50));
    // The 1 is the number of this write. Setting b.confirmed to 1 together with the count of 50
    // lets the next tick book the jump as the correction 3>50 and not as 47 pieces.
    b.feed.CorrectionRequested(50, 1);  // the operator's correction
    b.RunTo(Local(3, 5, 9, 51));
    b.confirmed = 1;
    b.count = 50;
    b.RunTo(Local(3, 5, 9, 55));
    b.count = 52;   // two pieces
    b.feed.PlanChanged(1200, b.now);
    b.RunTo(Local(3, 5, 10, 5));
    b.count = 60;   // eight pieces in the next hour
    // Running ten seconds past 11:00 leaves room for the tick that closes the hour; the line still
    // bears the full hour as its time.
    b.RunTo(Local(3, 5, 11, 0, 10));

    const auto hours = b.lines.Of("hodina");
    ASSERT_EQ(hours.size(), 2u);
    // Čas;Záznam;Od;Kusů;Vyrobeno;Plán;Zbývá;Minut bez odezvy;Dříve;Nyní;Výrobek
    EXPECT_EQ(hours[0].f, (std::vector<std::string>{"2026-03-05T10:00:00+01:00", "hodina", "2026-03-05T09:20:00+01:00",
                                                    "10", "52", "1200", "1148", "0", "", "", "Šroub M8"}));
    EXPECT_EQ(hours[1].f[0], "2026-03-05T11:00:00+01:00");
    EXPECT_EQ(hours[1].f[2], "2026-03-05T10:00:00+01:00");
    EXPECT_EQ(hours[1].f[3], "8");

    const auto reset = b.lines.Of("reset");
    ASSERT_EQ(reset.size(), 1u);
    // The count fell to 0 right after the tick of 09:40:00, so the tick ten seconds later is the
    // first to see it.
    EXPECT_EQ(reset[0].f[0], "2026-03-05T09:40:10+01:00");
    // The fields from Vyrobeno to Výrobek. The plan is still 1000 here, because it changes to 1200
    // only after the reset.
    EXPECT_EQ(std::vector<std::string>(reset[0].f.begin() + 4, reset[0].f.end()),
              (std::vector<std::string>{"0", "1000", "1000", "", "105", "0", "Šroub M8"}));
    const auto correction = b.lines.Of("korekce");
    ASSERT_EQ(correction.size(), 1u);
    EXPECT_EQ(correction[0].f[8] + ">" + correction[0].f[9], "3>50");
    const auto plan = b.lines.Of("plán");
    ASSERT_EQ(plan.size(), 1u);
    EXPECT_EQ(plan[0].f[8] + ">" + plan[0].f[9], "1000>1200");
    EXPECT_EQ(b.lines.rows.front().f[1], "spuštění");
    EXPECT_EQ(b.lines.rows.front().f[4], "100");
}

// Time without an answer is split at the full hour. By the times of the link lines, the first hour
// has 15 min and then 9 min 50 s, shown as 25; the second has the remaining 10 min 10 s, shown as
// 10.
TEST(Record, MinutesWithoutAnAnswerFallIntoTheirHours)
{
    Board b(0);
    b.Tick(Local(3, 5, 10, 0, 0));
    b.RunTo(Local(3, 5, 10, 10));
    b.answering = false;
    b.RunTo(Local(3, 5, 10, 25));
    b.answering = true;
    b.RunTo(Local(3, 5, 10, 50));
    b.answering = false;  // across the full hour
    b.RunTo(Local(3, 5, 11, 10));
    b.answering = true;
    b.RunTo(Local(3, 5, 12, 0, 10));

    const auto hours = b.lines.Of("hodina");
    ASSERT_EQ(hours.size(), 2u);
    EXPECT_EQ(hours[0].f[7], "25");
    EXPECT_EQ(hours[1].f[7], "10");
    // Time of day and kind of each change of the link. In an ISO time the clock part starts at
    // index 11 and is 8 characters long.
    std::vector<std::string> link;
    for (const auto& r : b.lines.rows)
        if (r.f[1] == "bez odezvy" || r.f[1] == "odpovídá") link.push_back(r.f[0].substr(11, 8) + " " + r.f[1]);
    EXPECT_EQ(link, (std::vector<std::string>{"10:10:10 bez odezvy", "10:25:10 odpovídá", "10:50:10 bez odezvy",
                                              "11:10:10 odpovídá"}));
}

// An hour's line belongs to the file of the day in which the hour began, even when its own time is
// already the next day's: the hour from 23:30 is stamped 00:00 on the 25th and kept in the file of
// the 24th.
TEST(Record, TheDayFileHoldsTheDaysHoursAndAChangeOfClocksReadsRight)
{
    Board b(0);
    b.Tick(Local(10, 24, 23, 30));
    // Past midnight, so that the last hour of the 24th is closed before the plan changes; the
    // plan's line then goes into the new day's file.
    b.RunTo(Local(10, 25, 0, 0, 30));
    b.feed.PlanChanged(10, b.now);
    b.RunTo(Local(10, 25, 3, 30));  // the clocks go back at 03:00 summer time

    std::vector<std::string> seen;
    for (const auto& r : b.lines.rows)
        if (r.f[1] == "hodina" || r.f[1] == "plán") seen.push_back(r.day + " " + r.f[0] + " " + r.f[1] + " " + r.f[2]);
    // Local 02:00 comes twice this night, and only the offset tells the two apart. The hour from
    // 01:00 ends at 02:00+02:00, the next runs from there to 02:00+01:00, and a further one to
    // 03:00+01:00, so no hour is merged or dropped.
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "2026-10-24 2026-10-25T00:00:00+02:00 hodina 2026-10-24T23:30:00+02:00",
                        "2026-10-25 2026-10-25T00:00:30+02:00 plán ",
                        "2026-10-25 2026-10-25T01:00:00+02:00 hodina 2026-10-25T00:00:00+02:00",
                        "2026-10-25 2026-10-25T02:00:00+02:00 hodina 2026-10-25T01:00:00+02:00",
                        "2026-10-25 2026-10-25T02:00:00+01:00 hodina 2026-10-25T02:00:00+02:00",
                        "2026-10-25 2026-10-25T03:00:00+01:00 hodina 2026-10-25T02:00:00+01:00",
                    }));
}

// Ending the feed closes the hour that is still open: its line runs from 08:00 and holds 19 - 7 =
// 12 pieces, with 19 as the count.
TEST(Record, ACleanEndWritesTheHourSoFar)
{
    Board b(0);
    b.count = 7;
    b.Tick(Local(3, 5, 8, 0));
    b.count = 19;
    b.RunTo(Local(3, 5, 8, 45));
    b.feed.End(b.now);
    const auto end = b.lines.Of("konec");
    ASSERT_EQ(end.size(), 1u);
    EXPECT_EQ(end[0].f[2], "2026-03-05T08:00:00+01:00");
    EXPECT_EQ(end[0].f[3], "12");
    EXPECT_EQ(end[0].f[4], "19");
}

// A start on a record that holds a count: what the device counted since
// is a line of its own before the start's, in the file of the start's day;
// the hour counts on from the start.
TEST(Record, AStartTakesOnFromWhereTheRecordLeftTheCount)
{
    struct Row {
        const char* name;
        // The count, the time up to which hours are recorded, and the pieces counted since that
        // time. In {530, ten, 30} the last 30 pieces are in no hour's line yet, so a first reading
        // of 545 gives 30 + 15 = 45.
        TRecorded recorded;
        TTime start;
        std::optional<std::int32_t> atStart;  // none: the device answers only at `answers`
        // This and `first` matter only in the row without atStart; the other rows fill them with
        // {} and 0.
        TTime answers;
        std::int32_t first;
        // Day, Čas, Záznam, Od, Kusů, Vyrobeno, Dříve, Nyní of each line up to the first reading.
        std::vector<std::string> lines;
    };
    Zone zone(kPrague);
    const TTime ten = Local(3, 5, 10, 0);
    const Row rows[] = {
        {"the pieces counted while the board was off", {500, ten, 0}, Local(3, 5, 10, 47, 30), 540, {}, 0,
         {"2026-03-05|2026-03-05T10:47:30+01:00|výpadek|2026-03-05T10:00:00+01:00|40|540||",
          "2026-03-05|2026-03-05T10:47:30+01:00|spuštění|||540||"}},
        {"a lower first reading is a reset of the device, without pieces", {500, ten, 0}, Local(3, 5, 10, 47, 30), 12,
         {}, 0,
         {"2026-03-05|2026-03-05T10:47:30+01:00|reset|||12|500|12",
          "2026-03-05|2026-03-05T10:47:30+01:00|spuštění|||12||"}},
        {"across midnight, into the file of the start's day", {500, Local(3, 5, 23, 40), 0}, Local(3, 6, 0, 15), 530,
         {}, 0,
         {"2026-03-06|2026-03-06T00:15:00+01:00|výpadek|2026-03-05T23:40:00+01:00|30|530||",
          "2026-03-06|2026-03-06T00:15:00+01:00|spuštění|||530||"}},
        {"with what the board had counted after its last hour", {530, ten, 30}, Local(3, 5, 10, 47, 30), 545, {}, 0,
         {"2026-03-05|2026-03-05T10:47:30+01:00|výpadek|2026-03-05T10:00:00+01:00|45|545||",
          "2026-03-05|2026-03-05T10:47:30+01:00|spuštění|||545||"}},
        // The reset first: a record cut short after it still adds up.
        {"what it had counted, and a reset while it was off", {530, ten, 30}, Local(3, 5, 10, 47, 30), 4, {}, 0,
         {"2026-03-05|2026-03-05T10:47:30+01:00|reset|||4|530|4",
          "2026-03-05|2026-03-05T10:47:30+01:00|výpadek|2026-03-05T10:00:00+01:00|30|4||",
          "2026-03-05|2026-03-05T10:47:30+01:00|spuštění|||4||"}},
        {"a device that stood still: no line of its own", {500, ten, 0}, Local(3, 5, 10, 47, 30), 500, {}, 0,
         {"2026-03-05|2026-03-05T10:47:30+01:00|spuštění|||500||"}},
        {"a device that answers only after the start: at its first reading", {500, ten, 0}, Local(3, 5, 10, 47, 30),
         std::nullopt, Local(3, 5, 10, 52), 560,
         {"2026-03-05|2026-03-05T10:47:30+01:00|spuštění|||||",
          "2026-03-05|2026-03-05T10:47:30+01:00|bez odezvy|||||",
          "2026-03-05|2026-03-05T10:52:00+01:00|odpovídá|||||",
          "2026-03-05|2026-03-05T10:52:00+01:00|výpadek|2026-03-05T10:00:00+01:00|60|560||"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Board b(1000);
        // Resume comes before the first tick, because the first reading is compared with the count
        // it hands over.
        b.feed.Resume(r.recorded);
        b.answering = r.atStart.has_value();
        b.count = r.atStart.value_or(r.first);
        b.Tick(r.start);
        if (!r.atStart) {
            // Stops one step short, so that the first answered tick falls exactly on r.answers,
            // the time the expected lines bear.
            b.RunTo(r.answers - 10s);
            b.answering = true;
            b.Tick(r.answers);
        }
        std::vector<std::string> seen;
        for (const auto& row : b.lines.rows) {
            const auto& f = row.f;
            // Plan, remaining, minutes and product (fields 5, 6, 7 and 10) are left out, as these
            // rows are not about them.
            seen.push_back(row.day + "|" + f[0] + "|" + f[1] + "|" + f[2] + "|" + f[3] + "|" + f[4] + "|" + f[8] + "|" + f[9]);
        }
        EXPECT_EQ(seen, r.lines);

        // The hour holds what came after the first reading, from the start.
        b.count += 5;
        // Ten seconds past the first full hour after the start: 11:00:10 for a start at 10:47:30,
        // 01:00:10 for one at 00:15.
        b.RunTo(FullHourOf(r.start) + 1h + 10s);
        const auto hours = b.lines.Of("hodina");
        ASSERT_EQ(hours.size(), 1u);
        EXPECT_EQ(hours[0].f[2], LocalIso(r.start));
        // Only the 5 new pieces: those booked in the line for the time off must not be counted
        // again in the hour.
        EXPECT_EQ(hours[0].f[3], "5");
    }
}

// ---------------------------------------------------------------- files

class RecordFiles : public ::testing::Test {
protected:
    // Only the path is set. The folder is not created, so a test that needs it makes it itself and
    // the others start with it missing.
    void SetUp() override { folder = dir.File("record"); }
    // Each call gives a new object on the same folder, as after a restart of the program; their
    // messages all go into `said`.
    TRecordFiles Files()
    {
        return TRecordFiles(folder, [this](const std::string& l) { said.push_back(l); });
    }
    std::string Day(const std::string& day) { return ReadFileBytes(folder + "/" + day + ".csv"); }
    Zone zone{kPrague};
    TempDir dir;
    std::string folder;
    std::vector<std::string> said;
};

// The byte order mark and the header are written when a day's file is new, not when a TRecordFiles
// object is: a second object adds its line straight after the first one's.
TEST_F(RecordFiles, EachDayHasAFileWithMarkAndHeaderOnce)
{
    std::filesystem::create_directory(folder);
    TRecordFiles files = Files();
    const TTime t = Local(3, 5, 9, 0);
    files.Append("2026-03-05", "a;1\r\n", t);
    files.Append("2026-03-05", "b;2\r\n", t);
    files.Append("2026-03-06", "c;3\r\n", t);
    const std::string head = std::string("\xEF\xBB\xBF") + kRecordHeader + "\r\n";
    EXPECT_EQ(Day("2026-03-05"), head + "a;1\r\nb;2\r\n");
    EXPECT_EQ(Day("2026-03-06"), head + "c;3\r\n");
    // A file kept from an earlier run is added to.
    TRecordFiles again = Files();
    again.Append("2026-03-06", "d;4\r\n", t);
    EXPECT_EQ(Day("2026-03-06"), head + "c;3\r\nd;4\r\n");
    EXPECT_TRUE(said.empty());
}

// A power cut while a line was written leaves part of it; the next line
// must not run on from it.
TEST_F(RecordFiles, APartOfALineLeftAtTheEndIsRemovedBeforeTheNextLine)
{
    const std::string head = std::string("\xEF\xBB\xBF") + kRecordHeader + "\r\n";
    struct Row {
        const char* name;
        std::string before, after;
        std::string said;  // "" when nothing is said
    };
    // Whatever follows the last line end is cut off: "b;2" is 3 bytes. When the cut falls inside
    // the header, no whole line is left, so all 20 bytes go and mark and header are written
    // afresh.
    const Row rows[] = {
        {"whole lines", head + "a;1\r\n", head + "a;1\r\nc;3\r\n", ""},
        {"a line cut short", head + "a;1\r\nb;2", head + "a;1\r\nc;3\r\n", "ended in 3 byte(s) of a line not whole"},
        {"zeros after the last line", head + "a;1\r\n" + std::string(4096, '\0'), head + "a;1\r\nc;3\r\n",
         "ended in 4096 byte(s)"},
        {"the first write cut short in the header", head.substr(0, 20), head + "c;3\r\n", "ended in 20 byte(s)"},
    };
    std::filesystem::create_directory(folder);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The fixture's list is shared by the rows, and each row counts its own messages.
        said.clear();
        WriteFileBytes(folder + "/2026-03-05.csv", r.before);
        TRecordFiles files = Files();
        files.Append("2026-03-05", "c;3\r\n", Local(3, 5, 9, 0));
        EXPECT_EQ(Day("2026-03-05"), r.after);
        if (r.said.empty()) {
            EXPECT_TRUE(said.empty());
        } else {
            ASSERT_EQ(said.size(), 1u);
            EXPECT_NE(said[0].find("record: " + folder + "/2026-03-05.csv " + r.said), std::string::npos) << said[0];
        }
    }
}

// The hour limits the messages, not the attempts: the failures at 30 and 59 minutes are silent,
// the one at 60 is said again, and the append at 61 succeeds although the last message is a minute
// old. The waiting lines are then written first, in their order.
TEST_F(RecordFiles, AFolderThatCannotBeWrittenIsSaidOnceAnHourAndItsLinesWait)
{
    TRecordFiles files = Files();
    const TTime t = Local(3, 5, 9, 0);
    files.Append("2026-03-05", "1\r\n", t);  // the folder is missing
    files.Append("2026-03-05", "2\r\n", t + 30min);
    files.Append("2026-03-05", "3\r\n", t + 59min);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("cannot open " + folder + "/2026-03-05.csv (No such file or directory)"), std::string::npos)
        << said[0];
    files.Append("2026-03-05", "4\r\n", t + 60min);
    EXPECT_EQ(said.size(), 2u);
    EXPECT_EQ(files.Waiting(), 4u);

    std::filesystem::create_directory(folder);
    files.Append("2026-03-05", "5\r\n", t + 61min);
    EXPECT_EQ(Day("2026-03-05"), std::string("\xEF\xBB\xBF") + kRecordHeader + "\r\n1\r\n2\r\n3\r\n4\r\n5\r\n");
    ASSERT_EQ(said.size(), 3u);
    EXPECT_EQ(said[2], "record: writing to " + folder + " again");
}

// A directory of the file's name makes opening fail. The loop appends 5 lines more than may wait,
// all at the same time, so 5 are lost and one message is said.
TEST_F(RecordFiles, AFolderInTheFilesPlaceFailsAndWhatWaitsIsBounded)
{
    std::filesystem::create_directories(folder + "/2026-03-05.csv");
    TRecordFiles files = Files();
    const TTime t = Local(3, 5, 9, 0);
    for (std::size_t i = 0; i < TRecordFiles::kMostWaiting + 5; ++i) files.Append("2026-03-05", "x\r\n", t);
    EXPECT_EQ(files.Waiting(), TRecordFiles::kMostWaiting);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("Is a directory"), std::string::npos) << said[0];

    std::filesystem::remove(folder + "/2026-03-05.csv");
    // This line meets a full queue, which costs a sixth line before the write goes through; the
    // loss is reported only now.
    files.Append("2026-03-05", "y\r\n", t);
    EXPECT_EQ(files.Waiting(), 0u);
    ASSERT_EQ(said.size(), 2u);
    EXPECT_NE(said[1].find("6 line(s) were lost"), std::string::npos) << said[1];
}

} // namespace
} // namespace publish

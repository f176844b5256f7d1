#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "tests/pace/Clock.h"

namespace pace::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

std::string Clock(std::optional<TTime> t)
{
    if (!t) return "-";
    const std::string iso = publish::LocalIso(*t);
    return iso.substr(11, 5);
}

std::string Number(std::optional<std::int64_t> n) { return n ? std::to_string(*n) : "-"; }

// The figures in one line: the shift's start, working/break/off, made,
// target, difference, rate, plan done at, the lamps that are full.
std::string Show(const TFigures& f, TTime now)
{
    return Clock(f.shift) + (f.working ? " work" : f.inBreak ? " break" : " off") + " made=" + Number(f.made) +
           " target=" + Number(f.target) + " diff=" + Number(f.difference) + " rate=" + Number(f.rate) +
           " done=" + PlanDoneText(f.planDoneAt, now) + (f.lampAhead ? " G" : "") + (f.lampBehind ? " R" : "");
}

std::string Kept(const TKept& k) { return publish::LocalIso(k.start) + " " + std::to_string(k.base); }

std::string Summary(const TSummary& s)
{
    return publish::LocalIso(s.start) + " " + publish::LocalIso(s.end) + " made=" + std::to_string(s.made) +
           " target=" + Number(s.target) + " diff=" + Number(s.difference) + " silent=" + Number(s.silentMinutes);
}

// A board's feed with a pace on it, sampled once a second as the device
// counts on.
class Line {
public:
    explicit Line(const std::string& keys, std::int32_t plan = 6000,
                  std::optional<publish::TRecorded> recorded = std::nullopt)
        : feed_(plan, "A-1")
    {
        const Read read("[Smena]\n" + keys);
        EXPECT_TRUE(read.settings) << keys;
        THooks hooks{[this](const TKept& k) { kept.push_back(Kept(k)); },
                     [this](const TSummary& s) { ended.push_back(Summary(s)); },
                     [this](const std::string& line) { said.push_back(line); }};
        pace_ = std::make_unique<TPace>(read.settings.value_or(TShiftSettings{}), recorded, std::move(hooks));
        feed_.AddSink(pace_.get());
        if (recorded) feed_.Resume(*recorded);
    }

    // One tick at `t` with the device at `count` (none: not answering).
    void At(TTime t, std::optional<std::int32_t> count)
    {
        now_ = t;
        count_ = count;
        publish::TSample s;
        s.count = count;
        s.answering = count.has_value();
        s.time = t;
        s.confirmed = confirmed_;
        feed_.Sample(s);
    }
    // Ticks once a second up to `until`, one piece every `every` (0: none).
    void Run(TTime until, milliseconds every)
    {
        const TTime from = now_;
        const std::int32_t start = count_.value_or(0);
        for (TTime t = from + 1s; t <= until; t += 1s)
            At(t, every.count() ? start + std::int32_t((t - from) / every) : start);
    }
    // The device does not answer up to `until`; then it answers at the count it had.
    void Silent(TTime until)
    {
        const std::optional<std::int32_t> count = count_;
        for (TTime t = now_ + 1s; t <= until; t += 1s) At(t, std::nullopt);
        count_ = count;
    }
    // The operator sets the count; the device takes it at the next tick.
    void Correct(std::int32_t value)
    {
        feed_.CorrectionRequested(value, ++confirmed_);
        At(now_ + 1s, value);
    }

    std::string Figures() const { return Show(pace_->Figures(), now_); }
    TPace& Pace() { return *pace_; }
    std::int32_t Count() const { return count_.value_or(0); }

    std::vector<std::string> kept;
    std::vector<std::string> ended;
    std::vector<std::string> said;

private:
    publish::TFeed feed_;
    std::unique_ptr<TPace> pace_;
    TTime now_{};
    std::optional<std::int32_t> count_;
    std::uint32_t confirmed_ = 0;
};

constexpr const char* kDay = "Smeny=06:00-14:00\nPrestavky=09:00-09:15\nDny=Po-Pá\nTakt=12\nTolerance=5\n";
constexpr auto kOnTakt = 12000ms;

TEST_F(Prague, AShiftWithABreakOnTargetBehindAndInTheBreak)
{
    Line line(kDay);
    line.At(L("2026-03-02 05:59"), 5000);
    EXPECT_EQ(line.Figures(), "- off made=- target=- diff=- rate=- done=--:--");
    line.Run(L("2026-03-02 06:00"), 0ms);
    EXPECT_EQ(line.kept, (std::vector<std::string>{"2026-03-02T06:00:00+01:00 5000"}));
    EXPECT_EQ(line.Figures(), "06:00 work made=0 target=0 diff=0 rate=- done=--:-- G");

    struct Step {
        const char* until;  // run on to here
        milliseconds every;  // a piece every (0: none)
        const char* figures;
    };
    const Step steps[] = {
        // 400 pieces at 300 an hour: 80 working minutes, the break skipped.
        {"2026-03-02 08:00", kOnTakt, "06:00 work made=600 target=600 diff=0 rate=300 done=09:35 G"},
        // The line stops: behind beyond the tolerance of 5; the rate falls
        // over the last 15 working minutes (70 pieces in them: 280).
        {"2026-03-02 08:01", 0ms, "06:00 work made=600 target=605 diff=-5 rate=280 done=09:42 G"},
        {"2026-03-02 08:01:12", 0ms, "06:00 work made=600 target=606 diff=-6 rate=276 done=09:44 R"},
        {"2026-03-02 08:30", 0ms, "06:00 work made=600 target=750 diff=-150 rate=0 done=--:-- R"},
        {"2026-03-02 08:59:59", kOnTakt, "06:00 work made=749 target=899 diff=-150 rate=300 done=10:06 R"},
        // In the break the figures stand as at its start, though the line
        // makes pieces in it; the red lamp stays, the green one is dim.
        {"2026-03-02 09:00", kOnTakt, "06:00 break made=749 target=900 diff=-151 rate=296 done=10:06 R"},
        {"2026-03-02 09:14:59", kOnTakt, "06:00 break made=749 target=900 diff=-151 rate=296 done=10:06 R"},
        // After it they count on: the 74 pieces of the break are the
        // shift's, and in the rate's last 15 working minutes.
        {"2026-03-02 09:16", 0ms, "06:00 work made=823 target=905 diff=-82 rate=572 done=09:35 R"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.until);
        line.Run(L(s.until), s.every);
        EXPECT_EQ(line.Figures(), s.figures);
    }

    // 74 working minutes without the device, then on takt to the end.
    line.Silent(L("2026-03-02 10:30"));
    // The piece read at the tick that passes the end is the shift's own.
    line.Run(L("2026-03-02 14:00"), kOnTakt);
    EXPECT_EQ(line.Figures(), "- off made=1873 target=2325 diff=-452 rate=300 done=--:--");
    line.Run(L("2026-03-02 14:00:01"), 0ms);
    EXPECT_EQ(line.ended, (std::vector<std::string>{"2026-03-02T06:00:00+01:00 2026-03-02T14:00:00+01:00 "
                                                    "made=1873 target=2325 diff=-452 silent=74"}));

    // Between shifts the last shift's final figures stand, the lamps dim.
    line.Run(L("2026-03-02 15:00"), kOnTakt);
    EXPECT_EQ(line.Figures(), "- off made=1873 target=2325 diff=-452 rate=300 done=--:--");
    EXPECT_EQ(line.kept.size(), 1u) << "nothing is written a piece at a time";
}

TEST_F(Prague, NightShiftsAcrossMidnightAndTheClockChanges)
{
    struct Row {
        const char* before;  // the board starts here, a minute before the shift
        const char* after;   // and runs past its end to here
        const char* summary;
    };
    const Row rows[] = {
        {"2026-03-02 21:59", "2026-03-03 06:00:01",
         "2026-03-02T22:00:00+01:00 2026-03-03T06:00:00+01:00 made=2880 target=2880 diff=0 silent=0"},
        {"2026-03-28 21:59", "2026-03-29 06:00:01",
         "2026-03-28T22:00:00+01:00 2026-03-29T06:00:00+02:00 made=2520 target=2520 diff=0 silent=0"},
        {"2026-10-24 21:59", "2026-10-25 06:00:01",
         "2026-10-24T22:00:00+02:00 2026-10-25T06:00:00+01:00 made=3240 target=3240 diff=0 silent=0"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.before);
        Line line("Smeny=22:00-06:00\nTakt=10\n", 100000);
        line.At(L(r.before), 0);
        line.Run(L(r.before) + 60s, 0ms);
        // One piece every 10 s from the shift's start: on target all night.
        line.Run(L(r.after), 10s);
        EXPECT_EQ(line.ended, std::vector<std::string>{r.summary});
    }
}

TEST_F(Prague, DaysOffAndTheNextShift)
{
    Line line(kDay);
    line.At(L("2026-03-06 13:00"), 100);
    line.Run(L("2026-03-06 13:30"), kOnTakt);
    // Counted from the board's first reading: 5750 pieces to go at 300 an
    // hour reach into Wednesday, past its break.
    EXPECT_EQ(line.Figures(), "06:00 work made=150 target=150 diff=0 rate=300 done=11.03. 09:25 G");
    line.Run(L("2026-03-06 14:00:01"), kOnTakt);
    ASSERT_EQ(line.ended.size(), 1u);
    // The weekend: no shift, Friday's figures stand; 5600 pieces at 300
    // an hour are 18:40 working hours from Monday on.
    line.Run(L("2026-03-07 12:00"), 0ms);
    EXPECT_EQ(line.Figures(), "- off made=300 target=300 diff=0 rate=300 done=11.03. 09:25");
    line.Run(L("2026-03-09 05:59:59"), 0ms);
    EXPECT_EQ(line.ended.size(), 1u);
    // Monday's shift starts from zero, seen by the board.
    line.Run(L("2026-03-09 06:30"), kOnTakt);
    EXPECT_EQ(line.Figures(), "06:00 work made=150 target=150 diff=0 rate=300 done=11.03. 09:25 G");
    EXPECT_EQ(line.kept, (std::vector<std::string>{"2026-03-06T13:00:00+01:00 100", "2026-03-09T06:00:00+01:00 400"}));
}

TEST_F(Prague, BackToBackShiftsShareNoPiece)
{
    Line line("Smeny=06:00-14:00;14:00-22:00\nTakt=12\n");
    line.At(L("2026-03-02 13:00"), 0);
    line.Run(L("2026-03-02 14:00:36"), kOnTakt);
    // The piece read at 14:00:00 is the first shift's; the next starts
    // from the count that follows it.
    EXPECT_EQ(line.ended, (std::vector<std::string>{"2026-03-02T06:00:00+01:00 2026-03-02T14:00:00+01:00 "
                                                    "made=300 target=300 diff=0 silent=0"}));
    EXPECT_EQ(line.kept, (std::vector<std::string>{"2026-03-02T13:00:00+01:00 0", "2026-03-02T14:00:00+01:00 300"}));
    EXPECT_EQ(line.Figures(), "14:00 work made=3 target=3 diff=0 rate=- done=--:-- G");

    // A clock set back an hour into the first shift leaves the second.
    line.At(L("2026-03-02 13:00:36"), line.Count());
    EXPECT_EQ(line.ended.size(), 2u);
    EXPECT_EQ(line.Figures().substr(0, 10), "06:00 work");
}

TEST_F(Prague, StartedOrRestartedInAShift)
{
    struct Row {
        const char* what;
        const char* kept;  // Zacatek and Zaklad in the file
        std::optional<publish::TRecorded> recorded;
        std::int32_t count;  // the first reading, at 10:00
        const char* figures;
        const char* written;  // what is kept, when anything
        const char* ended;    // a summary, when any
        bool said;
    };
    const publish::TRecorded record{4600, L("2026-03-02 09:00"), 0};
    const Row rows[] = {
        {"started without anything kept: the shift begins at the first reading", "", std::nullopt, 5000,
         "06:00 work made=0 target=0 diff=0 rate=- done=--:-- G", "2026-03-02T10:00:00+01:00 5000", "", false},
        {"restarted: the 1000 pieces made while the board was off count",
         "Zacatek=2026-03-02T06:00:00+01:00\nZaklad=4000\n", std::nullopt, 5000,
         "06:00 work made=1000 target=1125 diff=-125 rate=- done=--:-- R", "", "", false},
        {"restarted with a record: its pieces missed are those already counted",
         "Zacatek=2026-03-02T06:00:00+01:00\nZaklad=4000\n", record, 5000,
         "06:00 work made=1000 target=1125 diff=-125 rate=- done=--:-- R", "", "", false},
        {"restarted in a shift it began counting at 07:30", "Zacatek=2026-03-02T07:30:00+01:00\nZaklad=4000\n",
         std::nullopt, 5000, "06:00 work made=1000 target=675 diff=325 rate=- done=--:-- G", "", "", false},
        {"the count wrapped past 2^31 while it was off", "Zacatek=2026-03-02T06:00:00+01:00\nZaklad=2147483000\n",
         std::nullopt, -2147483000, "06:00 work made=1296 target=1125 diff=171 rate=- done=--:-- G", "", "", false},
        {"the device was reset while it was off: the record's count stands",
         "Zacatek=2026-03-02T06:00:00+01:00\nZaklad=4000\n", record, 20,
         "06:00 work made=600 target=1125 diff=-525 rate=- done=--:-- R", "2026-03-02T06:00:00+01:00 -580", "",
         false},
        {"the device was reset while it was off, without a record: from 0, and said",
         "Zacatek=2026-03-02T06:00:00+01:00\nZaklad=4000\n", std::nullopt, 20,
         "06:00 work made=0 target=1125 diff=-1125 rate=- done=--:-- R", "2026-03-02T06:00:00+01:00 20", "", true},
        {"the kept shift ended while the board was off: its summary, then a new count",
         "Zacatek=2026-02-27T06:00:00+01:00\nZaklad=3000\n", std::nullopt, 5000,
         "06:00 work made=0 target=0 diff=0 rate=- done=--:-- G", "2026-03-02T10:00:00+01:00 5000",
         "2026-02-27T06:00:00+01:00 2026-02-27T14:00:00+01:00 made=2000 target=2325 diff=-325 silent=-", false},
        {"a kept start in no shift (the shifts were changed)", "Zacatek=2026-03-02T05:00:00+01:00\nZaklad=4000\n",
         std::nullopt, 5000, "06:00 work made=0 target=0 diff=0 rate=- done=--:-- G", "2026-03-02T10:00:00+01:00 5000",
         "", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Line line(std::string(kDay) + r.kept, 6000, r.recorded);
        line.At(L("2026-03-02 10:00"), r.count);
        EXPECT_EQ(line.Figures(), r.figures);
        EXPECT_EQ(line.kept, *r.written ? std::vector<std::string>{r.written} : std::vector<std::string>{});
        EXPECT_EQ(line.ended, *r.ended ? std::vector<std::string>{r.ended} : std::vector<std::string>{});
        EXPECT_EQ(line.said.size(), r.said ? 1u : 0u);
        // Counting on: the rate from the start of the board, after a minute.
        const std::int64_t made = line.Pace().Figures().made.value_or(0);
        line.Run(L("2026-03-02 10:00:48"), kOnTakt);
        EXPECT_FALSE(line.Pace().Figures().rate);
        line.Run(L("2026-03-02 10:10"), kOnTakt);
        EXPECT_EQ(line.Pace().Figures().made, made + 50);
        EXPECT_EQ(line.Pace().Figures().rate, 300);
    }
}

TEST_F(Prague, CorrectionsAndResetsAreNoProductionAndARestartCountsOn)
{
    Line line(kDay);
    line.At(L("2026-03-02 05:59"), 5000);
    line.Run(L("2026-03-02 06:00"), 0ms);
    line.Run(L("2026-03-02 08:00"), kOnTakt);
    EXPECT_EQ(line.Figures(), "06:00 work made=600 target=600 diff=0 rate=300 done=09:35 G");
    // The operator sets the count to 100; the shift's pieces stay.
    line.Correct(100);
    line.Run(L("2026-03-02 08:30"), kOnTakt);
    EXPECT_EQ(line.Figures(), "06:00 work made=749 target=750 diff=-1 rate=300 done=04.03. 12:26 G");
    // The device is reset to 3.
    line.At(L("2026-03-02 08:30:01"), 3);
    line.Run(L("2026-03-02 08:45"), kOnTakt);
    EXPECT_EQ(line.Figures(), "06:00 work made=823 target=825 diff=-2 rate=296 done=04.03. 13:31 G");
    EXPECT_EQ(line.kept, (std::vector<std::string>{"2026-03-02T06:00:00+01:00 5000", "2026-03-02T06:00:00+01:00 -500",
                                                   "2026-03-02T06:00:00+01:00 -746"}));

    // The board stops; the line makes 30 more pieces; the board starts
    // again from what it kept and counts them.
    const std::string kept = line.kept.back();
    Line again(std::string(kDay) + "Zacatek=" + kept.substr(0, kept.find(' ')) + "\nZaklad=" +
               kept.substr(kept.find(' ') + 1) + "\n");
    again.At(L("2026-03-02 08:55"), line.Count() + 30);
    EXPECT_EQ(again.Figures(), "06:00 work made=853 target=875 diff=-22 rate=- done=--:-- R");
    EXPECT_TRUE(again.kept.empty());
}

TEST_F(Prague, TheTaktIsExactAndTakenFromTheNextTick)
{
    Line line("Smeny=06:00-14:00\nTakt=0,1\n");
    line.At(L("2026-03-02 05:59"), 0);
    line.At(L("2026-03-02 06:00"), 0);
    // 0,3 s over 0,1 s is 3, not 2.9999.
    line.At(L("2026-03-02 06:00") + 300ms, 0);
    EXPECT_EQ(line.Pace().Figures().target, 3);
    line.Pace().SetTakt(12500);
    EXPECT_EQ(line.Pace().Takt(), 12500);
    line.At(L("2026-03-02 06:10"), 48);
    // 5952 pieces to go at 288 an hour: 20:40 working hours.
    EXPECT_EQ(line.Figures(), "06:00 work made=48 target=48 diff=0 rate=288 done=04.03. 10:50 G");
    line.Pace().SetTakt(std::nullopt);
    line.At(L("2026-03-02 06:10:01"), 48);
    // Without a takt: pieces and rate, no target, both lamps dim.
    EXPECT_EQ(line.Figures(), "06:00 work made=48 target=- diff=- rate=287 done=04.03. 10:55");
}

TEST_F(Prague, TheRateIsOverTheLast15WorkingMinutes)
{
    Line line("Smeny=06:00-14:00\nPrestavky=06:15-06:30\nTakt=12\n");
    line.At(L("2026-03-02 05:59"), 0);
    line.Run(L("2026-03-02 06:00"), 0ms);
    struct Step {
        const char* until;
        milliseconds every;
        std::optional<std::int64_t> rate;
    };
    const Step steps[] = {
        {"2026-03-02 06:00:54", 6000ms, std::nullopt},  // younger than a working minute
        {"2026-03-02 06:01", 6000ms, 600},
        {"2026-03-02 06:15", 6000ms, 600},
        // The break is no working time: the rate does not fall in it.
        {"2026-03-02 06:29:59", 0ms, 600},
        // 5 minutes at 600 an hour and 10 at 300.
        {"2026-03-02 06:40", 12000ms, 400},
        {"2026-03-02 06:45", 12000ms, 300},
        {"2026-03-02 07:00", 0ms, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.until);
        line.Run(L(s.until), s.every);
        EXPECT_EQ(line.Pace().Figures().rate, s.rate);
    }
}

TEST_F(Prague, PlanDoneAtWhenThereIsNone)
{
    struct Row {
        const char* what;
        std::int32_t plan;
        milliseconds every;
        const char* done;
    };
    const Row rows[] = {
        {"on takt", 1300, kOnTakt, "07:59"},
        {"nothing remaining", 1000, kOnTakt, "--:--"},
        {"no rate", 6000, 0ms, "--:--"},
        {"beyond 366 days", 2000000000, kOnTakt, "--:--"},
        {"300 working days away", 1000 + 300 * 8 * 300, kOnTakt, "27.12. 06:59"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Line line("Smeny=06:00-14:00\nTakt=12\n", r.plan);
        line.At(L("2026-03-02 05:59"), 700);
        EXPECT_EQ(PlanDoneText(line.Pace().Figures().planDoneAt, L("2026-03-02 05:59")), "--:--");
        line.Run(L("2026-03-02 07:00"), r.every);
        EXPECT_EQ(PlanDoneText(line.Pace().Figures().planDoneAt, L("2026-03-02 07:00")), r.done);
    }
    EXPECT_EQ(PlanDoneText(L("2026-03-02 23:59"), L("2026-03-02 00:00")), "23:59");
    EXPECT_EQ(PlanDoneText(L("2026-03-03 00:00"), L("2026-03-02 23:59")), "03.03. 00:00");
}

} // namespace
} // namespace pace::testing

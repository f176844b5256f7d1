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

} // namespace
} // namespace pace::testing

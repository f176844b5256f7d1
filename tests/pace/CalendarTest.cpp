/*
 * Checks the shift calendar against tables of local times. Each test turns a few settings keys
 * into a calendar by way of the real settings reader, asks it about a moment, and compares the
 * answer as text. The text carries the UTC offset, so a time that is right on the clock but on the
 * wrong side of a clock change still fails. The Prague fixture has to be in place first, because
 * both the parsing and the printing of times go through local time. The search for a finishing
 * time is also compared with a slow reference walk.
 */
#include <string>

#include <gtest/gtest.h>

#include "tests/pace/Clock.h"

namespace pace::testing {
namespace {

// The keys go straight under the section header, so each must end its own line. Refused settings
// fail the test but do not stop it: an ASSERT cannot be used in a function that returns a value,
// so an empty calendar stands in.
TCalendar CalendarOf(const std::string& keys)
{
    const Read read("[Smena]\n" + keys);
    EXPECT_TRUE(read.settings) << keys;
    return TCalendar(read.settings.value_or(TShiftSettings{}));
}

// An absent shift becomes "none", so a row can expect it like any other text and nothing
// dereferences an empty optional.
std::string Span(const std::optional<TInstance>& s)
{
    return s ? publish::LocalIso(s->start) + " " + publish::LocalIso(s->end) : "none";
}

// Cuts off anything below a second. 26100000 ms gives 7 hours, 435 % 60 = 15 minutes and 0
// seconds: "7:15:00".
std::string Hours(std::int64_t ms)
{
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(ms / 3600000),
                  static_cast<long long>(ms / 60000 % 60), static_cast<long long>(ms / 1000 % 60));
    return text;
}

// 2026-03-02 is a Monday; the clocks go forward on 2026-03-29, back on 2026-10-25.
TEST_F(Prague, TheShiftRunningAtAMoment)
{
    // The three shifts touch, so the rows can pin the borders: a shift owns its start but not its
    // end. 13:59:59 is still the morning shift, 14:00 already the afternoon one.
    const TCalendar c = CalendarOf("Smeny=06:00-14:00;14:00-22:00;22:00-06:00\nDny=Po-Pá\n");
    struct Row {
        const char* at;
        const char* shift;
    };
    const Row rows[] = {
        {"2026-03-02 05:59:59", "none"},  // Sunday's night shift does not run
        {"2026-03-02 06:00", "2026-03-02T06:00:00+01:00 2026-03-02T14:00:00+01:00"},
        {"2026-03-02 13:59:59", "2026-03-02T06:00:00+01:00 2026-03-02T14:00:00+01:00"},
        {"2026-03-02 14:00", "2026-03-02T14:00:00+01:00 2026-03-02T22:00:00+01:00"},
        {"2026-03-03 00:30", "2026-03-02T22:00:00+01:00 2026-03-03T06:00:00+01:00"},
        // Friday's night shift belongs to Friday and runs into Saturday.
        {"2026-03-07 05:59", "2026-03-06T22:00:00+01:00 2026-03-07T06:00:00+01:00"},
        {"2026-03-07 06:00", "none"},
        {"2026-03-08 23:00", "none"},
        // Across the changes: real elapsed time.
        {"2026-03-27 23:00", "2026-03-27T22:00:00+01:00 2026-03-28T06:00:00+01:00"},
        {"2026-10-23 23:00", "2026-10-23T22:00:00+02:00 2026-10-24T06:00:00+02:00"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.at);
        EXPECT_EQ(Span(c.ShiftAt(L(r.at))), r.shift);
    }
    // NextShift looks strictly past the moment: Friday's night shift starts at exactly 22:00 and
    // is not the answer, Monday's first shift is. A caller that wants a shift starting right now
    // must ask ShiftAt first.
    EXPECT_EQ(Span(c.NextShift(L("2026-03-06 22:00"))), "2026-03-09T06:00:00+01:00 2026-03-09T14:00:00+01:00");
    EXPECT_EQ(Span(c.NextShift(L("2026-03-02 05:00"))), "2026-03-02T06:00:00+01:00 2026-03-02T14:00:00+01:00");
}

// The expected time is the shift's real length less the part of each break inside it. With breaks
// 13:30-14:30 and 05:00-06:10 a shift 06:00-14:00 loses 30 and 10 minutes: 8:00 becomes 7:20.
TEST_F(Prague, WorkingTimeIsRealElapsedTimeLessBreaks)
{
    struct Row {
        const char* keys;
        const char* at;  // a moment in the shift
        const char* shift;
        const char* worked;  // the whole shift's working time
    };
    // No row sets Dny, so every day has shifts. The rows at the clock changes need that, as both
    // changes fall on a Sunday.
    const Row rows[] = {
        {"Smeny=06:00-14:00\n", "2026-03-02 07:00", "2026-03-02T06:00:00+01:00 2026-03-02T14:00:00+01:00", "8:00:00"},
        {"Smeny=06:00-14:00\nPrestavky=09:00-09:15;11:30-12:00\n", "2026-03-02 07:00",
         "2026-03-02T06:00:00+01:00 2026-03-02T14:00:00+01:00", "7:15:00"},
        // A break partly outside the shift counts only inside it.
        {"Smeny=06:00-14:00\nPrestavky=13:30-14:30;05:00-06:10\n", "2026-03-02 07:00",
         "2026-03-02T06:00:00+01:00 2026-03-02T14:00:00+01:00", "7:20:00"},
        {"Smeny=22:00-06:00\n", "2026-03-03 01:00", "2026-03-02T22:00:00+01:00 2026-03-03T06:00:00+01:00", "8:00:00"},
        {"Smeny=22:00-06:00\nPrestavky=23:50-00:10;02:00-02:30\n", "2026-03-03 01:00",
         "2026-03-02T22:00:00+01:00 2026-03-03T06:00:00+01:00", "7:10:00"},
        {"Smeny=14:00-00:00\n", "2026-03-02 23:59", "2026-03-02T14:00:00+01:00 2026-03-03T00:00:00+01:00", "10:00:00"},
        // The night of the March change has 7 hours, of the October change 9.
        {"Smeny=22:00-06:00\n", "2026-03-28 23:00", "2026-03-28T22:00:00+01:00 2026-03-29T06:00:00+02:00", "7:00:00"},
        {"Smeny=22:00-06:00\n", "2026-10-24 23:00", "2026-10-24T22:00:00+02:00 2026-10-25T06:00:00+01:00", "9:00:00"},
        // A break in the doubled hour is taken at its first occurrence.
        {"Smeny=22:00-06:00\nPrestavky=02:00-02:30\n", "2026-10-24 23:00",
         "2026-10-24T22:00:00+02:00 2026-10-25T06:00:00+01:00", "8:30:00"},
        // A start in the gap moves to the first time after it; a start in
        // the doubled hour is its first occurrence.
        {"Smeny=02:30-04:00\n", "2026-03-29 03:30", "2026-03-29T03:00:00+02:00 2026-03-29T04:00:00+02:00", "1:00:00"},
        {"Smeny=02:30-04:00\n", "2026-10-25 03:30", "2026-10-25T02:30:00+02:00 2026-10-25T04:00:00+01:00", "2:30:00"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.keys) + r.at);
        const TCalendar c = CalendarOf(r.keys);
        const std::optional<TInstance> s = c.ShiftAt(L(r.at));
        EXPECT_EQ(Span(s), r.shift);
        // A failed EXPECT above does not end the row, so the shift must be checked before it is
        // dereferenced.
        if (s) {
            EXPECT_EQ(Hours(c.WorkedMs(*s, s->start, s->end)), r.worked);
        }
    }
}

// Breaks follow the same border rule as shifts: 09:00 is already break, 09:15 is work again.
// Saturday 05:00 counts as work because Friday's night shift is still running, while 06:30 that
// day does not.
TEST_F(Prague, WorkingOrNot)
{
    // There is no afternoon shift here, so 14:00 falls into a gap between shifts rather than into
    // a break.
    const TCalendar c = CalendarOf("Smeny=06:00-14:00;22:00-06:00\nPrestavky=09:00-09:15;23:50-00:10\nDny=Po-Pá\n");
    struct Row {
        const char* at;
        bool working;
    };
    const Row rows[] = {
        {"2026-03-02 05:59:59", false}, {"2026-03-02 06:00", true},     {"2026-03-02 08:59:59", true},
        {"2026-03-02 09:00", false},    {"2026-03-02 09:14:59", false}, {"2026-03-02 09:15", true},
        {"2026-03-02 14:00", false},    {"2026-03-02 23:49:59", true},  {"2026-03-02 23:50", false},
        {"2026-03-03 00:09:59", false}, {"2026-03-03 00:10", true},     {"2026-03-07 05:00", true},
        {"2026-03-07 06:30", false},    {"2026-03-08 12:00", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.at);
        EXPECT_EQ(c.Working(L(r.at)), r.working);
    }
}

// The answer is the earliest moment by which the working time has passed. Ten minutes from 08:50
// end at 09:00, where the break starts, not at 09:15 after it; likewise five full days end on
// Friday at 22:00, and one minute more lands on Monday at 06:01.
TEST_F(Prague, AfterWorkingSkipsBreaksGapsAndDaysOff)
{
    const TCalendar c =
        CalendarOf("Smeny=06:00-14:00;14:00-22:00\nPrestavky=09:00-09:15;18:00-18:30\nDny=Po-Pá\n");
    // A limit far past the latest expected time, so it never decides a row here.
    const TTime year = L("2027-12-31 00:00");
    struct Row {
        const char* from;
        std::int64_t minutes;
        const char* at;
    };
    const Row rows[] = {
        {"2026-03-02 08:00", 30, "2026-03-02T08:30:00+01:00"},
        // Across a break.
        {"2026-03-02 08:50", 20, "2026-03-02T09:25:00+01:00"},
        {"2026-03-02 08:50", 10, "2026-03-02T09:00:00+01:00"},
        // From inside a break.
        {"2026-03-02 09:05", 1, "2026-03-02T09:16:00+01:00"},
        // Across the shift change, and a break in the next shift.
        {"2026-03-02 13:30", 300, "2026-03-02T19:00:00+01:00"},
        // Across the night's gap.
        {"2026-03-02 21:30", 60, "2026-03-03T06:30:00+01:00"},
        // Across the weekend.
        {"2026-03-06 21:00", 120, "2026-03-09T07:00:00+01:00"},
        {"2026-03-07 12:00", 1, "2026-03-09T06:01:00+01:00"},
        // Weeks ahead: 5 working days of 15:15 each.
        {"2026-03-02 06:00", 5 * 915, "2026-03-06T22:00:00+01:00"},
        {"2026-03-02 06:00", 5 * 915 + 1, "2026-03-09T06:01:00+01:00"},
        {"2026-03-02 06:00", 20 * 915, "2026-03-27T22:00:00+01:00"},
        // Across the March change, which falls on a Sunday: no working time touches it.
        {"2026-03-02 06:00", 25 * 915, "2026-04-03T22:00:00+02:00"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.from) + " +" + std::to_string(r.minutes));
        EXPECT_EQ(Text(c.AfterWorking(L(r.from), r.minutes * 60000, year)), r.at);
    }
}

// The walk that takes whole weeks at once ends where one taking each shift
// in turn ends, also across both clock changes and a year ahead.
std::optional<TTime> ShiftByShift(const TCalendar& c, TTime from, std::int64_t ms)
{
    TTime t = from;
    // The bound only guarantees an end. The largest amount used, 2500 hours, takes little more
    // than 300 shifts of about eight hours.
    for (int n = 0; n < 5000; ++n) {
        // The order matters: NextShift passes over a shift that starts exactly at t, which is
        // where t stands after back-to-back shifts.
        std::optional<TInstance> s = c.ShiftAt(t);
        if (!s) s = c.NextShift(t);
        if (!s) return std::nullopt;
        // The pieces of work between the breaks must come in time order, since the remaining time
        // is spent on them one after another.
        for (const TWork& w : c.Work(*s)) {
            // Cuts off what lies before t, which matters when the walk starts in the middle of a
            // shift.
            const TTime a = std::max(t, TTime{} + std::chrono::milliseconds(w.fromMs));
            const TTime b = TTime{} + std::chrono::milliseconds(w.toMs);
            // A piece already over would give a negative length and add to the remaining time
            // instead of reducing it.
            if (b <= a) continue;
            const std::int64_t avail = std::chrono::duration_cast<std::chrono::milliseconds>(b - a).count();
            // With >= an amount that runs out exactly at the end of a piece ends there, and not at
            // the start of the next one.
            if (avail >= ms) return a + std::chrono::milliseconds(ms);
            ms -= avail;
        }
        // The end no longer belongs to the shift, so each round moves on to a later one.
        t = s->end;
    }
    return std::nullopt;
}

TEST_F(Prague, AfterWorkingAgreesWithAShiftByShiftWalk)
{
    // Chosen to strain the weekly repeat: work nearly round the clock, nights that cross the
    // Sunday changes, shifts with borders inside the hour that is skipped or doubled, and a single
    // day a week.
    const char* const settings[] = {
        "Smeny=06:00-14:00;14:00-22:00;22:00-06:00\nPrestavky=02:00-02:20;09:00-09:15\nDny=Po-Pá\n",
        "Smeny=22:00-06:00\nDny=So-Ne\n",
        "Smeny=00:30-02:15;02:30-03:30;04:00-00:15\n",
        "Smeny=07:00-15:30\nPrestavky=12:00-12:30\nDny=St\n",
    };
    const char* const starts[] = {"2026-01-05 10:00", "2026-03-20 03:00", "2026-10-20 23:00", "2026-07-01 00:00"};
    const std::int64_t hours[] = {1, 7, 30, 170, 600, 1700, 2500};
    for (const char* keys : settings) {
        const TCalendar c = CalendarOf(keys);
        for (const char* start : starts) {
            const TTime from = L(start);
            const TTime limit = from + std::chrono::hours(24 * 366);
            for (std::int64_t h : hours) {
                // Whole hours often end exactly on a border of a shift or break. One millisecond
                // more must step over it, and one short of half an hour lands just before such a
                // border.
                for (std::int64_t extra : {0LL, 1LL, 1799999LL}) {
                    const std::int64_t ms = h * 3600000 + extra;
                    SCOPED_TRACE(std::string(keys) + start + " " + std::to_string(ms));
                    std::optional<TTime> expected = ShiftByShift(c, from, ms);
                    // The reference walk knows no limit, so a later result is dropped here; one
                    // exactly at the limit would stay. With Wednesdays only, 600 hours take 75
                    // weeks, and "none" is expected.
                    if (expected && *expected > limit) expected.reset();
                    EXPECT_EQ(Text(c.AfterWorking(from, ms, limit)), Text(expected));
                }
            }
        }
    }
}

// One shift of 8 hours a day makes the amounts countable in days. The 366th shift ends on
// 2027-03-02 at 14:00, before the limit of 2027-03-03 06:00; the 367th only starts at the limit,
// so its end is out of reach.
TEST_F(Prague, AfterWorkingBeyondAYearIsNone)
{
    const TCalendar c = CalendarOf("Smeny=06:00-14:00\n");
    const TTime from = L("2026-03-02 06:00");
    const TTime limit = from + std::chrono::hours(24 * 366);
    EXPECT_EQ(Text(c.AfterWorking(from, 366LL * 8 * 3600000, limit)), "2027-03-02T14:00:00+01:00");
    EXPECT_EQ(Text(c.AfterWorking(from, 367LL * 8 * 3600000, limit)), "none");
    EXPECT_EQ(Text(c.AfterWorking(from, 5000LL * 8 * 3600000, limit)), "none");
}

} // namespace
} // namespace pace::testing

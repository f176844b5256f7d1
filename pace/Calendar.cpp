// The shift calendar on the local clock.
#include <algorithm>
#include <chrono>

#include "pace/LocalTime.h"
#include "pace/Pace.h"

namespace pace {

namespace {

constexpr int kDay = 24 * 60;
// How far ahead the clock changes are looked for: past the 366 days plan
// done at looks ahead, with a month to spare so it is done once a month.
constexpr std::int64_t kScanDays = 400;

std::int64_t Ms(TTime t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

TTime AtMs(std::int64_t ms) { return TTime{} + std::chrono::milliseconds(ms); }

std::int64_t DayOfMs(std::int64_t ms) { return local::DayOf(local::FloorDiv(ms, 1000)); }

// The instant of a wall time `minutes` after the midnight of `day`, in ms.
std::int64_t WallMs(std::int64_t day, int minutes)
{
    // `minutes` may pass 1440: 1800 is 06:00 on the day after `day`.
    return local::Resolve(day * 86400 + std::int64_t(minutes) * 60) * 1000;
}

} // namespace

TCalendar::TCalendar(const TShiftSettings& settings) : days_(settings.days)
{
    for (const TSpan& span : settings.shifts) {
        // An end not after the start falls on the next day: 22:00 to 06:00 is kept as 1320 to
        // 1800, and equal times make a shift of 24 hours.
        TShiftDay shift{span.from, span.to > span.from ? span.to : span.to + kDay, {}};
        // The breaks inside the shift, wherever a day puts them; a break
        // outside every shift counts nowhere.
        std::vector<TSegment> cuts;
        for (const TSpan& b : settings.breaks) {
            const int length = (b.to > b.from ? b.to : b.to + kDay) - b.from;
            // A break is given as a time of day while a shift may reach into the next, so it is
            // tried a day earlier, on the day and a day later. In the shift 1320 to 1800, a break
            // from 02:00 to 02:30 fits with k = 1, as 1560 to 1590.
            for (int k = -1; k <= 1; ++k) {
                const int from = std::max(b.from + k * kDay, shift.from);
                const int to = std::min(b.from + k * kDay + length, shift.to);
                if (from < to) cuts.push_back({from, to});
            }
        }
        std::sort(cuts.begin(), cuts.end(), [](const TSegment& a, const TSegment& b) { return a.from < b.from; });
        int at = shift.from;
        for (const TSegment& cut : cuts) {
            if (cut.from > at) shift.work.push_back({at, cut.from});
            // Taking the larger keeps a break that lies inside a longer one from moving `at` back
            // and counting break time as work.
            at = std::max(at, cut.to);
        }
        if (at < shift.to) shift.work.push_back({at, shift.to});
        shifts_.push_back(std::move(shift));
    }
    // Working time by the wall clock, as if the clocks never changed. DayMs and AfterWorking use
    // these sums as a shortcut and correct the days that a change touches.
    for (int weekday = 0; weekday < 7; ++weekday) {
        if (!(days_ & (1u << weekday))) continue;
        for (const TShiftDay& shift : shifts_)
            for (const TSegment& w : shift.work) nominal_[weekday] += std::int64_t(w.to - w.from) * 60000;
        week_ += nominal_[weekday];
    }
}

bool TCalendar::Runs(std::int64_t day) const
{
    return days_ & (1u << local::Weekday(day));
}

TInstance TCalendar::Instance(std::int64_t day, int index) const
{
    const TShiftDay& s = shifts_[index];
    return TInstance{AtMs(WallMs(day, s.from)), AtMs(WallMs(day, s.to)), day, index};
}

std::optional<TInstance> TCalendar::ShiftAt(TTime t) const
{
    const std::int64_t day = DayOfMs(Ms(t));
    // A shift runs less than two days after the midnight of its own.
    for (std::int64_t d = day - 1; d <= day; ++d) {
        if (!Runs(d)) continue;
        for (int i = 0; i < int(shifts_.size()); ++i) {
            const TInstance shift = Instance(d, i);
            if (shift.start <= t && t < shift.end) return shift;
        }
    }
    return std::nullopt;
}

std::optional<TInstance> TCalendar::NextShift(TTime t) const
{
    const std::int64_t day = DayOfMs(Ms(t));
    for (std::int64_t d = day - 1; d <= day + 8; ++d) {
        if (!Runs(d)) continue;
        for (int i = 0; i < int(shifts_.size()); ++i) {
            const TInstance shift = Instance(d, i);
            // The first match in the order of the settings is returned. A shift that a clock
            // change leaves without length is passed over.
            if (shift.start > t && shift.start < shift.end) return shift;
        }
    }
    return std::nullopt;
}

bool TCalendar::Working(TTime t) const
{
    const std::optional<TInstance> shift = ShiftAt(t);
    if (!shift) return false;
    const std::int64_t ms = Ms(t);
    for (const TWork& w : Work(*shift))
        if (w.fromMs <= ms && ms < w.toMs) return true;
    return false;
}

std::vector<TWork> TCalendar::Work(const TInstance& shift) const
{
    std::vector<TWork> work;
    for (const TSegment& s : shifts_[shift.index].work) {
        // Each edge is resolved by itself, so the stretch gets its real length when the clocks
        // change within it.
        const TWork w{WallMs(shift.day, s.from), WallMs(shift.day, s.to)};
        if (w.fromMs < w.toMs) work.push_back(w);
    }
    return work;
}

std::int64_t TCalendar::WorkedMs(const TInstance& shift, TTime from, TTime to) const
{
    const std::int64_t a = Ms(from);
    const std::int64_t b = Ms(to);
    std::int64_t worked = 0;
    for (const TWork& w : Work(shift)) worked += std::max<std::int64_t>(0, std::min(b, w.toMs) - std::max(a, w.fromMs));
    return worked;
}

std::vector<TWork> TCalendar::DayWork(std::int64_t day) const
{
    std::vector<TWork> work;
    if (!Runs(day)) return work;
    for (int i = 0; i < int(shifts_.size()); ++i) {
        const std::vector<TWork> shift = Work(Instance(day, i));
        work.insert(work.end(), shift.begin(), shift.end());
    }
    return work;
}

std::int64_t TCalendar::DayExactMs(std::int64_t day) const
{
    std::int64_t ms = 0;
    for (const TWork& w : DayWork(day)) ms += w.toMs - w.fromMs;
    return ms;
}

void TCalendar::ScanChanges(std::int64_t day) const
{
    // The list is kept while it still covers the days asked for. A scan reaches 400 days ahead and
    // 370 are needed, so it serves until `day` has moved on by more than 30.
    if (scannedFrom_ <= day - 1 && day + 370 <= scannedTo_) return;
    scannedFrom_ = day - 2;
    scannedTo_ = day + kScanDays;
    changeDays_.clear();
    // Noon UTC of each day: within a day of the local one whatever the zone.
    std::int64_t t = scannedFrom_ * 86400 + 43200;
    std::int64_t offset = local::OffsetAt(t);
    for (std::int64_t d = scannedFrom_; d < scannedTo_; ++d, t += 86400) {
        const std::int64_t next = local::OffsetAt(t + 86400);
        if (next == offset) continue;
        std::int64_t lo = t;
        std::int64_t hi = t + 86400;
        // Halves the day until `lo` is the last second with the old offset and `hi` the first
        // after it.
        while (hi - lo > 1) {
            const std::int64_t mid = lo + (hi - lo) / 2;
            if (local::OffsetAt(mid) == offset) lo = mid;
            else hi = mid;
        }
        // Both sides are kept, as a change at midnight has them on different local days.
        changeDays_.push_back(local::DayOf(lo));
        changeDays_.push_back(local::DayOf(hi));
        offset = next;
    }
}

// The day before a change counts too: a shift from 22:00 that evening to 06:00 lasts nine hours
// when the clocks go back by one in the night.
bool TCalendar::Irregular(std::int64_t day) const
{
    // The shifts of a day lie within it and the next.
    for (std::int64_t c : changeDays_)
        if (c == day || c == day + 1) return true;
    return false;
}

// Irregular reads the list that ScanChanges fills, so the scan has to be made for these days
// first.
std::int64_t TCalendar::DayMs(std::int64_t day) const
{
    return Irregular(day) ? DayExactMs(day) : nominal_[local::Weekday(day)];
}

// Finds the moment at which `ms` of working time have passed since `from`, or nothing if that is
// later than `limit`. It walks yesterday and today stretch by stretch, jumps whole weeks, then
// goes day by day and walks only the day in which the moment falls.
std::optional<TTime> TCalendar::AfterWorking(TTime from, std::int64_t ms, TTime limit) const
{
    const std::int64_t start = Ms(from);
    const std::int64_t last = Ms(limit);
    std::int64_t need = ms;
    const auto within = [&](std::int64_t at) -> std::optional<TTime> {
        if (at > last) return std::nullopt;
        return AtMs(at);
    };
    if (need <= 0) return within(start);
    // Through the stretches of a day from `start` on; true once `need` is met.
    std::int64_t done = 0;
    const auto walk = [&](std::int64_t day) {
        for (const TWork& w : DayWork(day)) {
            if (w.toMs <= start) continue;
            const std::int64_t a = std::max(w.fromMs, start);
            if (w.toMs - a >= need) {
                done = a + need;
                return true;
            }
            need -= w.toMs - a;
        }
        return false;
    };

    const std::int64_t today = DayOfMs(start);
    ScanChanges(today);
    for (std::int64_t d = today - 1; d <= today; ++d)
        if (walk(d)) return within(done);
    if (week_ == 0) return std::nullopt;

    std::int64_t day = today + 1;
    const std::int64_t lastDay = DayOfMs(last) + 1;
    // Whole weeks at once, less one, so a clock change inside them cannot
    // carry past the moment; the days they hold that a change touches
    // count as they run.
    std::int64_t weeks = need / week_;
    if (weeks >= 2) {
        // With 40 hours a week and 200 needed, 5 weeks become 4, which leaves 40 hours to the
        // daily loop.
        weeks = std::min(weeks - 1, (lastDay - day) / 7 + 1);
        const auto span = [&](std::int64_t w) {
            std::int64_t ms = w * week_;
            std::vector<std::int64_t> touched;
            for (std::int64_t c : changeDays_)
                for (std::int64_t d = c - 1; d <= c; ++d)
                    if (d >= day && d < day + 7 * w) touched.push_back(d);
            std::sort(touched.begin(), touched.end());
            // The two sides of a change often share a day, and a day may be corrected only once.
            touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
            for (std::int64_t d : touched) ms += DayExactMs(d) - nominal_[local::Weekday(d)];
            return ms;
        };
        // Weeks are given back while they would cover the whole need, so some of it is left and
        // the moment lies after the jump.
        std::int64_t ms = span(weeks);
        while (weeks > 0 && ms >= need) ms = span(--weeks);
        need -= ms;
        day += 7 * weeks;
    }
    for (; day <= lastDay; ++day) {
        const std::int64_t ms = DayMs(day);
        if (ms >= need && ms > 0) {
            walk(day);
            return within(done);
        }
        need -= ms;
    }
    return std::nullopt;
}

} // namespace pace

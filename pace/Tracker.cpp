// The tracker: the running shift's pieces, working time, rate and target.
#include <algorithm>
#include <chrono>

#include "pace/LocalTime.h"
#include "pace/Pace.h"

namespace pace {

namespace {

using std::chrono::milliseconds;

std::int64_t Ms(TTime t) { return std::chrono::duration_cast<milliseconds>(t.time_since_epoch()).count(); }

// Sums the part of each work period that lies between `from` and `to`. With work 06:00-10:00 and
// 10:15-14:00, 09:50 to 10:20 gives 10 + 5 = 15 minutes. A period outside the span, or a `to`
// before `from`, adds 0, not a negative time.
std::int64_t Overlap(const std::vector<TWork>& work, TTime from, TTime to)
{
    const std::int64_t a = Ms(from);
    const std::int64_t b = Ms(to);
    std::int64_t ms = 0;
    for (const TWork& w : work) ms += std::max<std::int64_t>(0, std::min(b, w.toMs) - std::max(a, w.fromMs));
    return ms;
}

// As the board's fields: differences of counts wrap in 32 bits.
std::int32_t Wrapped(std::int64_t value) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(value)); }

constexpr std::int64_t kHourMs = 3600 * 1000;
constexpr std::int64_t kRateAfterMs = 60 * 1000;
constexpr auto kLookAhead = std::chrono::hours(24 * 366);

} // namespace

TPace::TPace(const TShiftSettings& settings, std::optional<publish::TRecorded> recorded, THooks hooks)
    : calendar_(settings), takt_(settings.taktMs), tolerance_(settings.tolerance), kept_(settings.kept),
      recorded_(recorded), hooks_(std::move(hooks))
{
}

// The target is always computed from the whole working time, so a new takt also applies to the
// hours already worked: after 3600 s, going from 60 s to 30 s a piece moves the target from 60 to
// 120.
void TPace::SetTakt(std::optional<std::int64_t> ms)
{
    takt_ = ms;
    dirty_ = true;
}

// The time since the last call is charged first, with the old `link_` and `now_`, because it
// passed under the old state. Only then may the shift change and the new state be taken over.
void TPace::Advance(const publish::TShown& shown, TTime time)
{
    if (!started_) {
        started_ = true;
        now_ = time;
        link_ = shown.link;
        LookForShift(time);
    }
    if (shift_ && counting_) {
        const std::int64_t ms = Overlap(work_, std::max(now_, *counting_), std::min(time, shift_->end));
        AddWorked(ms);
        if (!link_) silentMs_ += ms;
    }
    // A clock set back leaves the shift at once.
    if (shift_ && time < shift_->start) EndShift();
    // The end is only marked here. Pieces reported later in the same tick still belong to this
    // shift, and the next Tick closes it.
    if (shift_ && time >= shift_->end) endDue_ = true;
    // After a clock set back, `lookAt_` may lie too far ahead, so the calendar is asked again at
    // once.
    if (!shift_ && (time >= lookAt_ || time < now_)) LookForShift(time);
    now_ = time;
    link_ = shown.link;
    plan_ = shown.plan;
    if (shown.made) {
        const bool first = !count_;
        count_ = shown.made;
        if (first) FirstReading(*shown.made, time);
    }
    if (InWork(time)) standing_ = false;
    dirty_ = true;
}

void TPace::LookForShift(TTime time)
{
    if (const std::optional<TInstance> shift = calendar_.ShiftAt(time)) {
        StartShift(*shift, time);
        return;
    }
    // Remembers when the next shift starts, so the calendar need not be asked on every call.
    // Without a next shift it is asked again after 24 hours.
    const std::optional<TInstance> next = calendar_.NextShift(time);
    lookAt_ = next ? next->start : time + std::chrono::hours(24);
}

void TPace::StartShift(const TInstance& shift, TTime time)
{
    shift_ = shift;
    work_ = calendar_.Work(shift);
    counting_.reset();
    made_ = 0;
    worked_ = 0;
    silentMs_ = 0;
    ClearRing(0);
    standing_ = false;
    // A shift whose start the board did not see begins at its first reading.
    if (!count_) return;
    // The shift counts from its planned start even when the call comes a little later: at
    // 06:00:00.400 for a 06:00 start, the 400 ms are added below.
    counting_ = shift.start;
    const std::int64_t ms = Overlap(work_, shift.start, time);
    AddWorked(ms);
    if (!link_) silentMs_ += ms;
    Keep(*count_);
}

void TPace::EndShift()
{
    endDue_ = false;
    if (counting_) {
        // Live() returns empty figures without a shift, so the last ones must be taken before
        // `shift_` and `counting_` are reset. A shift that never had a reading is closed without a
        // summary.
        stood_ = Live();
        standing_ = true;
        if (hooks_.ended) {
            TSummary s{shift_->start, shift_->end, made_, stood_.target, stood_.difference, silentMs_ / 60000};
            hooks_.ended(s);
        }
    }
    shift_.reset();
    counting_.reset();
    work_.clear();
}

std::int64_t TPace::PiecesSince(std::int32_t count, std::int32_t base)
{
    // Wrapping keeps the difference right when the count passes its 32-bit limit: from 2147483640
    // to -2147483640 is 16 pieces. A negative result is taken as a reset, and then the recorded
    // count, if not below the base either, gives the pieces up to it.
    const std::int32_t pieces = Wrapped(std::int64_t(count) - base);
    if (pieces >= 0) return pieces;
    if (recorded_) {
        const std::int32_t recorded = Wrapped(std::int64_t(recorded_->count) - base);
        if (recorded >= 0) return recorded;
    }
    if (hooks_.say)
        hooks_.say("pace: the device was reset while the board was off (count " + std::to_string(count) +
                   " below Smena/Zaklad " + std::to_string(base) +
                   "); the shift's pieces before it are not known and it counts on from 0");
    return 0;
}

void TPace::FirstReading(std::int32_t count, TTime time)
{
    firstReading_ = time;
    // The kept start serves the first reading only. If it lies in the running shift, counting
    // resumes from it; if it lies in a shift that has ended since, that shift's summary is
    // reported now.
    const std::optional<TKept> kept = kept_;
    kept_.reset();
    if (kept && shift_ && kept->start >= shift_->start && kept->start < shift_->end && kept->start <= time) {
        // The board was restarted in the shift: it counts on, the pieces
        // made while it was off included; the rate is taken from now.
        counting_ = kept->start;
        made_ = PiecesSince(count, kept->base);
        worked_ = calendar_.WorkedMs(*shift_, kept->start, time);
        ClearRing(worked_);
        // After a reset the old base lies above the count, so a new one is stored: with count 20
        // and 40 pieces made it becomes -20, and the next restart finds the 40 again.
        if (Wrapped(std::int64_t(count) - kept->base) < 0) Keep(count);
        return;
    }
    if (kept) {
        const std::optional<TInstance> ended = calendar_.ShiftAt(kept->start);
        if (ended && ended->end <= time && !(shift_ && *ended == *shift_)) {
            TSummary s;
            s.start = ended->start;
            s.end = ended->end;
            s.made = PiecesSince(count, kept->base);
            s.target = Target(calendar_.WorkedMs(*ended, kept->start, ended->end));
            if (s.target) s.difference = s.made - *s.target;
            if (hooks_.ended) hooks_.ended(s);
            stood_ = TFigures{};
            stood_.made = s.made;
            stood_.target = s.target;
            stood_.difference = s.difference;
            stood_.behind = s.difference && *s.difference < -tolerance_;
            standing_ = !shift_;
        }
    }
    if (shift_ && !counting_) {
        counting_ = time;
        Keep(count);
    }
}

// Stores the count that stands for zero pieces, chosen so that count minus base equals `made_`:
// count 500 with 120 made gives 380.
void TPace::Keep(std::int32_t count)
{
    if (hooks_.keep && counting_) hooks_.keep(TKept{*counting_, Wrapped(std::int64_t(count) - made_)});
}

bool TPace::InWork(TTime time) const
{
    const std::int64_t ms = Ms(time);
    // A period includes its start but not its end, so at exactly 10:00 a period ending at 10:00 is
    // over.
    for (const TWork& w : work_)
        if (w.fromMs <= ms && ms < w.toMs) return true;
    return false;
}

void TPace::ClearRing(std::int64_t worked)
{
    ring_.fill(0);
    ringPieces_ = 0;
    ringSecond_ = worked / 1000;
    // Rate() must not divide by working time from before the ring was emptied, so the point where
    // it starts afresh is kept.
    ringFrom_ = worked;
}

// The ring has one slot for each second of working time, not clock time, so a break pushes no
// pieces out of the window. Each second entered clears the slot last used a full window ago and
// takes its pieces off the sum; a jump of a whole window empties everything.
void TPace::AddWorked(std::int64_t ms)
{
    if (ms <= 0) return;
    worked_ += ms;
    const std::int64_t second = worked_ / 1000;
    if (second - ringSecond_ >= kWindowSeconds) {
        ring_.fill(0);
        ringPieces_ = 0;
    } else {
        while (ringSecond_ < second) {
            std::int64_t& slot = ring_[++ringSecond_ % kWindowSeconds];
            ringPieces_ -= slot;
            slot = 0;
        }
    }
    ringSecond_ = second;
}

std::optional<std::int64_t> TPace::Rate() const
{
    // With less than a minute of work in the ring, a few pieces would give a wild rate, so there
    // is none yet. Later, 30 pieces in 90 s give 30 * 3600000 / 90000 = 1200 an hour.
    if (worked_ - ringFrom_ < kRateAfterMs) return std::nullopt;
    const std::int64_t from = std::max(ringFrom_, (ringSecond_ - kWindowSeconds + 1) * 1000);
    return ringPieces_ * kHourMs / (worked_ - from);
}

std::optional<std::int64_t> TPace::Target(std::int64_t worked) const
{
    if (!takt_) return std::nullopt;
    return worked / *takt_;
}

std::optional<TTime> TPace::PlanDoneAt(std::optional<std::int64_t> rate) const
{
    if (!count_ || !rate || *rate <= 0) return std::nullopt;
    const std::int64_t remaining = Wrapped(std::int64_t(plan_) - *count_);
    if (remaining <= 0) return std::nullopt;
    // Rounded up, so the time is enough for the last piece: 10 pieces at 7 an hour need 5142858
    // ms. The finish is then rounded up to a full minute as well; one already on the minute stays.
    const std::int64_t need = (remaining * kHourMs + *rate - 1) / *rate;
    const std::optional<TTime> at = calendar_.AfterWorking(now_, need, now_ + kLookAhead);
    if (!at) return std::nullopt;
    const std::int64_t ms = Ms(*at);
    const std::int64_t minute = local::FloorDiv(ms + 59999, 60000) * 60000;
    return TTime{} + milliseconds(minute);
}

TFigures TPace::Live() const
{
    TFigures f;
    if (!shift_ || !counting_) return f;
    f.made = made_;
    f.target = Target(worked_);
    if (f.target) {
        f.difference = made_ - *f.target;
        // Being short by exactly the tolerance is not yet behind: with tolerance 5, a difference
        // of -5 passes and -6 does not.
        f.behind = *f.difference < -tolerance_;
    }
    f.rate = Rate();
    f.planDoneAt = PlanDoneAt(f.rate);
    return f;
}

const TFigures& TPace::Figures() const
{
    if (!dirty_) return figures_;
    dirty_ = false;
    // The frozen figures are shown only outside working time. Once the end is due, live ones are
    // used until EndShift freezes the final figures.
    TFigures f = standing_ && !endDue_ && !InWork(now_) ? stood_ : Live();
    const bool running = shift_ && !endDue_;
    f.shift = running ? std::optional<TTime>(shift_->start) : std::nullopt;
    f.working = running && InWork(now_);
    f.inBreak = running && !f.working;
    f.lampAhead = f.working && f.target && !f.behind;
    // Unlike the other lamp, this one stays on through a break. Without a target both are off.
    f.lampBehind = f.shift && f.target && f.behind;
    figures_ = f;
    return figures_;
}

void TPace::Tick(const publish::TShown& shown, TTime time)
{
    // The old shift must be closed before Advance, which looks for a new one only while `shift_`
    // is empty; so a shift that follows directly starts in the same call.
    if (endDue_) EndShift();
    // In a break the figures stand as at its start, with the pieces read
    // at the tick that reached it.
    if (shift_ && counting_ && !standing_ && !InWork(now_)) {
        stood_ = Live();
        standing_ = true;
    }
    Advance(shown, time);
    firstReading_.reset();
}

void TPace::Begin(const publish::TShown& shown, TTime time) { Advance(shown, time); }
void TPace::StateChanged(const publish::TShown& shown, TTime time) { Advance(shown, time); }
void TPace::PlanChanged(std::int32_t, const publish::TShown& shown, TTime time, publish::TSource) { Advance(shown, time); }
void TPace::AnsweringChanged(const publish::TShown& shown, TTime time) { Advance(shown, time); }

void TPace::Produced(std::int64_t pieces, const publish::TShown& shown, TTime time)
{
    // Advance comes first so that the pieces fall into the slot of the current working second. It
    // also marks the figures as outdated.
    Advance(shown, time);
    if (Catching(time) || !shift_ || !counting_) return;
    made_ += pieces;
    ring_[ringSecond_ % kWindowSeconds] += pieces;
    ringPieces_ += pieces;
}

void TPace::Missed(const publish::TMissed&, const publish::TShown& shown, TTime time)
{
    // What the device counted while the board was off is in the count
    // against "Zaklad" already.
    Advance(shown, time);
}

void TPace::Corrected(const publish::TCorrection& c, const publish::TShown& shown, TTime time)
{
    Advance(shown, time);
    if (Catching(time) || !shift_ || !counting_) return;
    // Not production: the count standing for zero moves with it.
    Keep(c.after);
}

std::string PlanDoneText(std::optional<TTime> at, TTime now)
{
    if (!at) return "--:--";
    const std::time_t t = std::chrono::system_clock::to_time_t(*at);
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[32];
    // The date is added only when the finish falls on another local day: "14:05" today, "03.02.
    // 06:30" otherwise.
    if (local::DayOf(t) == local::DayOf(std::chrono::system_clock::to_time_t(now)))
        std::snprintf(text, sizeof text, "%02d:%02d", tm.tm_hour, tm.tm_min);
    else
        std::snprintf(text, sizeof text, "%02d.%02d. %02d:%02d", tm.tm_mday, tm.tm_mon + 1, tm.tm_hour, tm.tm_min);
    return text;
}

} // namespace pace

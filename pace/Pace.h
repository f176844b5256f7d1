#pragma once
// The pace of the line: section "Smena" of the settings file (the shifts,
// their breaks, the days they run, the takt and the tolerance), the shift
// calendar in the board's local time zone, and the tracker that turns the
// board's count into the figures of the running shift: the pieces made in
// it, the target by now, the difference, the rate, when the plan will be
// done. All figures are integers (milliseconds, pieces); nothing is held
// in binary floating point, so 0,3 s over a takt of 0,1 s is 3 pieces.
//
// Working time is shift time minus breaks on a day in "Dny", counted as
// real elapsed time: a 22:00-06:00 shift across the October change has
// 9 hours, across the March change 7. A wall time that does not exist
// (the March gap) is the first one after it that does; one that occurs
// twice (the October hour) is taken at its first occurrence.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "publish/Feed.h"
#include "publish/Settings.h"
#include "publish/Text.h"

class TIniFile;

namespace pace {

using publish::TTime;

inline constexpr std::string_view kSection = "Smena";

// A span of the day in minutes from midnight, 0 to 1439. An end at or
// before the start lies on the next day ("22:00-06:00", "14:00-00:00").
struct TSpan {
    int from = 0;
    int to = 0;
    bool operator==(const TSpan&) const = default;
};

// What the board kept for a restart: "Smena"/"Zacatek" and "Smena"/"Zaklad".
struct TKept {
    TTime start{};            // when the board began counting the shift (its start, when it saw it)
    std::int32_t base = 0;    // the device count that stands for zero pieces of that shift
    bool operator==(const TKept&) const = default;
};

struct TShiftSettings {
    std::vector<TSpan> shifts;                 // at least one, none overlapping, in the order of their start
    std::vector<TSpan> breaks;                 // none overlapping
    std::uint8_t days = 0x7f;                  // bit 0 Monday ... bit 6 Sunday
    std::optional<std::int64_t> taktMs;        // none: no target
    std::int64_t tolerance = 0;                // pieces the line may lag before it is behind
    std::optional<TKept> kept;                 // none when the file holds none (or none usable)
};

// Section "Smena". None, silently, without a "Smeny" key: the board runs as
// it always did. A value that cannot be read or breaks a rule gives exactly
// one line through `say` (key, value, what happens) and none. Kept keys
// that cannot be read give one line and are left out; pace runs on.
std::optional<TShiftSettings> ReadShiftSettings(const TIniFile& ini, const publish::TReport& say);

// "12,5", "12.5", "7", blanks around it: seconds a piece with at most three
// decimals, 0,1 to 86400; the milliseconds, or none for any other text.
std::optional<std::int64_t> ParseTakt(std::string_view text);
// The takt as the operator writes it: "12,5", "7", "0,125".
std::string TaktText(std::int64_t ms);

// One shift as it runs on one day.
struct TInstance {
    TTime start{};
    TTime end{};
    std::int64_t day = 0;  // the local day it starts on, days since 1970-01-01
    int index = 0;         // which of the shifts
    bool operator==(const TInstance&) const = default;
};

// A stretch of working time.
struct TWork {
    std::int64_t fromMs = 0;  // milliseconds since the epoch
    std::int64_t toMs = 0;
};

// The shifts on the calendar of the process's local time zone (TZ).
class TCalendar {
public:
    explicit TCalendar(const TShiftSettings& settings);

    // The shift running at `t` (start <= t < end) on a day in "Dny"; none
    // between shifts and on days off. A shift belongs to the day it starts.
    std::optional<TInstance> ShiftAt(TTime t) const;
    // In a shift and not in a break.
    bool Working(TTime t) const;
    // The first shift that starts after `t`; none when no day runs one.
    std::optional<TInstance> NextShift(TTime t) const;
    // The working stretches of a shift: the shift minus its breaks.
    std::vector<TWork> Work(const TInstance& shift) const;
    // Working milliseconds of `shift` from `from` up to `to`.
    std::int64_t WorkedMs(const TInstance& shift, TTime from, TTime to) const;
    // The moment at which `ms` more working milliseconds have passed after
    // `from` (ms > 0), breaks, gaps and days off skipped; none when it lies
    // beyond `limit` or no working time ever comes. Its cost does not grow
    // with the distance: whole weeks and days are taken at once.
    std::optional<TTime> AfterWorking(TTime from, std::int64_t ms, TTime limit) const;

private:
    struct TSegment {
        int from;  // minutes from the midnight of the shift's day, up to 2880
        int to;
    };
    struct TShiftDay {
        int from;
        int to;
        std::vector<TSegment> work;  // the shift minus its breaks
    };
    bool Runs(std::int64_t day) const;
    TInstance Instance(std::int64_t day, int index) const;
    // The working stretches of the shifts that start on `day`, in order.
    std::vector<TWork> DayWork(std::int64_t day) const;
    std::int64_t DayExactMs(std::int64_t day) const;
    // Whether a clock change may touch the shifts that start on `day`.
    bool Irregular(std::int64_t day) const;
    std::int64_t DayMs(std::int64_t day) const;
    // Finds the clock changes from `day` on for a good year, unless known.
    void ScanChanges(std::int64_t day) const;

    std::vector<TShiftDay> shifts_;
    std::uint8_t days_;
    std::array<std::int64_t, 7> nominal_{};  // working ms of a weekday's shifts without a clock change
    std::int64_t week_ = 0;
    // The local days a clock change falls on, for a good year from
    // scannedFrom_; found once a day at most, a few at a time.
    mutable std::int64_t scannedFrom_ = INT64_MIN;
    mutable std::int64_t scannedTo_ = INT64_MIN;
    mutable std::vector<std::int64_t> changeDays_;
};

// The figures of the running shift, for the board and for MQTT.
struct TFigures {
    // The running shift's start; none between shifts and on days off (not
    // in a break). Then the other figures are the last ended shift's.
    std::optional<TTime> shift;
    bool working = false;                    // in a shift, not in a break
    bool inBreak = false;                    // the figures stand as at the break's start
    std::optional<std::int64_t> made;        // none before any shift was counted
    std::optional<std::int64_t> target;      // none without a takt
    std::optional<std::int64_t> difference;  // made - target
    bool behind = false;                     // difference below -tolerance
    std::optional<std::int64_t> rate;        // pieces an hour; none before 60 working seconds
    std::optional<TTime> planDoneAt;         // rounded up to the minute
    // The lamps: the green one full while working and not behind, the red
    // one full in a shift while behind; both dim without a takt.
    bool lampAhead = false;
    bool lampBehind = false;
    bool operator==(const TFigures&) const = default;
};

// "HH:MM" when `at` is on the local day of `now`, "DD.MM. HH:MM" otherwise,
// "--:--" without one.
std::string PlanDoneText(std::optional<TTime> at, TTime now);

// A shift's summary at its end.
struct TSummary {
    TTime start{};                                // the shift's start
    TTime end{};
    std::int64_t made = 0;
    std::optional<std::int64_t> target;           // none without a takt
    std::optional<std::int64_t> difference;
    // Working minutes the device did not answer; none for a shift that ended
    // while the board was off.
    std::optional<std::int64_t> silentMinutes;
    bool operator==(const TSummary&) const = default;
};

struct THooks {
    // Write "Smena"/"Zacatek" and "Smena"/"Zaklad": at a shift's start, at a
    // correction and at a reset, never a piece at a time.
    std::function<void(const TKept&)> keep;
    // A shift ended (also one that ended while the board was off, at the
    // first reading after the start).
    std::function<void(const TSummary&)> ended;
    // One line for standard error.
    publish::TReport say;
};

// The tracker: a sink of the board's feed, added before its first sample;
// the board reads Figures() after each sample. Pieces are the feed's
// production (corrections and resets are none); what the device counted
// while the board was off comes from "Zaklad" at the first reading, so the
// feed's Missed adds nothing. Time comes with every event. Every event is
// O(1) and the memory never grows: the rate is taken over a fixed ring of
// the last 15 working minutes, by working second. A shift ends at the tick
// after its end, so the pieces read at the tick that passed it are its own.
class TPace : public publish::TSink {
public:
    // `recorded`: where the record left the count, when the board has one;
    // it stands for the shift's pieces when the device was reset while the
    // board was off.
    TPace(const TShiftSettings& settings, std::optional<publish::TRecorded> recorded, THooks hooks);

    // The takt from the next tick on; none takes the target away.
    void SetTakt(std::optional<std::int64_t> ms);
    std::optional<std::int64_t> Takt() const { return takt_; }

    // The figures as of the last event.
    const TFigures& Figures() const;
    const TCalendar& Calendar() const { return calendar_; }

    void Tick(const publish::TShown& shown, TTime time) override;
    void Begin(const publish::TShown& shown, TTime time) override;
    void StateChanged(const publish::TShown& shown, TTime time) override;
    void Produced(std::int64_t pieces, const publish::TShown& shown, TTime time) override;
    void Missed(const publish::TMissed& missed, const publish::TShown& shown, TTime time) override;
    void Corrected(const publish::TCorrection& c, const publish::TShown& shown, TTime time) override;
    void PlanChanged(std::int32_t before, const publish::TShown& shown, TTime time, publish::TSource) override;
    void AnsweringChanged(const publish::TShown& shown, TTime time) override;

private:
    static constexpr int kWindowSeconds = 15 * 60;

    void Advance(const publish::TShown& shown, TTime time);
    void LookForShift(TTime time);
    void StartShift(const TInstance& shift, TTime time);
    void EndShift();
    void FirstReading(std::int32_t count, TTime time);
    // The pieces from `base` to `count`; a count below the base is a reset
    // while the board was off, and the record's last count stands for it.
    std::int64_t PiecesSince(std::int32_t count, std::int32_t base);
    // Hands out the shift's start and the count standing for its zero.
    void Keep(std::int32_t count);
    bool Catching(TTime time) const { return firstReading_ && *firstReading_ == time; }
    bool InWork(TTime time) const;
    void AddWorked(std::int64_t ms);
    void ClearRing(std::int64_t worked);
    std::optional<std::int64_t> Rate() const;
    std::optional<std::int64_t> Target(std::int64_t worked) const;
    std::optional<TTime> PlanDoneAt(std::optional<std::int64_t> rate) const;
    // The figures of the shift counted now, as they run.
    TFigures Live() const;

    TCalendar calendar_;
    std::optional<std::int64_t> takt_;
    std::int64_t tolerance_;
    std::optional<TKept> kept_;               // from the file, until the first reading takes it
    std::optional<publish::TRecorded> recorded_;
    THooks hooks_;

    bool started_ = false;
    TTime now_{};
    TTime lookAt_{};                          // between shifts: when the next one may start
    std::optional<std::int32_t> count_;       // the count shown
    std::int32_t plan_ = 0;
    bool link_ = false;
    std::optional<TTime> firstReading_;       // that reading's own events are counted with it

    std::optional<TInstance> shift_;          // the running shift
    std::vector<TWork> work_;                 // its working stretches
    std::optional<TTime> counting_;           // when the board began counting it; none before a reading
    std::int64_t made_ = 0;
    std::int64_t worked_ = 0;                 // working ms since `counting_`
    std::int64_t silentMs_ = 0;
    // Pieces by working second, the newest at ringSecond_; the rate is
    // taken over them, from ringFrom_ (working ms) on.
    std::array<std::int64_t, kWindowSeconds> ring_{};
    std::int64_t ringPieces_ = 0;
    std::int64_t ringSecond_ = 0;
    std::int64_t ringFrom_ = 0;

    // The shift's end has come; it ends at the next tick, so the pieces
    // read at the tick that passed it are still its own.
    bool endDue_ = false;
    TFigures stood_;                          // what stands in a break and between shifts
    bool standing_ = false;
    mutable TFigures figures_;
    mutable bool dirty_ = true;
};

} // namespace pace

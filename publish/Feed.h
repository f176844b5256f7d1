#pragma once
// What the board shows, fed by the refresh tick and the operator's entries,
// turned into the events that leave the board: the pieces made (the sum of
// the rises of the count), corrections and device resets (a change of the
// count that is no production), plan and product changes, the device going
// silent or answering again. Sinks (the MQTT publisher, the record) take
// them on the user-interface thread and must return at once.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "publish/Text.h"

namespace publish {

// The pace figures on the board's fields, when the settings file has a
// shift calendar ("Smena"). `shift` is none between shifts and on days off.
struct TPaceShown {
    std::optional<TTime> shift;
    std::optional<std::int64_t> made;        // this shift's pieces
    std::optional<std::int64_t> target;      // none without a takt
    std::optional<std::int64_t> difference;
    std::optional<std::int64_t> rate;        // pieces an hour
    std::optional<TTime> planDoneAt;
    bool behind = false;
    bool operator==(const TPaceShown&) const = default;
};

// A shift's account at its end.
struct TShiftSummary {
    TTime start{};
    TTime end{};
    std::int64_t made = 0;
    std::optional<std::int64_t> target;         // none without a takt
    std::optional<std::int64_t> difference;
    std::optional<std::int64_t> silentMinutes;  // none for a shift that ended while the board was off
    bool operator==(const TShiftSummary&) const = default;
};

// The values on the board's fields.
struct TShown {
    std::optional<std::int32_t> made;       // none until the device first answered
    std::int32_t plan = 0;
    std::optional<std::int32_t> remaining;  // follows the plan at the next reading, as the field does
    std::string product;
    bool link = false;                      // the device answers
    std::optional<TPaceShown> pace;         // none without "Smena"
    bool operator==(const TShown&) const = default;
};

// Who changed a value: the operator at the board, or a command that came
// over MQTT. None for what the device did by itself (a reset).
enum class TSource { None, Operator, Mqtt };

struct TCorrection {
    bool reset = false;  // the count fell with no correction asked for
    std::int32_t before = 0;
    std::int32_t after = 0;
    TSource source = TSource::None;  // who asked for the correction
};

// Where the record left the count when the board last ran, read at start:
// the device counted on meanwhile, and the rises from there to the first
// reading are production no line of the record holds yet.
struct TRecorded {
    std::int32_t count = 0;   // the last count the record holds
    TTime since{};            // from when on the record holds no piece made
    std::int64_t pieces = 0;  // made from `since` up to `count`, in no line
};

// Pieces made while no board saw or recorded them, found at the first
// reading after a start.
struct TMissed {
    TTime since{};
    std::int64_t pieces = 0;
};

// One refresh tick.
struct TSample {
    std::optional<std::int32_t> count;  // the count read this tick; none while the link is down
    bool answering = false;
    TTime time;
    // Where the count came from, as the link says. A count from another
    // device than the last is no production: counting starts again from it,
    // or from where that device was last seen.
    std::uint32_t device = 0;
    // The last correction (by its number) the device had taken before this
    // count was read, and the count read just before it took. A correction
    // the device refuses is never taken, so never booked.
    std::uint32_t confirmed = 0;
    std::optional<std::int32_t> countBeforeConfirmed;
};

class TSink {
public:
    virtual ~TSink() = default;
    // Time passes: called first in every tick, with what was shown until now.
    virtual void Tick(const TShown&, TTime) {}
    virtual void Begin(const TShown&, TTime) {}
    virtual void StateChanged(const TShown&, TTime) {}
    virtual void Produced(std::int64_t pieces, const TShown&, TTime) {}
    // Before the first Produced, at most once; a fall of the count found at
    // the same reading comes as a reset in Corrected.
    virtual void Missed(const TMissed&, const TShown&, TTime) {}
    virtual void Corrected(const TCorrection&, const TShown&, TTime) {}
    virtual void PlanChanged(std::int32_t before, const TShown&, TTime, TSource) {}
    virtual void ProductChanged(const std::string& before, const TShown&, TTime, TSource) {}
    virtual void AnsweringChanged(const TShown&, TTime) {}
    virtual void ShiftEnded(const TShiftSummary&, const TShown&, TTime) {}
    virtual void End(const TShown&, TTime) {}
};

class TFeed {
public:
    TFeed(std::int32_t plan, std::string product);

    void AddSink(TSink* sink) { sinks_.push_back(sink); }

    // Before the first sample: the first count read is taken on from
    // `recorded` rather than started from.
    void Resume(const TRecorded& recorded) { resume_ = recorded; }

    void Sample(const TSample& sample);
    // The operator (or a command) asked the device to hold `value`, the
    // link's correction `number`; the change of the count to it is a
    // correction, not production.
    void CorrectionRequested(std::int32_t value, std::uint32_t number, TSource source = TSource::Operator);
    void PlanChanged(std::int32_t plan, TTime time, TSource source = TSource::Operator);
    void ProductChanged(const std::string& product, TTime time, TSource source = TSource::Operator);
    // The pace figures the board shows now; a change goes out as a state.
    void PaceShown(const TPaceShown& pace, TTime time);
    void ShiftEnded(const TShiftSummary& summary, TTime time);
    // The board ends.
    void End(TTime time);

    const TShown& Shown() const { return shown_; }

private:
    void Show(std::int32_t count);
    // The value of the correction that stands once the device took those
    // up to `confirmed`; none when it took none of those waiting.
    std::optional<std::int32_t> Taken(std::uint32_t confirmed);
    void DeviceChanged(std::int32_t before, const TSample& s, std::optional<std::int32_t> taken);
    // The count went from `before` to `after`; `taken`: the correction the
    // device took before it was read, when it held `took`.
    void Moved(std::int32_t before, std::int32_t after, std::optional<std::int32_t> taken,
               std::optional<std::int32_t> took, TTime time);
    // The first count read, taken on from where the record left it.
    void CatchUp(std::int32_t count, std::optional<std::int32_t> taken, std::optional<std::int32_t> took, TTime time);
    void Produce(std::int64_t pieces, TTime time);
    void Correct(bool reset, std::int32_t before, std::int32_t after, TTime time, TSource source = TSource::None);
    void Publish(TTime time);

    std::vector<TSink*> sinks_;
    TShown shown_;
    TShown published_;
    bool stated_ = false;
    bool begun_ = false;
    std::optional<std::int32_t> lastCount_;
    std::uint32_t device_ = 0;  // whose count lastCount_ is
    // Other devices' last counts, the newest last, a few.
    std::vector<std::pair<std::uint32_t, std::int32_t>> devices_;
    struct TTarget {
        std::int32_t value;
        std::uint32_t number;
        TSource source;
    };
    std::vector<TTarget> targets_;  // corrections asked for, not yet seen taken, in the order asked
    TSource takenBy_ = TSource::None;  // who asked for the correction Taken() last found
    std::optional<TRecorded> resume_;
    std::optional<std::int64_t> missed_;  // while catching up: the pieces found
};

} // namespace publish

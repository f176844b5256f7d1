#include "publish/Feed.h"

#include <algorithm>

namespace publish {

namespace {

std::int32_t Remaining(std::int32_t plan, std::int32_t count)
{
    // As the board's field: the difference wraps in 32 bits.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(plan) - static_cast<std::uint32_t>(count));
}

// Whether correction `number` is `last` or one before it; numbers wrap.
bool AtOrBefore(std::uint32_t number, std::uint32_t last)
{
    return last != 0 && static_cast<std::int32_t>(last - number) >= 0;
}

constexpr std::size_t kDevicesKept = 8;
// Corrections asked for and not yet seen taken; a device that never takes
// one must not make the list grow.
constexpr std::size_t kTargetsKept = 8;

} // namespace

TFeed::TFeed(std::int32_t plan, std::string product)
{
    shown_.plan = plan;
    shown_.product = std::move(product);
}

void TFeed::Sample(const TSample& s)
{
    if (!begun_) {
        begun_ = true;
        shown_.link = s.answering;
        device_ = s.device;
        if (s.count) {
            Show(*s.count);  // where the board starts counting
            // What the device counted while the board was off comes before
            // the start, so a record cut short after it holds it whole.
            CatchUp(*s.count, std::nullopt, std::nullopt, s.time);
        }
        for (TSink* k : sinks_) k->Begin(shown_, s.time);
        Publish(s.time);
        return;
    }
    for (TSink* k : sinks_) k->Tick(shown_, s.time);

    if (s.answering != shown_.link) {
        shown_.link = s.answering;
        for (TSink* k : sinks_) k->AnsweringChanged(shown_, s.time);
    }
    if (s.count) {
        const std::optional<std::int32_t> before = lastCount_;
        // Only a count read after the device took the correction may be
        // the corrected one; one read before it is still the old count.
        const std::optional<std::int32_t> taken = Taken(s.confirmed);
        Show(*s.count);
        if (!before) {
            device_ = s.device;  // the first count after a start without the device
            CatchUp(*s.count, taken, s.countBeforeConfirmed, s.time);
        } else if (s.device != device_) {
            DeviceChanged(*before, s, taken);
        } else {
            Moved(*before, *s.count, taken, s.countBeforeConfirmed, s.time);
        }
    }
    Publish(s.time);
}

void TFeed::DeviceChanged(std::int32_t before, const TSample& s, std::optional<std::int32_t> taken)
{
    const std::uint32_t device = s.device;
    const std::int32_t count = *s.count;
    const TTime time = s.time;
    std::optional<std::int32_t> last;  // where this device was when it was last read
    for (auto d = devices_.begin(); d != devices_.end(); ++d) {
        if (d->first == device) {
            last = d->second;
            devices_.erase(d);
            break;
        }
    }
    // The device left behind is kept: should it come back, what it counted
    // meanwhile is production, as after a replug.
    std::erase_if(devices_, [this](const auto& d) { return d.first == device_; });
    if (devices_.size() >= kDevicesKept) devices_.erase(devices_.begin());
    devices_.emplace_back(device_, before);
    device_ = device;

    // The step from one device's count to another's is no production.
    const std::int32_t base = last.value_or(count);
    if (base != before) Correct(true, before, base, time);
    Moved(base, count, taken, last ? s.countBeforeConfirmed : std::nullopt, time);
}

void TFeed::Show(std::int32_t count)
{
    lastCount_ = count;
    shown_.made = count;
    shown_.remaining = Remaining(shown_.plan, count);
}

std::optional<std::int32_t> TFeed::Taken(std::uint32_t confirmed)
{
    // The newest correction the device took stands; older ones it took
    // before are passed over, as the count never showed them.
    std::optional<std::int32_t> value;
    std::erase_if(targets_, [&](const TTarget& t) {
        if (!AtOrBefore(t.number, confirmed)) return false;
        value = t.value;  // in the order asked, so the newest comes last
        takenBy_ = t.source;
        return true;
    });
    return value;
}

void TFeed::Moved(std::int32_t before, std::int32_t after, std::optional<std::int32_t> taken,
                  std::optional<std::int32_t> took, TTime time)
{
    if (taken) {
        // Pieces read after the last count shown and before the correction
        // took are the line's, though never shown.
        if (took && *took > before) {
            Produce(std::int64_t(*took) - before, time);
            before = *took;
        }
        // The count stands on the correction now; what it moved since is
        // the line's. A correction to the count held changes nothing.
        const std::int32_t target = *taken;
        if (target != before) Correct(false, before, target, time, takenBy_);
        before = target;
    }
    if (after > before) Produce(std::int64_t(after) - before, time);
    else if (after < before) Correct(true, before, after, time);
}

void TFeed::CatchUp(std::int32_t count, std::optional<std::int32_t> taken, std::optional<std::int32_t> took,
                    TTime time)
{
    if (!resume_) return;
    const TRecorded from = *resume_;
    resume_.reset();
    // The rises from the recorded count are pieces missed, not this hour's;
    // a fall is a reset of the device while the board was off.
    missed_ = from.pieces;
    Moved(from.count, count, taken, took, time);
    const TMissed missed{from.since, *missed_};
    missed_.reset();
    if (missed.pieces > 0)
        for (TSink* k : sinks_) k->Missed(missed, shown_, time);
}

void TFeed::Produce(std::int64_t pieces, TTime time)
{
    if (missed_) {
        *missed_ += pieces;
        return;
    }
    for (TSink* k : sinks_) k->Produced(pieces, shown_, time);
}

void TFeed::Correct(bool reset, std::int32_t before, std::int32_t after, TTime time, TSource source)
{
    const TCorrection c{reset, before, after, source};
    for (TSink* k : sinks_) k->Corrected(c, shown_, time);
}

void TFeed::CorrectionRequested(std::int32_t value, std::uint32_t number, TSource source)
{
    if (targets_.size() >= kTargetsKept) targets_.erase(targets_.begin());
    targets_.push_back(TTarget{value, number, source});
}

void TFeed::PlanChanged(std::int32_t plan, TTime time, TSource source)
{
    if (plan == shown_.plan) return;
    const std::int32_t before = shown_.plan;
    shown_.plan = plan;
    if (!begun_) return;  // the first tick shows it
    for (TSink* k : sinks_) k->PlanChanged(before, shown_, time, source);
    Publish(time);
}

void TFeed::ProductChanged(const std::string& product, TTime time, TSource source)
{
    if (product == shown_.product) return;
    const std::string before = shown_.product;
    shown_.product = product;
    if (!begun_) return;
    for (TSink* k : sinks_) k->ProductChanged(before, shown_, time, source);
    Publish(time);
}

void TFeed::PaceShown(const TPaceShown& pace, TTime time)
{
    shown_.pace = pace;
    Publish(time);
}

void TFeed::ShiftEnded(const TShiftSummary& summary, TTime time)
{
    for (TSink* k : sinks_) k->ShiftEnded(summary, shown_, time);
}

void TFeed::End(TTime time)
{
    if (!begun_) return;
    for (TSink* k : sinks_) k->End(shown_, time);
}

void TFeed::Publish(TTime time)
{
    if (!begun_ || (stated_ && shown_ == published_)) return;
    stated_ = true;
    published_ = shown_;
    for (TSink* k : sinks_) k->StateChanged(shown_, time);
}

} // namespace publish

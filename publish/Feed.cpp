#include "publish/Feed.h"

namespace publish {

namespace {

std::int32_t Remaining(std::int32_t plan, std::int32_t count)
{
    // As the board's field: the difference wraps in 32 bits.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(plan) - static_cast<std::uint32_t>(count));
}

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
        if (s.count) Show(*s.count);  // where the board starts counting
        for (TSink* k : sinks_) k->Begin(shown_, s.time);
        Publish(s.time);
        return;
    }
    for (TSink* k : sinks_) k->Tick(shown_, s.time);

    if (s.answering != shown_.link) {
        shown_.link = s.answering;
        for (TSink* k : sinks_) k->AnsweringChanged(shown_, s.time);
    }
    if (target_ && !s.writePending) confirmed_ = true;
    if (s.count) {
        const std::optional<std::int32_t> before = lastCount_;
        Show(*s.count);
        if (!before) {
            // The first count after a start without the device.
        } else if (*s.count != *before) {
            CountChanged(*before, *s.count, s.time);
        } else if (confirmed_ && *s.count == target_) {
            target_.reset();  // the device held that count already
        }
    }
    Publish(s.time);
}

void TFeed::Show(std::int32_t count)
{
    lastCount_ = count;
    shown_.made = count;
    shown_.remaining = Remaining(shown_.plan, count);
}

void TFeed::CountChanged(std::int32_t before, std::int32_t after, TTime time)
{
    if (target_ && after == *target_) {
        target_.reset();
        Correct(false, before, after, time);
    } else if (target_ && confirmed_) {
        // The device took the correction and moved on before we looked.
        const std::int32_t target = *target_;
        target_.reset();
        Correct(false, before, target, time);
        if (after > target) Produce(std::int64_t(after) - target, time);
        else Correct(true, target, after, time);
    } else if (after > before) {
        Produce(std::int64_t(after) - before, time);
    } else {
        Correct(true, before, after, time);
    }
}

void TFeed::Produce(std::int64_t pieces, TTime time)
{
    for (TSink* k : sinks_) k->Produced(pieces, shown_, time);
}

void TFeed::Correct(bool reset, std::int32_t before, std::int32_t after, TTime time)
{
    const TCorrection c{reset, before, after};
    for (TSink* k : sinks_) k->Corrected(c, shown_, time);
}

void TFeed::CorrectionRequested(std::int32_t value)
{
    target_ = value;
    confirmed_ = false;
}

void TFeed::PlanChanged(std::int32_t plan, TTime time)
{
    if (plan == shown_.plan) return;
    const std::int32_t before = shown_.plan;
    shown_.plan = plan;
    if (!begun_) return;  // the first tick shows it
    for (TSink* k : sinks_) k->PlanChanged(before, shown_, time);
    Publish(time);
}

void TFeed::ProductChanged(const std::string& product, TTime time)
{
    if (product == shown_.product) return;
    const std::string before = shown_.product;
    shown_.product = product;
    if (!begun_) return;
    for (TSink* k : sinks_) k->ProductChanged(before, shown_, time);
    Publish(time);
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

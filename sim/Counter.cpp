#include "sim/Counter.h"

#include <cmath>

namespace sim {

Counter::Counter(std::int32_t start, Clock::time_point now)
    : base_(start)
    , since_(now)
{
}

double Counter::Progress(Clock::time_point now) const
{
    if (now <= since_ || rate_ == 0) return carry_;
    const double seconds = std::chrono::duration<double>(now - since_).count();
    return carry_ + seconds * rate_;
}

std::int32_t Counter::Value(Clock::time_point now) const
{
    // At the highest rate a year of counting stays far below 2^53, so the
    // whole pieces are exact; 32-bit wrap-around is done in unsigned.
    const auto pieces = static_cast<std::uint64_t>(std::floor(Progress(now)));
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(base_) + static_cast<std::uint32_t>(pieces));
}

void Counter::Rebase(std::int32_t value, Clock::time_point now)
{
    const double progress = Progress(now);
    carry_ = progress - std::floor(progress);
    base_ = value;
    if (now > since_) since_ = now;
}

void Counter::Set(std::int32_t value, Clock::time_point now)
{
    Rebase(value, now);
}

bool Counter::SetRate(double rate, Clock::time_point now)
{
    if (!std::isfinite(rate) || rate < 0 || rate > kMaxRate) return false;
    Rebase(Value(now), now);
    rate_ = rate;
    return true;
}

} // namespace sim

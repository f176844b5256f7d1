#pragma once
// The device's piece count: a signed 32-bit value that counts up at a set
// rate. The value is computed from the monotonic clock since the last change,
// never accumulated per loop, so serving requests cannot make it drift.
#include <chrono>
#include <cstdint>

namespace sim {

using Clock = std::chrono::steady_clock;

class Counter {
public:
    // Highest rate accepted, in pieces per second.
    static constexpr double kMaxRate = 1e6;

    Counter(std::int32_t start, Clock::time_point now);

    std::int32_t Value(Clock::time_point now) const;

    // Sets the count; a piece already under way keeps its progress.
    void Set(std::int32_t value, Clock::time_point now);

    // Pieces per second, fractions allowed, 0 stands still. Returns false
    // (and changes nothing) for a negative, non-finite or too high rate.
    bool SetRate(double rate, Clock::time_point now);
    double Rate() const { return rate_; }

private:
    // Whole pieces and the fraction of the next one since `since_`.
    double Progress(Clock::time_point now) const;
    void Rebase(std::int32_t value, Clock::time_point now);

    std::int32_t base_;
    Clock::time_point since_;
    double carry_ = 0; // fraction of a piece reached before `since_`
    double rate_ = 0;
};

} // namespace sim

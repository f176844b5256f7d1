/*
 * Holds replies in a queue and hands out their bytes when due: the caller waits for Deadline,
 * writes what Due returns and reports it with Sent, which moves the schedule on.
 */
#include "sim/Transmitter.h"

#include <algorithm>

namespace sim {

Transmitter::Transmitter(Clock::duration charTime)
    : charTime_(charTime)
{
}

void Transmitter::Queue(std::vector<std::uint8_t> bytes, Clock::time_point notBefore)
{
    // An empty entry would stay at the front for good, since Sent ignores a count of zero.
    if (bytes.empty()) return;
    queue_.push_back({std::move(bytes), notBefore, 0});
}

std::optional<Clock::time_point> Transmitter::Deadline() const
{
    if (queue_.empty()) return std::nullopt;
    return std::max(queue_.front().notBefore, lineFree_);
}

std::span<const std::uint8_t> Transmitter::Due(Clock::time_point now) const
{
    if (queue_.empty() || now < *Deadline()) return {};
    const Pending& p = queue_.front();
    const std::span<const std::uint8_t> rest(p.bytes.data() + p.sent, p.bytes.size() - p.sent);
    return charTime_ > Clock::duration::zero() ? rest.first(1) : rest;
}

void Transmitter::Sent(std::size_t count, Clock::time_point now)
{
    if (queue_.empty() || count == 0) return;
    // A wake-up a little late keeps the schedule, so the pace does not drift;
    // a long stall delays the rest rather than bunching it up.
    const Clock::time_point due = *Deadline();
    // With a 1 ms character due at 10 ms, sending at 10.3 sets the next for 11, sending at 15 for
    // 16.
    const Clock::time_point start = now - due < charTime_ ? due : now;
    lineFree_ = start + charTime_ * static_cast<long>(count);
    Pending& p = queue_.front();
    p.sent = std::min(p.bytes.size(), p.sent + count);
    if (p.sent == p.bytes.size()) queue_.pop_front();
}

Clock::duration CharTimeFor(int baud)
{
    using namespace std::chrono;
    return duration_cast<Clock::duration>(duration<double>(10.0 / baud));
}

} // namespace sim

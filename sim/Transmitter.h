#pragma once
// The replies waiting to go out, in order. With a character time set, bytes
// go one at a time, each no sooner than the previous one would have left a
// real line: a pseudo-terminal passes bytes on at once, a master's time-outs
// should see the pace of the baud rate.
#include "sim/Counter.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

namespace sim {

class Transmitter {
public:
    // `charTime` zero: no pacing, a reply goes out in one write.
    explicit Transmitter(Clock::duration charTime);

    void Queue(std::vector<std::uint8_t> bytes, Clock::time_point notBefore);

    // The bytes to write at `now` (empty if none is due yet); report what
    // was written with Sent.
    std::span<const std::uint8_t> Due(Clock::time_point now) const;
    void Sent(std::size_t count, Clock::time_point now);

    // When the next byte is due, if any waits.
    std::optional<Clock::time_point> Deadline() const;

    bool Empty() const { return queue_.empty(); }

    // Drops what waits: the line it was for is gone.
    void Clear() { queue_.clear(); }

private:
    struct Pending {
        std::vector<std::uint8_t> bytes;
        Clock::time_point notBefore;
        std::size_t sent = 0;
    };

    Clock::duration charTime_;
    std::deque<Pending> queue_;
    Clock::time_point lineFree_{}; // when the last byte sent has left the line
};

// Time one 8N1 character (10 bits) takes at a baud rate.
Clock::duration CharTimeFor(int baud);

} // namespace sim

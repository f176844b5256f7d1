#pragma once
// Cuts the byte stream of the line into request frames.
//
// A frame ends as soon as the length its function code implies has arrived
// and its CRC holds, so a reply need not wait for the line to go quiet.
// Anything else (a bad CRC, an unknown length, a stray byte) is held until
// the line has been silent for `gap`, the RTU inter-frame silence; then the
// held bytes are taken as one frame if their CRC holds, or dropped. Bytes
// that follow a bad frame without a silence are dropped with it: that is how
// the device gets back in step after garbage.
#include "sim/Counter.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sim {

struct FramerEvent {
    enum class Kind { Frame, Dropped };
    Kind kind;
    std::vector<std::uint8_t> bytes; // for Dropped, at most the first kMaxFrame
    std::size_t droppedCount = 0;    // for Dropped: how many bytes in all
    std::string reason;              // for Dropped
};

class Framer {
public:
    static constexpr std::size_t kMaxFrame = 256; // RTU frame limit

    explicit Framer(Clock::duration gap);

    // Bytes read from the line at `now`.
    std::vector<FramerEvent> Feed(std::span<const std::uint8_t> bytes, Clock::time_point now);

    // Ends the held bytes if the line has been silent for the gap by `now`.
    std::vector<FramerEvent> Idle(Clock::time_point now);

    // When Idle next has something to do, if anything is held.
    std::optional<Clock::time_point> Deadline() const;

    Clock::duration Gap() const { return gap_; }

    // Forgets what is held: the line it came from is gone.
    void Reset();

private:
    void Parse(std::vector<FramerEvent>& events);
    void EndHeld(std::vector<FramerEvent>& events);

    Clock::duration gap_;
    std::vector<std::uint8_t> held_;
    std::size_t heldCount_ = 0; // held_ plus bytes past kMaxFrame not kept
    bool discarding_ = false;
    std::string discardReason_;
    Clock::time_point lastByte_{};
};

// Length of the request that `head` begins, 0 when more bytes are needed to
// know it, or nullopt when the function code does not tell it.
std::optional<std::size_t> RequestLength(std::span<const std::uint8_t> head);

// The RTU inter-frame silence for a baud rate: 3.5 characters of 11 bits,
// and 1.75 ms above 19200 baud.
Clock::duration SilenceFor(int baud);

} // namespace sim

/*
 * Collects bytes until they make up a request, or until a silence ends them. Feed first ends what
 * an earlier silence closed, then adds the new bytes and lets Parse cut complete frames off the
 * front. Once a frame fails, discarding_ stops Parse and later bytes pile up until EndHeld drops
 * them together. There is no timer here: the caller passes the time and calls Idle when Deadline
 * comes.
 */
#include "sim/Framer.h"

#include "sim/Crc.h"

namespace sim {

std::optional<std::size_t> RequestLength(std::span<const std::uint8_t> head)
{
    if (head.size() < 2) return 0;
    switch (head[1]) {
    case 0x01: case 0x02: case 0x03: case 0x04: case 0x05: case 0x06:
        return 8;
    case 0x07: case 0x0B: case 0x0C: case 0x11:
        return 4;
    case 0x0F: case 0x10:
        if (head.size() < 7) return 0;
        // The fixed part is 7 bytes up to and including the byte count, plus 2 of CRC; a count of
        // 4 makes 13.
        return 9 + std::size_t{head[6]};
    case 0x14: case 0x15:
        if (head.size() < 3) return 0;
        return 5 + std::size_t{head[2]};
    case 0x16:
        return 10;
    case 0x17:
        if (head.size() < 11) return 0;
        return 13 + std::size_t{head[10]};
    case 0x18:
        return 6;
    default:
        return std::nullopt;
    }
}

Clock::duration SilenceFor(int baud)
{
    using namespace std::chrono;
    if (baud <= 0 || baud > 19200) return microseconds(1750);
    // At 9600 baud this is 38.5 / 9600, about 4 ms.
    return duration_cast<Clock::duration>(duration<double>(3.5 * 11.0 / baud));
}

Framer::Framer(Clock::duration gap)
    : gap_(gap)
{
}

std::vector<FramerEvent> Framer::Feed(std::span<const std::uint8_t> bytes, Clock::time_point now)
{
    // Must run before lastByte_ moves, or the new bytes would hide the silence and join the old
    // ones.
    std::vector<FramerEvent> events = Idle(now);
    if (bytes.empty()) return events;
    for (std::uint8_t b : bytes) {
        if (held_.size() < kMaxFrame) held_.push_back(b);
        ++heldCount_;
    }
    lastByte_ = now;
    if (heldCount_ > kMaxFrame && !discarding_) {
        discarding_ = true;
        discardReason_ = "longer than a frame";
    }
    Parse(events);
    return events;
}

void Framer::Parse(std::vector<FramerEvent>& events)
{
    // One read may bring several requests, so it goes on until the front is incomplete, of unknown
    // length or bad.
    while (!discarding_ && !held_.empty()) {
        const auto length = RequestLength(held_);
        if (!length || *length == 0 || held_.size() < *length) return;
        const std::span<const std::uint8_t> frame(held_.data(), *length);
        if (!CrcValid(frame)) {
            discarding_ = true;
            discardReason_ = "bad CRC";
            return;
        }
        events.push_back({FramerEvent::Kind::Frame, {frame.begin(), frame.end()}, 0, {}});
        held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(*length));
        heldCount_ -= *length;
    }
}

void Framer::Reset()
{
    held_.clear();
    heldCount_ = 0;
    discarding_ = false;
    discardReason_.clear();
}

std::vector<FramerEvent> Framer::Idle(Clock::time_point now)
{
    std::vector<FramerEvent> events;
    if (heldCount_ > 0 && now - lastByte_ >= gap_) EndHeld(events);
    return events;
}

void Framer::EndHeld(std::vector<FramerEvent>& events)
{
    // A frame whose length its function does not tell ends with the silence.
    if (!discarding_ && heldCount_ == held_.size() && held_.size() >= 4 && CrcValid(held_)) {
        // Taken only if no byte went uncounted past the limit, since the CRC needs the whole
        // frame.
        events.push_back({FramerEvent::Kind::Frame, held_, 0, {}});
    } else {
        // A length of 0 also counts as known, so a lone byte is reported as "cut short", not
        // "garbage".
        const bool knownFunction = RequestLength(held_).has_value();
        std::string reason = discarding_ ? discardReason_ : knownFunction ? "cut short" : "garbage";
        events.push_back({FramerEvent::Kind::Dropped, held_, heldCount_, std::move(reason)});
    }
    held_.clear();
    heldCount_ = 0;
    discarding_ = false;
    discardReason_.clear();
}

std::optional<Clock::time_point> Framer::Deadline() const
{
    if (heldCount_ == 0) return std::nullopt;
    // The same instant at which Idle's test first holds, so waking exactly then is enough.
    return lastByte_ + gap_;
}

} // namespace sim

#pragma once
// The scan itself: every try of a plan in order, over a line that carries
// RTU frames (a serial port) or another framing (a network peer). It only
// ever sends reads.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "scan/Plan.h"
#include "scan/Reply.h"

namespace scan {

// Where the probes go. One exchange at a time; nothing waits longer than
// it is told, so the plan's arithmetic holds.
class Line {
public:
    virtual ~Line() = default;
    // Sets the line up for the tries that follow.
    virtual void Use(const LineSetting& line) = 0;
    // The silence a request must follow.
    virtual void Quiet(int ms);
    // Drops what waits, sends `request` (an RTU frame, CRC included) and
    // takes what comes back within `waitMs`, up to `most` bytes, as an RTU
    // frame. It returns early on a whole reply or a gap after some bytes.
    virtual std::size_t Exchange(const std::uint8_t* request, std::size_t size, std::uint8_t* reply,
                                 std::size_t most, int waitMs) = 0;
    // Nothing more can be sent: the scan ends there.
    virtual bool Broken() const { return false; }
};

struct Found {
    LineSetting line;
    std::uint8_t address = 0;
    std::uint8_t function = 3;
    Reply reply;          // Registers or Exception
    int answeredMs = 0;   // from the request to the reply
    bool late = false;    // came during a later try
};

// What the scan tells while it runs.
class Watch {
public:
    virtual ~Watch() = default;
    // Before try `index`; `leftMs` is the time the rest may take.
    virtual void Trying(std::size_t index, std::int64_t leftMs) {}
    virtual void Answered(const Found& found) {}
};

class Scanner {
public:
    // `reg` is the count's first register; `all` goes on after an answer.
    Scanner(Line& line, const Plan& plan, std::uint16_t reg, bool all);

    std::vector<Found> Run(Watch& watch);

    // The time the rest takes by the plan, plus what each try took beyond
    // its share so far (a slow adapter, a busy machine), for every try left.
    std::int64_t LeftMs(std::size_t index, std::chrono::steady_clock::duration elapsed) const;

private:
    using Clock = std::chrono::steady_clock;
    // One probe: the reply, and when its request went.
    Reply Probe(const LineSetting& line, std::uint8_t address, std::uint8_t function, Clock::time_point& sent,
                int& answeredMs);
    void TakeLate(const LineSetting& line, const Reply& reply, std::vector<Found>& found, Watch& watch);

    Line& line_;
    const Plan& plan_;
    std::uint16_t reg_;
    bool all_;
    // When each address of the current line was probed, for a late reply.
    Clock::time_point sentAt_[256] = {};
    bool answered_[256] = {};
};

} // namespace scan

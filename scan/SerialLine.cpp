#include "scan/SerialLine.h"

#include "link/Frames.h"

namespace scan {

void SerialLine::Use(const LineSetting& line)
{
    port_.Apply(serial::MakeDcb(line.baud, line.parity, serial::StopBits::One));
    // The gap that ends a reply is the board's; the total wait is the try's.
    timeouts_ = serial::TimeoutsForBaud(line.baud, 0);
    timeouts_.ReadTotalTimeoutMultiplier = 0;
    // An adapter takes a moment to change its rate; what came meanwhile is
    // nobody's reply.
    Quiet(kSettleMs);
    port_.DiscardInput();
}

std::size_t SerialLine::Exchange(const std::uint8_t* request, std::size_t size, std::uint8_t* reply,
                                 std::size_t most, int waitMs)
{
    port_.DiscardInput();
    port_.Write(request, size);
    timeouts_.ReadTotalTimeoutConstant = static_cast<std::uint32_t>(waitMs);
    port_.SetTimeouts(timeouts_);
    std::size_t got = port_.Read(reply, most);
    if (got == 0 || got == most || Crc16(reply, got) == 0) return got;
    // A reply still coming in when the wait ended is let finish: cut off,
    // it would be lost to this try and spoil the next one's. This is the
    // one way a try outlasts its share, by a reply's time at most, and only
    // where something answered.
    timeouts_.ReadTotalTimeoutConstant = timeouts_.ReadIntervalTimeout + static_cast<std::uint32_t>(
        WireMs({static_cast<int>(port_.Block().BaudRate), port_.Block().ParityCode}, static_cast<int>(most - got)));
    port_.SetTimeouts(timeouts_);
    got += port_.Read(reply + got, most - got);
    return got;
}

} // namespace scan

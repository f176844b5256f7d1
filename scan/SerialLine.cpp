#include "scan/SerialLine.h"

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
    return port_.Read(reply, most);
}

} // namespace scan

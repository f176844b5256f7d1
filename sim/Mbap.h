#pragma once
// Modbus TCP on the device's side: requests cut from the stream by their
// MBAP headers, and replies put back under the request's transaction.
//
// The slave takes RTU frames, so a request becomes one (the unit as the
// address, a CRC made here) and a reply is the RTU reply without its CRC.
// Faults show as they can without a CRC: a bad CRC spoils the transaction
// identifier, a short reply is cut after the header announced it whole,
// noise goes before the header.
#include "sim/Slave.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace sim {

struct MbapRequest {
    std::uint16_t transaction = 0;
    std::vector<std::uint8_t> frame;  // as on a line, CRC included
};

class MbapFramer {
public:
    // Whole requests among the bytes so far. A header that is no Modbus
    // TCP (protocol not 0, a length no PDU has) drops all that is held:
    // there is no telling where the next frame starts. `dropped` counts
    // the bytes dropped.
    std::vector<MbapRequest> Feed(std::span<const std::uint8_t> bytes, std::size_t& dropped);
    void Reset() { held_.clear(); }

private:
    std::vector<std::uint8_t> held_;
};

// The bytes that answer `transaction` for the slave's outcome.
std::vector<std::uint8_t> MbapReply(std::uint16_t transaction, const Outcome& outcome);

} // namespace sim

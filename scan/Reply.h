#pragma once
// The probe and what came back. The probe reads the count's two registers,
// as the board does; it never writes. Any whole reply with a valid CRC from
// the probed address proves a device there, an exception included, except
// 0x0A and 0x0B: a gateway saying it has no such device.
#include <cstddef>
#include <cstdint>

namespace scan {

inline constexpr std::size_t kProbeSize = 8;

// Read `function` (3 or 4) of registers `reg` and `reg`+1 at `address`.
void BuildProbe(std::uint8_t address, std::uint8_t function, std::uint16_t reg, std::uint8_t* frame);

enum class Heard : std::uint8_t {
    Nothing,     // no byte
    Noise,       // bytes that are no whole frame with a valid CRC
    Registers,   // the two registers, from the probed address
    Exception,   // an exception from the probed address: a device is there
    NoDevice,    // a gateway's exception 0x0A or 0x0B
    Elsewhere,   // a whole frame from another address: a late reply to an earlier try
};

struct Reply {
    Heard heard = Heard::Nothing;
    std::uint8_t address = 0;         // whose frame it is (Registers, Exception, Elsewhere)
    std::uint8_t code = 0;            // the exception's code
    std::uint16_t words[2] = {0, 0};  // the registers, as they came (Registers, Elsewhere)
};

// `reply` is what the try received, for a probe of `function` at `address`.
// A register reply must carry four bytes; function and byte count are looked
// at, unlike the board's own rule, because a stray frame must not pass for
// a device.
Reply Judge(const std::uint8_t* reply, std::size_t length, std::uint8_t address, std::uint8_t function);

// The standard name of an exception code, "" for one without.
const char* ExceptionName(std::uint8_t code);

} // namespace scan

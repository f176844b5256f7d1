/*
 * Builds the eight-byte read request of a probe and sorts what came back into one of the Heard
 * kinds. Judge starts from Noise and changes the verdict only when one of the two whole-frame
 * tests passes, so a cut or damaged reply never counts as a device. Those tests run Crc16 over the
 * reply with its own CRC included, which must come to 0.
 */
#include "scan/Reply.h"

#include "link/Frames.h"

namespace scan {

void BuildProbe(std::uint8_t address, std::uint8_t function, std::uint16_t reg, std::uint8_t* frame)
{
    frame[0] = address;
    frame[1] = function;
    // High byte first: register 300 is 0x012C and goes as 01 2C.
    frame[2] = static_cast<std::uint8_t>(reg >> 8);
    frame[3] = static_cast<std::uint8_t>(reg);
    frame[4] = 0x00;
    frame[5] = 0x02;
    const std::uint16_t crc = Crc16(frame, 6);
    frame[6] = static_cast<std::uint8_t>(crc & 0xFF);
    frame[7] = static_cast<std::uint8_t>(crc >> 8);
}

namespace {

bool WholeException(const std::uint8_t* reply, std::size_t length, std::uint8_t function)
{
    // The length is tested first, so no byte past a short reply is read. A refused function 3
    // comes back as 0x83.
    return length == ExceptionReplySize && reply[1] == (function | 0x80) && Crc16(reply, length) == 0;
}

bool WholeRegisters(const std::uint8_t* reply, std::size_t length, std::uint8_t function)
{
    return length == ReadReplySize && reply[1] == function && reply[2] == 4 && Crc16(reply, length) == 0;
}

} // namespace

Reply Judge(const std::uint8_t* reply, std::size_t length, std::uint8_t address, std::uint8_t function)
{
    Reply r;
    if (length == 0) return r;
    r.heard = Heard::Noise;
    if (WholeException(reply, length, function)) {
        r.address = reply[0];
        r.code = reply[2];
        // The address is weighed before the code, so a gateway's exception for another address
        // stays Elsewhere, with its code kept for the scanner.
        if (reply[0] != address)
            r.heard = Heard::Elsewhere;
        else
            r.heard = reply[2] == 0x0A || reply[2] == 0x0B ? Heard::NoDevice : Heard::Exception;
    } else if (WholeRegisters(reply, length, function)) {
        r.address = reply[0];
        r.words[0] = static_cast<std::uint16_t>((reply[3] << 8) | reply[4]);
        r.words[1] = static_cast<std::uint16_t>((reply[5] << 8) | reply[6]);
        r.heard = reply[0] == address ? Heard::Registers : Heard::Elsewhere;
    }
    return r;
}

const char* ExceptionName(std::uint8_t code)
{
    switch (code) {
    case 0x01: return "illegal function";
    case 0x02: return "illegal data address";
    case 0x03: return "illegal data value";
    case 0x04: return "server device failure";
    case 0x05: return "acknowledge";
    case 0x06: return "server device busy";
    case 0x08: return "memory parity error";
    case 0x0A: return "gateway path unavailable";
    case 0x0B: return "gateway target device failed to respond";
    default: return "";
    }
}

} // namespace scan

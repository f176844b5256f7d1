#pragma once
// The serial line as the board asks for it: a device-control block and
// time-outs in the shape the old port layer took them, the names that pick
// parity and stop bits, and their mapping onto a Linux terminal.
#include <cstdint>
#include <string>
#include <termios.h>

namespace serial {

enum class Parity : std::uint8_t { None = 0, Odd = 1, Even = 2, Mark = 3 };
enum class StopBits : std::uint8_t { One = 0, OneAndHalf = 1, Two = 2 };

// Exact, case-sensitive; anything unknown (the empty text too) gives the default.
Parity ParityFromName(const std::string& name);      // "Lichá", "Sudá", "Nulová"
StopBits StopBitsFromName(const std::string& name);  // "1,5", "2"

// Flag bits of the control block's flag word.
namespace dcb {
inline constexpr std::uint32_t Binary = 1u << 0;
inline constexpr std::uint32_t ParityCheck = 1u << 1;
inline constexpr std::uint32_t OutxCtsFlow = 1u << 2;
inline constexpr std::uint32_t OutxDsrFlow = 1u << 3;
inline constexpr std::uint32_t DtrControlMask = 3u << 4;
inline constexpr std::uint32_t DtrControlEnable = 1u << 4;
inline constexpr std::uint32_t DsrSensitivity = 1u << 6;
inline constexpr std::uint32_t TxContinueOnXoff = 1u << 7;
inline constexpr std::uint32_t OutX = 1u << 8;
inline constexpr std::uint32_t InX = 1u << 9;
inline constexpr std::uint32_t ErrorChar = 1u << 10;
inline constexpr std::uint32_t Null = 1u << 11;
inline constexpr std::uint32_t RtsControlMask = 3u << 12;
inline constexpr std::uint32_t RtsControlEnable = 1u << 12;
inline constexpr std::uint32_t AbortOnError = 1u << 14;
} // namespace dcb

struct Dcb {
    std::uint32_t BaudRate = 0;
    std::uint32_t Flags = 0;
    std::uint8_t ByteSize = 0;
    Parity ParityCode = Parity::None;
    StopBits StopBitsCode = StopBits::One;
};

// 8 data bits, binary, DTR and RTS on, no flow control: flags 0x1091.
Dcb MakeDcb(int baudRate, Parity parity, StopBits stopBits);

struct CommTimeouts {
    std::uint32_t ReadIntervalTimeout = 0;
    std::uint32_t ReadTotalTimeoutMultiplier = 0;
    std::uint32_t ReadTotalTimeoutConstant = 0;
    std::uint32_t WriteTotalTimeoutMultiplier = 0;
    std::uint32_t WriteTotalTimeoutConstant = 0;
};

// Milliseconds, integer division: interval 38000/baud + 22, multipliers
// 11000/baud + 1, read constant as given, write constant 50. baudRate > 0.
CommTimeouts TimeoutsForBaud(int baudRate, int readTimeoutConstant);

// The termios speed constant of a standard rate; false for any other rate.
bool SpeedForBaud(std::uint32_t baudRate, speed_t& speed);

// Rewrites `tio` as the block asks: raw 8-bit transfer, parity and stop
// bits, flow control only where the block turns it on. A rate termios has no
// constant for leaves the speed as it was.
void DcbToTermios(const Dcb& block, termios& tio);

// TIOCM_DTR / TIOCM_RTS bits the block wants asserted.
int DcbModemLines(const Dcb& block);

// The device path for a port name as stored in the settings: "COM1" to
// "COM256" (also with the "\\.\" prefix, any case) name /dev/ttyS0 to
// /dev/ttyS255, a name beginning with "/" is a path, any other is looked up
// under /dev. Empty for an empty name.
std::string DevicePathForName(const std::string& name);

} // namespace serial

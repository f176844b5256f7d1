#pragma once
// Modbus RTU frames the board exchanges with the counting device (slave 1,
// holding registers 4 and 5) and the rules by which it accepts a reply.
// Registers and data go most significant byte first, the CRC low byte first.
#include <cstddef>
#include <cstdint>

// CRC-16/MODBUS: start 0xFFFF, reflected polynomial 0xA001, no final XOR.
// A frame with its own CRC appended gives 0.
std::uint16_t Crc16(const std::uint8_t* data, std::size_t length);

inline constexpr std::size_t ReadRequestSize = 8;
inline constexpr std::size_t ReadReplySize = 9;
inline constexpr std::size_t WriteHeaderSize = 7;
inline constexpr std::size_t WriteRequestSize = 13;
inline constexpr std::size_t WriteReplySize = 8;

// Read Holding Registers 4 and 5 of slave 1, sent as stored.
inline constexpr std::uint8_t ReadRequest[ReadRequestSize] = {0x01, 0x03, 0x00, 0x04, 0x00, 0x02, 0x85, 0xCA};
// Write Multiple Registers 4 and 5 of slave 1, four data bytes follow.
inline constexpr std::uint8_t WriteHeader[WriteHeaderSize] = {0x01, 0x10, 0x00, 0x04, 0x00, 0x02, 0x04};

// Fills frame[0..12] with the write request that sets the count to `value`.
void BuildWriteRequest(std::int32_t value, std::uint8_t* frame);

// A read reply counts when exactly nine bytes came and their CRC holds;
// address, function and byte count are deliberately not looked at.
// On success `count` is bytes 3 to 6, register 4 being the high word.
bool AcceptReadReply(const std::uint8_t* reply, std::size_t length, std::int32_t& count);

// A write reply counts when exactly eight bytes came, their CRC holds and
// the address is that of the request; nothing else is compared.
bool AcceptWriteReply(const std::uint8_t* reply, std::size_t length, const std::uint8_t* request);

#pragma once
// CRC-16/MODBUS of the simulated device. Kept apart from the board's own
// so the simulator proves the board's frames rather than sharing its bugs.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace sim {

std::uint16_t Crc16(std::span<const std::uint8_t> bytes);

// True when the frame's last two bytes are the CRC of the rest.
bool CrcValid(std::span<const std::uint8_t> frame);

// Appends the CRC of `frame`, low byte first as it goes on the line.
void AppendCrc(std::vector<std::uint8_t>& frame);

} // namespace sim

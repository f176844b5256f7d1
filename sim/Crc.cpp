/*
 * Runs the CRC over the bytes low bit first, so a frame followed by its own CRC, low byte first,
 * leaves zero; checking and appending both rely on that.
 */
#include "sim/Crc.h"

namespace sim {

std::uint16_t Crc16(std::span<const std::uint8_t> bytes)
{
    std::uint16_t crc = 0xFFFF;
    for (std::uint8_t b : bytes) {
        crc ^= b;
        for (int i = 0; i < 8; ++i) {
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : static_cast<std::uint16_t>(crc >> 1);
        }
    }
    return crc;
}

bool CrcValid(std::span<const std::uint8_t> frame)
{
    // Three bytes are the least that hold one byte and its CRC.
    return frame.size() >= 3 && Crc16(frame) == 0;
}

void AppendCrc(std::vector<std::uint8_t>& frame)
{
    const std::uint16_t crc = Crc16(frame);
    frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
}

} // namespace sim

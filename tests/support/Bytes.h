#pragma once
// Frames in tests are vectors of bytes.
#include <cstdint>
#include <vector>

#include "link/Frames.h"

using Bytes = std::vector<std::uint8_t>;

// The frame with its CRC appended, low byte first.
inline Bytes WithCrc(Bytes frame)
{
    const std::uint16_t crc = Crc16(frame.data(), frame.size());
    frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
    return frame;
}

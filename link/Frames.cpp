#include "link/Frames.h"

#include <cstring>

std::uint16_t Crc16(const std::uint8_t* data, std::size_t length)
{
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < length; ++i) {
        std::uint8_t byte = data[i];
        for (int bit = 0; bit < 8; ++bit) {
            const bool carry = ((crc ^ byte) & 1u) != 0;
            crc = static_cast<std::uint16_t>(crc >> 1);
            if (carry) crc ^= 0xA001;
            byte = static_cast<std::uint8_t>(byte >> 1);
        }
    }
    return crc;
}

void BuildWriteRequest(std::int32_t value, std::uint8_t* frame)
{
    std::memcpy(frame, WriteHeader, WriteHeaderSize);
    const auto bits = static_cast<std::uint32_t>(value);
    frame[7] = static_cast<std::uint8_t>(bits >> 24);
    frame[8] = static_cast<std::uint8_t>(bits >> 16);
    frame[9] = static_cast<std::uint8_t>(bits >> 8);
    frame[10] = static_cast<std::uint8_t>(bits);
    const std::uint16_t crc = Crc16(frame, 11);
    frame[11] = static_cast<std::uint8_t>(crc & 0xFF);
    frame[12] = static_cast<std::uint8_t>(crc >> 8);
}

bool AcceptReadReply(const std::uint8_t* reply, std::size_t length, std::int32_t& count)
{
    if (length != ReadReplySize || Crc16(reply, length) != 0) return false;
    const std::uint32_t bits = (std::uint32_t{reply[3]} << 24) | (std::uint32_t{reply[4]} << 16) |
                               (std::uint32_t{reply[5]} << 8) | std::uint32_t{reply[6]};
    count = static_cast<std::int32_t>(bits);
    return true;
}

bool AcceptWriteReply(const std::uint8_t* reply, std::size_t length, const std::uint8_t* request)
{
    return length == WriteReplySize && Crc16(reply, length) == 0 && reply[0] == request[0];
}

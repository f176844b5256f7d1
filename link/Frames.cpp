/*
 * Packs a 32-bit count into request bytes and unpacks it from replies, with one CRC routine both
 * sealing and checking the frames. The CounterFrames constructor prepares the read request and the
 * write header once, so a later write only adds four data bytes and a CRC. The accept functions
 * answer yes or no; ClassifyReply separately names what was wrong with a reply. Callers own the
 * frame buffers, which must have room for the whole frame.
 */
#include "link/Frames.h"

#include <cstring>

std::uint16_t Crc16(const std::uint8_t* data, std::size_t length)
{
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < length; ++i) {
        std::uint8_t byte = data[i];
        for (int bit = 0; bit < 8; ++bit) {
            // Bits are taken lowest first, and the carry is read before the shift below discards
            // that bit.
            const bool carry = ((crc ^ byte) & 1u) != 0;
            crc = static_cast<std::uint16_t>(crc >> 1);
            if (carry) crc ^= 0xA001;
            byte = static_cast<std::uint8_t>(byte >> 1);
        }
    }
    return crc;
}

namespace {

// Writes two bytes past `length`, so the buffer must hold length + 2.
void PutCrc(std::uint8_t* frame, std::size_t length)
{
    const std::uint16_t crc = Crc16(frame, length);
    frame[length] = static_cast<std::uint8_t>(crc & 0xFF);
    frame[length + 1] = static_cast<std::uint8_t>(crc >> 8);
}

// The two registers' words as they stand on the line, in the device's order.
void PutCount(std::int32_t value, WordOrder order, std::uint8_t* data)
{
    // Unsigned, so a negative count splits by its bit pattern. 70000 is 0x00011170: HighFirst
    // gives 00 01 11 70, LowFirst 11 70 00 01.
    const auto bits = static_cast<std::uint32_t>(value);
    const std::uint16_t high = static_cast<std::uint16_t>(bits >> 16);
    const std::uint16_t low = static_cast<std::uint16_t>(bits);
    const std::uint16_t first = order == WordOrder::HighFirst ? high : low;
    const std::uint16_t second = order == WordOrder::HighFirst ? low : high;
    data[0] = static_cast<std::uint8_t>(first >> 8);
    data[1] = static_cast<std::uint8_t>(first);
    data[2] = static_cast<std::uint8_t>(second >> 8);
    data[3] = static_cast<std::uint8_t>(second);
}

std::int32_t TakeCount(const std::uint8_t* data, WordOrder order)
{
    const std::uint32_t first = (std::uint32_t{data[0]} << 8) | data[1];
    const std::uint32_t second = (std::uint32_t{data[2]} << 8) | data[3];
    const std::uint32_t bits = order == WordOrder::HighFirst ? (first << 16) | second : (second << 16) | first;
    return static_cast<std::int32_t>(bits);
}

} // namespace

void BuildWriteRequest(std::int32_t value, std::uint8_t* frame)
{
    std::memcpy(frame, WriteHeader, WriteHeaderSize);
    PutCount(value, WordOrder::HighFirst, frame + WriteHeaderSize);
    // Seven header bytes and four data bytes; the CRC lands in frame[11] and frame[12].
    PutCrc(frame, 11);
}

bool AcceptReadReply(const std::uint8_t* reply, std::size_t length, std::int32_t& count)
{
    // The length is tested first, so a short reply is never read past its end; on refusal `count`
    // keeps its old value.
    if (length != ReadReplySize || Crc16(reply, length) != 0) return false;
    count = TakeCount(reply + 3, WordOrder::HighFirst);
    return true;
}

bool AcceptWriteReply(const std::uint8_t* reply, std::size_t length, const std::uint8_t* request)
{
    return length == WriteReplySize && Crc16(reply, length) == 0 && reply[0] == request[0];
}

CounterFrames::CounterFrames(const CounterMap& map) : map_(map)
{
    const std::uint8_t reg[2] = {static_cast<std::uint8_t>(map.Register >> 8), static_cast<std::uint8_t>(map.Register)};
    const std::uint8_t read[6] = {map.Address, map.ReadFunction, reg[0], reg[1], 0x00, 0x02};
    std::memcpy(read_, read, sizeof read);
    PutCrc(read_, sizeof read);
    // After the register come the register count, 2, and the number of data bytes, 4.
    const std::uint8_t header[WriteHeaderSize] = {map.Address, 0x10, reg[0], reg[1], 0x00, 0x02, 0x04};
    std::memcpy(header_, header, WriteHeaderSize);
}

void CounterFrames::BuildWrite(std::int32_t value, std::uint8_t* frame) const
{
    std::memcpy(frame, header_, WriteHeaderSize);
    PutCount(value, map_.Order, frame + WriteHeaderSize);
    PutCrc(frame, 11);
}

bool CounterFrames::AcceptRead(const std::uint8_t* reply, std::size_t length, std::int32_t& count) const
{
    if (length != ReadReplySize || Crc16(reply, length) != 0) return false;
    if (map_.Address != 1 && reply[0] != map_.Address) return false;
    count = TakeCount(reply + 3, map_.Order);
    return true;
}

bool CounterFrames::AcceptWrite(const std::uint8_t* reply, std::size_t length, const std::uint8_t* request) const
{
    return AcceptWriteReply(reply, length, request);
}

ReplyFault ClassifyReply(const std::uint8_t* reply, std::size_t length, std::size_t expected, std::uint8_t address)
{
    if (length == 0) return ReplyFault::NoReply;
    // An exception reply ends the read early, on the gap after its five bytes.
    if (length == ExceptionReplySize && (reply[1] & 0x80) != 0 && Crc16(reply, length) == 0)
        return reply[0] == address ? ReplyFault::Exception : ReplyFault::OtherAddress;
    // Must precede the CRC, which reads `expected` bytes. Five bytes that fail the exception test
    // end here when nine are expected.
    if (length < expected) return ReplyFault::Short;
    if (Crc16(reply, expected) != 0) return ReplyFault::BadCrc;
    // Compared only once the CRC holds, since a damaged frame's address byte proves nothing.
    if (reply[0] != address) return ReplyFault::OtherAddress;
    return ReplyFault::None;
}

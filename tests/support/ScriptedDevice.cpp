/*
 * Plays a Modbus device from the port's callback, without a thread. Take sorts each request, asks
 * Next for an act, then updates the count and pushes the reply. The callback holds a pointer to
 * this object, so the port must send nothing once the object is gone.
 */
#include "tests/support/ScriptedDevice.h"

#include <algorithm>

Bytes ReadReplyFor(std::int32_t count)
{
    const auto v = static_cast<std::uint32_t>(count);
    // High byte first: 70000 is 0x00011170 and goes out as 00 01 11 70.
    return WithCrc({0x01, 0x03, 0x04, std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)});
}

std::optional<std::int32_t> WrittenCount(const Bytes& frame)
{
    // A CRC run over a frame and its own CRC gives 0.
    if (frame.size() != WriteRequestSize || Crc16(frame.data(), frame.size()) != 0 ||
        !std::equal(WriteHeader, WriteHeader + WriteHeaderSize, frame.begin()))
        return std::nullopt;
    return static_cast<std::int32_t>((std::uint32_t(frame[7]) << 24) | (std::uint32_t(frame[8]) << 16) |
                                     (std::uint32_t(frame[9]) << 8) | frame[10]);
}

ScriptedDevice::ScriptedDevice(FakePort& port) : port_(port)
{
    port_.Device = [this](const Bytes& request) { Take(request); };
}

Act ScriptedDevice::Next(const Bytes& request)
{
    if (!Script.empty()) {
        const Act act = Script.front();
        Script.pop_front();
        return act;
    }
    return Otherwise ? Otherwise(request) : Act::Answer;
}

void ScriptedDevice::Take(const Bytes& request)
{
    // A late answer reaches the line only now, after the link's discard.
    port_.Push(held_);
    held_.clear();
    const std::optional<std::int32_t> written = WrittenCount(request);
    if (!written && request != Bytes(ReadRequest, ReadRequest + ReadRequestSize)) {
        // A torn frame uses up no act of the script.
        ++Torn;
        return;
    }
    const Act act = Next(request);
    // Recorded whatever the act, so a refused or dropped write is listed too.
    if (written) Written.push_back(*written);
    if (act == Act::Drop) return;
    if (act == Act::Refuse || act == Act::Reject) {
        port_.Push(WithCrc({0x01, static_cast<std::uint8_t>(request[1] | 0x80), std::uint8_t(act == Act::Refuse ? 0x06 : 0x03)}));
        return;
    }
    if (written) Register = *written;
    // Built now, so a late reply carries the count as it was at its own request.
    const Bytes reply = written ? WriteConfirmed : ReadReplyFor(Register);
    if (act == Act::Answer) port_.Push(reply);
    if (act == Act::Late) held_ = reply;
}

/*
 * Turns one request frame into one reply and a line for the log. Handle checks CRC and address,
 * then lets Read, Write or Exception build an answer without CRC. A write only proposes a new
 * count; for an addressed request Handle stores it in the shared counter after the fault plan has
 * had its chance to refuse. The CRC is added next, and ApplyFault then spoils, cuts, delays or
 * withholds the finished reply.
 */
#include "sim/Slave.h"

#include "sim/Crc.h"

#include <algorithm>
#include <cstdio>

namespace sim {

namespace {

// High byte first: 0x12, 0x34 gives 0x1234. There is no bounds check, so callers test the frame's
// length before reading.
std::uint16_t Be16(std::span<const std::uint8_t> frame, std::size_t at)
{
    return static_cast<std::uint16_t>(frame[at] << 8 | frame[at + 1]);
}

void PutBe16(std::vector<std::uint8_t>& out, std::uint16_t value)
{
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

std::string Hex8(unsigned value)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value & 0xFF);
    return text;
}

std::string Registers(std::uint8_t function, unsigned start, unsigned quantity)
{
    const std::string kind = function == 0x04 ? "input " : "";
    if (quantity == 1) return kind + "register " + std::to_string(start);
    return kind + "registers " + std::to_string(start) + ".." + std::to_string(start + quantity - 1);
}

} // namespace

Slave::Slave(std::uint8_t address, Counter& counter, FaultPlan& faults, RegisterLayout layout)
    : address_(address)
    , layout_(layout)
    , counter_(counter)
    , faults_(faults)
{
}

bool Slave::InRange(unsigned start, unsigned quantity) const
{
    // The sums are unsigned int, so a start near 65535 does not wrap back into range. With first
    // 4, start 5 and quantity 2 end at 7, past the limit of 6, and are refused.
    return start >= layout_.first && start + quantity <= layout_.first + unsigned{kRegisterCount};
}

// Any register but the first is taken as the second, so callers must have passed InRange.
bool Slave::HoldsHighWord(unsigned reg) const
{
    return (reg == layout_.first) == (layout_.order == WordOrder::HighFirst);
}

std::uint16_t Slave::RegisterOf(std::uint32_t count, unsigned reg) const
{
    return HoldsHighWord(reg) ? static_cast<std::uint16_t>(count >> 16) : static_cast<std::uint16_t>(count & 0xFFFF);
}

Slave::Answer Slave::Exception(std::uint8_t function, std::uint8_t code, std::string what)
{
    Answer a;
    // Bit 7 marks an exception: a refused 0x03 goes back as 0x83.
    a.bytes = {address_, static_cast<std::uint8_t>(function | 0x80), code};
    a.what = std::move(what) + ": exception " + Hex8(code);
    return a;
}

Slave::Answer Slave::Read(std::span<const std::uint8_t> frame, Clock::time_point now)
{
    const std::uint8_t function = frame[1];
    if (frame.size() != 8) return Exception(function, 0x03, "read of " + std::to_string(frame.size()) + " bytes");
    const unsigned start = Be16(frame, 2);
    const unsigned quantity = Be16(frame, 4);
    const std::string what = "read " + Registers(function, start, quantity);
    if (quantity < 1 || quantity > 125) return Exception(function, 0x03, what);
    if (!InRange(start, quantity)) return Exception(function, 0x02, what);

    const std::int32_t count = counter_.Value(now);
    Answer a;
    a.bytes = {address_, function, static_cast<std::uint8_t>(2 * quantity)};
    // With the default layout a count of 70000 (0x00011170) puts 0x0001 in register 4 and 0x1170
    // in register 5.
    for (unsigned reg = start; reg < start + quantity; ++reg) {
        PutBe16(a.bytes, RegisterOf(static_cast<std::uint32_t>(count), reg));
    }
    a.what = what + ", count " + std::to_string(count);
    return a;
}

Slave::Answer Slave::Write(std::span<const std::uint8_t> frame, Clock::time_point now, std::optional<std::int32_t>& newCount)
{
    if (frame.size() < 9) return Exception(0x10, 0x03, "write of " + std::to_string(frame.size()) + " bytes");
    const unsigned start = Be16(frame, 2);
    const unsigned quantity = Be16(frame, 4);
    const unsigned byteCount = frame[6];
    const std::string what = "write " + Registers(0x10, start, quantity);
    // Nine bytes surround the data: seven before it and two of CRC. Writing both registers takes a
    // byte count of 4 and a frame of 13.
    if (quantity < 1 || quantity > 123 || byteCount != 2 * quantity || frame.size() != 9 + byteCount) {
        return Exception(0x10, 0x03, what);
    }
    if (!InRange(start, quantity)) return Exception(0x10, 0x02, what);

    // Starts from the present count so that writing one register keeps the other half: with the
    // default layout, 0x0007 to register 5 turns 0x00010002 into 0x00010007.
    auto count = static_cast<std::uint32_t>(counter_.Value(now));
    for (unsigned i = 0; i < quantity; ++i) {
        const std::uint32_t value = Be16(frame, 7 + 2 * i);
        if (HoldsHighWord(start + i)) {
            count = (count & 0x0000FFFFu) | (value << 16);
        } else {
            count = (count & 0xFFFF0000u) | value;
        }
    }
    newCount = static_cast<std::int32_t>(count);

    Answer a;
    a.bytes = {address_, 0x10};
    PutBe16(a.bytes, static_cast<std::uint16_t>(start));
    PutBe16(a.bytes, static_cast<std::uint16_t>(quantity));
    a.what = what + ", count " + std::to_string(*newCount);
    return a;
}

Outcome Slave::Handle(std::span<const std::uint8_t> frame, Clock::time_point now)
{
    Outcome out;
    // Address, function and CRC make four bytes, the least that the reads of frame[0] and frame[1]
    // below can work on. A dropped frame changes no statistics.
    if (frame.size() < 4 || !CrcValid(frame)) {
        out.what = "dropped: bad CRC";
        return out;
    }
    const std::uint8_t to = frame[0];
    const std::uint8_t function = frame[1];
    if (to != address_ && to != 0) {
        ++stats_.ignored;
        out.what = "ignored: for address " + std::to_string(to);
        return out;
    }
    ++stats_.requests;

    std::optional<std::int32_t> newCount;
    Answer answer;
    const bool holding = layout_.readFunction == 0x03;
    if (function == layout_.readFunction) {
        answer = Read(frame, now);
    } else if (function == 0x10 && holding) {
        answer = Write(frame, now, newCount);
    } else {
        answer = Exception(function, 0x01, "function " + Hex8(function));
    }

    if (to == 0) {
        // Broadcasts are never answered; only a write means anything.
        if (newCount) {
            counter_.Set(*newCount, now);
            ++stats_.writes;
            out.what = "broadcast " + answer.what;
        } else {
            out.what = "broadcast ignored: " + answer.what;
        }
        return out;
    }

    // Broadcasts have returned by now, so they use up no draw from the plan. The 2 is the CRC
    // still to come, which makes this the reply's length on the line.
    out.fault = faults_.Draw(answer.bytes.size() + 2);
    if (out.fault.kind == FaultKind::Exception) {
        // A refused write must leave the count alone, so the proposal is dropped before the store
        // below.
        newCount.reset();
        answer = Exception(function, static_cast<std::uint8_t>(out.fault.param), answer.what + ", refused");
    }
    if (newCount) {
        counter_.Set(*newCount, now);
        ++stats_.writes;
    }
    if (answer.bytes[1] & 0x80) ++stats_.exceptions;

    out.reply = true;
    out.bytes = std::move(answer.bytes);
    AppendCrc(out.bytes);
    out.fullSize = out.bytes.size();
    out.what = std::move(answer.what);
    ApplyFault(out);
    if (out.reply) ++stats_.replies;
    return out;
}

void Slave::ApplyFault(Outcome& out)
{
    Fault& fault = out.fault;
    switch (fault.kind) {
    case FaultKind::None:
        return;
    case FaultKind::Silent:
        out.reply = false;
        out.bytes.clear();
        break;
    case FaultKind::Late:
        out.delay = std::chrono::milliseconds(fault.param);
        break;
    case FaultKind::BadCrc:
        out.bytes[out.bytes.size() - 2] ^= 0xFF;
        out.bytes[out.bytes.size() - 1] ^= 0xFF;
        break;
    case FaultKind::Short:
        // At least one byte must go missing: a 7-byte reply with param 10 is cut to 6. The clamped
        // value is written back, so the outcome carries the length really used.
        fault.param = std::min(fault.param, static_cast<int>(out.bytes.size()) - 1);
        out.bytes.resize(static_cast<std::size_t>(fault.param));
        break;
    case FaultKind::Noise: {
        auto noise = faults_.NoiseBytes(static_cast<std::size_t>(fault.param));
        out.bytes.insert(out.bytes.begin(), noise.begin(), noise.end());
        break;
    }
    case FaultKind::OtherAddress:
        if (fault.param < 0) fault.param = FaultPlan::OtherThan(address_);
        // The old CRC covers the old address, so it is cut off and worked out again: the master
        // gets a well-formed frame from another address.
        out.bytes.resize(out.bytes.size() - 2);
        out.bytes[0] = static_cast<std::uint8_t>(fault.param);
        AppendCrc(out.bytes);
        break;
    case FaultKind::Exception:
        break; // already answered as an exception
    }
    ++stats_.faults;
    out.what += " [fault " + FaultName(fault) + "]";
}

} // namespace sim

#pragma once
// The counting device's Modbus side: takes a request frame, carries it out
// on the count and says what to send back, with a fault if the plan wants one.
//
// The signed 32-bit count sits in two registers, by default holding
// registers 4 (high 16 bits) and 5 (low 16 bits): function 0x03 reads and
// 0x10 writes either or both. Published as input registers, only 0x04 reads
// it and nothing writes it. Other registers get exception 0x02, other
// functions 0x01, a bad quantity or byte count 0x03. Requests for another
// address get no reply; broadcasts (address 0) are carried out without one.
#include "sim/Counter.h"
#include "sim/Fault.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sim {

enum class WordOrder { HighFirst, LowFirst };

// Where and how the device publishes its count.
struct RegisterLayout {
    std::uint16_t first = 4;                  // the count is in first and first + 1
    WordOrder order = WordOrder::HighFirst;   // which half sits in `first`
    std::uint8_t readFunction = 0x03;         // 0x04: input registers, read-only
};

struct SlaveStats {
    std::uint64_t requests = 0;   // frames for this address or broadcast
    std::uint64_t replies = 0;    // replies handed out (faulty ones included)
    std::uint64_t ignored = 0;    // frames for other addresses
    std::uint64_t exceptions = 0; // exception replies (fault ones included)
    std::uint64_t writes = 0;     // writes carried out
    std::uint64_t faults = 0;     // faults applied
};

struct Outcome {
    bool reply = false;               // false: nothing goes back
    std::vector<std::uint8_t> bytes;  // what goes on the line, fault applied
    Clock::duration delay{};          // wait before sending
    Fault fault;                      // the fault applied, kind None if none
    std::size_t fullSize = 0;         // the reply's length before a fault cut it
    std::string what;                 // one line for the log
};

class Slave {
public:
    static constexpr std::uint16_t kRegisterCount = 2;

    Slave(std::uint8_t address, Counter& counter, FaultPlan& faults, RegisterLayout layout = {});

    // `frame` is a whole request with its CRC; one with a bad CRC is dropped.
    Outcome Handle(std::span<const std::uint8_t> frame, Clock::time_point now);

    std::uint8_t Address() const { return address_; }
    const SlaveStats& Stats() const { return stats_; }

private:
    struct Answer {
        std::vector<std::uint8_t> bytes; // without CRC
        std::string what;
    };

    Answer Read(std::span<const std::uint8_t> frame, Clock::time_point now);
    // Leaves the new count in `newCount`: it is stored only if the write is
    // not refused by a fault.
    Answer Write(std::span<const std::uint8_t> frame, Clock::time_point now, std::optional<std::int32_t>& newCount);
    Answer Exception(std::uint8_t function, std::uint8_t code, std::string what);
    void ApplyFault(Outcome& outcome);
    bool InRange(unsigned start, unsigned quantity) const;
    // The half of `count` that register `reg` holds.
    std::uint16_t RegisterOf(std::uint32_t count, unsigned reg) const;
    bool HoldsHighWord(unsigned reg) const;

    std::uint8_t address_;
    RegisterLayout layout_;
    Counter& counter_;
    FaultPlan& faults_;
    SlaveStats stats_;
};

} // namespace sim

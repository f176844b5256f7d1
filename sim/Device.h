#pragma once
// The simulated device as a whole, without its line: the count, the fault
// plan, the Modbus slave, and the commands a test types on standard input.
#include "sim/Counter.h"
#include "sim/Fault.h"
#include "sim/Options.h"
#include "sim/Slave.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace sim {

class Device {
public:
    Device(const Options& options, std::uint64_t seed, Clock::time_point now);
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // What the line must do, which the device cannot: the server does it
    // and answers.
    enum class LineAction { None, Unplug, Plug };

    struct CommandResult {
        std::string answer; // one line without its newline; empty: say nothing
        bool quit = false;
        LineAction line = LineAction::None;
    };

    // count N, rate R, fault KIND, fault-rate P, fault-kinds LIST,
    // verbose on|off, get, stats, quit, unplug, plug. Answers "ok",
    // "count N", "stats ..." or "error ...", or asks the line to act.
    CommandResult Command(std::string_view line, Clock::time_point now);

    Outcome Handle(std::span<const std::uint8_t> frame, Clock::time_point now) { return slave_.Handle(frame, now); }

    Counter& GetCounter() { return counter_; }
    FaultPlan& Faults() { return faults_; }
    const Slave& GetSlave() const { return slave_; }
    bool Verbose() const { return verbose_; }
    std::uint64_t Seed() const { return seed_; }

    // Frames the line dropped, for the stats.
    void CountDropped() { ++dropped_; }

private:
    Counter counter_;
    FaultPlan faults_;
    Slave slave_;
    bool verbose_;
    std::uint64_t seed_;
    std::uint64_t dropped_ = 0;
};

} // namespace sim

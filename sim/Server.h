#pragma once
// The simulator's loop: requests from the line, replies back (late or paced
// as asked), commands from standard input, until told to stop.
#include "sim/Device.h"
#include "sim/Framer.h"
#include "sim/Line.h"
#include "sim/Transmitter.h"

#include <csignal>
#include <cstdio>
#include <string>

namespace sim {

class Server {
public:
    Server(Device& device, Line& line, const Options& options, std::FILE* out, std::FILE* log);

    // Serves until `stop` is set by a signal, "quit" comes, or standard
    // input ends with --exit-on-eof. Signals are to be blocked outside the
    // wait; `waitMask` is the mask to wait with. Returns the exit status.
    int Run(const volatile std::sig_atomic_t& stop, const sigset_t& waitMask);

private:
    bool ServeLine(Clock::time_point now);
    bool Transmit(Clock::time_point now);
    void Take(const std::vector<FramerEvent>& events, Clock::time_point now);
    bool ReadCommands(Clock::time_point now, bool& quit);
    void Log(Clock::time_point now, const std::string& text);

    Device& device_;
    Line& line_;
    Framer framer_;
    Transmitter transmitter_;
    bool exitOnEof_;
    std::FILE* out_;
    std::FILE* log_;
    Clock::time_point start_;
    bool stdinOpen_ = true;
    bool wantWrite_ = false;
    std::string commandBuffer_;
    std::string error_;
};

// Bytes as "01 03 00 04".
std::string HexBytes(std::span<const std::uint8_t> bytes);

} // namespace sim

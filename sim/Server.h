#pragma once
// The simulator's loop: requests from the line, replies back (late or paced
// as asked), commands from standard input, until told to stop.
#include "sim/Device.h"
#include "sim/Framer.h"
#include "sim/Line.h"
#include "sim/Mbap.h"
#include "sim/Transmitter.h"

#include <csignal>
#include <string>

namespace sim {

class Server {
public:
    // Answers and the "ready" line go to `outFd`, the log to `logFd`.
    Server(Device& device, Line& line, const Options& options, int outFd, int logFd);

    // Serves until `stop` is set, "quit" comes, or standard input ends with
    // --exit-on-eof. Whoever sets `stop` writes a byte to the pipe whose
    // read end is `wakeFd` (non-blocking), so the wait ends at once.
    // Returns the exit status.
    int Run(const volatile std::sig_atomic_t& stop, int wakeFd);

private:
    bool ServeLine(Clock::time_point now);
    bool Transmit(Clock::time_point now);
    void Take(const std::vector<FramerEvent>& events, Clock::time_point now);
    void TakeMbap(std::span<const std::uint8_t> bytes, Clock::time_point now);
    // Over TCP: a master connecting, or the one there going away.
    void AcceptMaster(Clock::time_point now);
    void LoseMaster(Clock::time_point now, const std::string& why);
    bool ReadCommands(Clock::time_point now, bool& quit);
    std::string Replug(Device::LineAction action);
    void Log(Clock::time_point now, const std::string& text);
    void Say(int fd, std::string line);

    Device& device_;
    Line& line_;
    const Options& options_;
    Framer framer_;
    MbapFramer mbapFramer_;
    Transmitter transmitter_;
    bool exitOnEof_;
    int outFd_;
    int logFd_;
    int wakeFd_ = -1;
    Clock::time_point start_;
    bool stdinOpen_ = true;
    bool wantWrite_ = false;
    std::string commandBuffer_;
    std::string error_;
};

// Bytes as "01 03 00 04".
std::string HexBytes(std::span<const std::uint8_t> bytes);

} // namespace sim

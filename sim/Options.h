#pragma once
// The simulator's command line, and the value rules it shares with the
// control commands read from standard input.
#include "sim/Fault.h"
#include "sim/Line.h"
#include "sim/Slave.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

struct Options {
    std::string ptyLink;  // --pty-link: symlink to the pseudo-terminal made
    std::string port;     // --port: a real serial device to serve instead
    std::string listen;   // --tcp, --rtu-over-tcp: HOST:PORT to serve on
    Line::Network network = Line::Network::None;
    int baud = 9600;
    Parity parity = Parity::None;  // set on a real port; a pseudo-terminal has none
    int stopBits = 1;
    std::uint8_t address = 1;
    RegisterLayout layout;
    std::int32_t count = 0;
    double rate = 0;
    bool pace = false;
    bool verbose = false;
    bool exitOnEof = false;
    std::string fault;    // as for the "fault" command; empty: not given
    std::optional<double> faultRate;
    std::vector<Fault> faultKinds; // empty: all kinds
    std::optional<std::uint64_t> seed;
    bool help = false;
};

// Parses argv[1..]; on failure returns nullopt with the reason in `error`.
std::optional<Options> ParseOptions(int argc, const char* const* argv, std::string& error);

std::string Usage();

// Decimal count: -2147483648 to 4294967295, the upper half taken as the
// 32-bit pattern (4294967295 is -1), as a master writing unsigned would.
std::optional<std::int32_t> ParseCount(std::string_view text);

// Pieces per second, fractions allowed: 0 to Counter::kMaxRate.
std::optional<double> ParseRate(std::string_view text);

// A probability from 0 to 1.
std::optional<double> ParseProbability(std::string_view text);

// Sets the plan from a fault name, "none" or "random"; false if unknown.
bool SetFault(FaultPlan& plan, std::string_view text);

} // namespace sim

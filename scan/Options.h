#pragma once
// morvex-scan's command line.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "link/LineSettings.h"

namespace scan {

struct Options {
    std::string port;                       // as the board's Program/Port takes it
    std::vector<int> bauds;                 // every rate the board takes unless narrowed
    std::vector<serial::Parity> parities;   // every parity unless narrowed
    std::vector<std::uint8_t> addresses;    // 1 to 247 unless narrowed
    std::uint16_t reg = 4;
    std::optional<int> replyMs;             // the device's time to answer
    bool all = false;
    bool lineNarrowed = false;              // --bauds or --parities given
    std::string ini;                        // a settings file to fill in
    bool help = false;
};

std::optional<Options> ParseOptions(int argc, const char* const* argv, std::string& error);
std::string Usage();

// The device's time to answer when not given: a serial line's device, and
// one on the network, where a gateway may carry the probe over a serial
// line of its own first.
inline constexpr int kLineReplyMs = 100;
inline constexpr int kNetReplyMs = 500;

} // namespace scan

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
    int replyMs = 100;                      // the device's time to answer
    bool all = false;
    std::string ini;                        // a settings file to fill in
    bool help = false;
};

std::optional<Options> ParseOptions(int argc, const char* const* argv, std::string& error);
std::string Usage();

} // namespace scan

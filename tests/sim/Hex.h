#pragma once
// Frames in tests are written as hex text, the way they read on a line monitor.
#include "sim/Crc.h"

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace simtest {

inline std::vector<std::uint8_t> Bytes(const std::string& hex)
{
    std::vector<std::uint8_t> bytes;
    std::istringstream in(hex);
    std::string word;
    while (in >> word) bytes.push_back(static_cast<std::uint8_t>(std::strtoul(word.c_str(), nullptr, 16)));
    return bytes;
}

// The frame with its CRC appended.
inline std::vector<std::uint8_t> Frame(const std::string& hex)
{
    auto bytes = Bytes(hex);
    sim::AppendCrc(bytes);
    return bytes;
}

} // namespace simtest

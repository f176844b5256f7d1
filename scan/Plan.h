#pragma once
// What morvex-scan tries, in which order, and how long that takes. Pure
// arithmetic: the estimate it prints is the sum of the waits it will do, so
// a try that nothing answers takes exactly its share.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/LineSettings.h"

namespace scan {

// One way of setting the line up; always one stop bit. Baud 0 is a network
// peer, where there is no line to set.
struct LineSetting {
    int baud = 0;
    serial::Parity parity = serial::Parity::None;
    bool operator==(const LineSetting&) const = default;
};

// The rates and parities the board can be given, and the addresses.
inline constexpr int kBauds[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
inline constexpr serial::Parity kParities[] = {serial::Parity::None, serial::Parity::Even, serial::Parity::Odd,
                                               serial::Parity::Mark};
inline constexpr int kLowestAddress = 1;
inline constexpr int kHighestAddress = 247;

// Likeliest first: 9600 and 19200 with no and with even parity, then the
// other rates with those parities, then odd parity, then mark (which a
// device set for no parity mostly takes anyway). Only the rates and
// parities given are kept; the order is never theirs.
std::vector<LineSetting> LineOrder(const std::vector<int>& bauds, const std::vector<serial::Parity>& parities);

// Time on the line, in whole milliseconds rounded up, of `bytes`
// characters with their start, parity and stop bits.
int WireMs(const LineSetting& line, int bytes);
// The silence before a request: 3.5 characters, at least 2 ms.
int FrameGapMs(const LineSetting& line);
inline constexpr int kSettleMs = 20;  // after the line is set up anew, before the first request
inline constexpr int kRequestSize = 8;
inline constexpr int kReplySize = 9;

// The longest a try waits for its reply once the request is handed to the
// port: the request's and the reply's time on the line and `replyMs`, the
// device's own time to answer. A network peer gets `replyMs` alone.
int TryWaitMs(const LineSetting& line, int replyMs);
// A try whole: the silence before it and its wait.
int TryMs(const LineSetting& line, int replyMs);

class Plan {
public:
    Plan(std::vector<LineSetting> lines, std::vector<std::uint8_t> addresses, int replyMs);

    std::size_t Tries() const { return lines_.size() * addresses_.size(); }
    // Try `index` is the address index % addresses on line index / addresses:
    // every address on a line before the next line.
    const LineSetting& LineOf(std::size_t index) const { return lines_[index / addresses_.size()]; }
    std::uint8_t AddressOf(std::size_t index) const { return addresses_[index % addresses_.size()]; }
    bool StartsLine(std::size_t index) const { return index % addresses_.size() == 0; }

    // The longest tries `from` onwards can take, line set-ups included.
    std::int64_t RemainingMs(std::size_t from) const;
    std::int64_t TotalMs() const { return RemainingMs(0); }

    const std::vector<LineSetting>& Lines() const { return lines_; }
    const std::vector<std::uint8_t>& Addresses() const { return addresses_; }
    int ReplyMs() const { return replyMs_; }

private:
    std::vector<LineSetting> lines_;
    std::vector<std::uint8_t> addresses_;
    int replyMs_;
};

// "1-10", "1,5,17", "1-3,20": ascending, without repeats; nothing for a text
// that names an address outside `lowest` to `highest`, or no address at all.
std::optional<std::vector<std::uint8_t>> ParseAddresses(std::string_view text, int lowest, int highest);
// "9600,19200": rates the board takes.
std::optional<std::vector<int>> ParseBauds(std::string_view text);
// "none,even,odd,mark" (also the board's "Sudá", "Lichá", "Nulová").
std::optional<std::vector<serial::Parity>> ParseParities(std::string_view text);

// The parity as the settings file names it ("" for none) and in words.
std::string ParityKeyValue(serial::Parity parity);
std::string ParityWords(serial::Parity parity);

} // namespace scan

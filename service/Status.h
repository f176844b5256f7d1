#pragma once
// The board's one line for `systemctl status`: what it is doing, kept
// current without flooding the service manager.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace service {

// "count 1234, the device answers", "count 1234, the device does not
// answer", or in place of the device's part what keeps the port from
// serving ("port COM1 (/dev/ttyS0) does not open: ..."); "no count yet"
// before the first count.
std::string StatusLine(std::optional<std::int32_t> count, bool answering, std::string_view portTrouble);

// When a line goes out. It is offered every refresh tick; a line that
// differs from the last one sent goes at once when that one is a second
// old, else at the first offer after the second, so the newest line always
// arrives and at most one goes a second.
class TStatusPace {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds Gap{1};

    // The line to send now, if any.
    std::optional<std::string> Offer(std::string line, Clock::time_point now);

private:
    std::optional<std::string> sent_;
    Clock::time_point sentAt_{};
};

} // namespace service

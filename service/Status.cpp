/*
 * Words the status line and decides, offer by offer, whether it goes out now.
 */
#include "service/Status.h"

namespace service {

std::string StatusLine(std::optional<std::int32_t> count, bool answering, std::string_view portTrouble)
{
    std::string line = count ? "count " + std::to_string(*count) : std::string("no count yet");
    line += ", ";
    if (!portTrouble.empty()) line += portTrouble;
    else line += answering ? "the device answers" : "the device does not answer";
    return line;
}

std::optional<std::string> TStatusPace::Offer(std::string line, Clock::time_point now)
{
    // A refused line is not kept, so the caller must offer again; the first offer always goes out.
    if (sent_ && (line == *sent_ || now - sentAt_ < Gap)) return std::nullopt;
    sent_ = line;
    sentAt_ = now;
    return line;
}

} // namespace service

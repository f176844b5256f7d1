/*
 * Works out the order of the scan's line settings, the time its tries take, and the lists a user
 * may narrow it with. LineOrder gives the lines and ParseAddresses the addresses; Plan crosses the
 * two, numbering the tries address by address within a line. The times build on each other: WireMs
 * goes into TryWaitMs, that and FrameGapMs into TryMs, and RemainingMs sums TryMs over the tries
 * left. Apart from what a Plan holds, nothing is kept between calls.
 */
#include "scan/Plan.h"

#include <algorithm>
#include <charconv>

namespace scan {

using serial::Parity;

std::vector<LineSetting> LineOrder(const std::vector<int>& bauds, const std::vector<Parity>& parities)
{
    // The rates by how often counting devices are left at them.
    static constexpr int byLikelihood[] = {9600, 19200, 38400, 115200, 57600, 4800, 2400, 1200};
    const auto has = [](const auto& list, auto value) {
        return std::find(list.begin(), list.end(), value) != list.end();
    };
    std::vector<LineSetting> order;
    const auto add = [&](int baud, Parity parity) {
        // Asks only whether rate and parity were given, so a rate named twice still yields one
        // line. A rate missing from byLikelihood would never be tried, even if given.
        if (has(bauds, baud) && has(parities, parity)) order.push_back({baud, parity});
    };
    for (int baud : {9600, 19200})
        for (Parity parity : {Parity::None, Parity::Even}) add(baud, parity);
    // The two rates already added above are left out here, or their lines would be tried twice.
    for (int baud : byLikelihood)
        if (baud != 9600 && baud != 19200)
            for (Parity parity : {Parity::None, Parity::Even}) add(baud, parity);
    // Parity is the outer loop here, unlike above: every rate with odd parity comes before the
    // first with mark.
    for (Parity parity : {Parity::Odd, Parity::Mark})
        for (int baud : byLikelihood) add(baud, parity);
    return order;
}

int WireMs(const LineSetting& line, int bytes)
{
    // A network peer has baud 0, which would divide by zero below; its bytes count as taking no
    // time.
    if (line.baud <= 0) return 0;
    // Start bit, eight data bits and stop bit make 10, a parity bit 11. The 17 bytes of request
    // and reply at 9600 without parity are 170 bits, 17.7 ms, rounded up to 18.
    const std::int64_t bits = std::int64_t{bytes} * (line.parity == Parity::None ? 10 : 11);
    return static_cast<int>((bits * 1000 + line.baud - 1) / line.baud);
}

int FrameGapMs(const LineSetting& line)
{
    if (line.baud <= 0) return 0;
    // 3.5 characters is 35 or 38.5 bits; 39 covers both.
    return std::max(2, static_cast<int>((39 * 1000 + line.baud - 1) / line.baud));
}

int TryWaitMs(const LineSetting& line, int replyMs)
{
    return WireMs(line, kRequestSize + kReplySize) + replyMs;
}

int TryMs(const LineSetting& line, int replyMs)
{
    // At 9600 without parity and with 100 ms to answer: 5 + (18 + 100) = 123 ms.
    return FrameGapMs(line) + TryWaitMs(line, replyMs);
}

Plan::Plan(std::vector<LineSetting> lines, std::vector<std::uint8_t> addresses, int replyMs)
    : lines_(std::move(lines)), addresses_(std::move(addresses)), replyMs_(replyMs)
{
}

std::int64_t Plan::RemainingMs(std::size_t from) const
{
    // Without addresses there are no tries, and the division below would be by zero.
    if (addresses_.empty()) return 0;
    std::int64_t sum = 0;
    for (std::size_t line = from / addresses_.size(); line < lines_.size(); ++line) {
        const std::size_t first = line * addresses_.size();
        const std::size_t start = std::max(first, from);
        const std::size_t left = first + addresses_.size() - start;
        // The settling time counts only for a line whose first try is still to come, and not for a
        // network peer, where no line is set up.
        if (start == first && lines_[line].baud > 0) sum += kSettleMs;
        sum += static_cast<std::int64_t>(left) * TryMs(lines_[line], replyMs_);
    }
    return sum;
}

namespace {

std::vector<std::string_view> Split(std::string_view text)
{
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t comma = text.find(',');
        // Empty parts are kept, and an empty text gives one. The parsers below refuse an empty
        // part, so "", "1,,2" and "1," are all turned down.
        parts.push_back(text.substr(0, comma));
        if (comma == std::string_view::npos) return parts;
        text.remove_prefix(comma + 1);
    }
}

std::optional<int> Number(std::string_view text)
{
    int value = 0;
    if (text.empty()) return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

} // namespace

std::optional<std::vector<std::uint8_t>> ParseAddresses(std::string_view text, int lowest, int highest)
{
    // One mark per address puts the result in order and drops repeats: "5,1-3,2" becomes 1, 2, 3,
    // 5.
    std::vector<bool> wanted(static_cast<std::size_t>(highest) + 1, false);
    for (std::string_view part : Split(text)) {
        const std::size_t dash = part.find('-');
        const auto from = Number(part.substr(0, dash));
        const auto to = dash == std::string_view::npos ? from : Number(part.substr(dash + 1));
        // Together these keep both ends within the limits, so the marks are never indexed out of
        // range. "-5" fails for its missing start, "1-3-5" because "3-5" is no number.
        if (!from || !to || *from < lowest || *to > highest || *from > *to) return std::nullopt;
        for (int a = *from; a <= *to; ++a) wanted[static_cast<std::size_t>(a)] = true;
    }
    std::vector<std::uint8_t> addresses;
    for (int a = lowest; a <= highest; ++a)
        if (wanted[static_cast<std::size_t>(a)]) addresses.push_back(static_cast<std::uint8_t>(a));
    return addresses;
}

std::optional<std::vector<int>> ParseBauds(std::string_view text)
{
    std::vector<int> bauds;
    for (std::string_view part : Split(text)) {
        const auto baud = Number(part);
        if (!baud || std::find(std::begin(kBauds), std::end(kBauds), *baud) == std::end(kBauds)) return std::nullopt;
        // Order and repeats stay as typed; LineOrder takes no notice of either.
        bauds.push_back(*baud);
    }
    return bauds;
}

std::optional<std::vector<Parity>> ParseParities(std::string_view text)
{
    std::vector<Parity> parities;
    for (std::string_view part : Split(text)) {
        if (part == "none")
            parities.push_back(Parity::None);
        else if (part == "even" || part == "Sudá")
            parities.push_back(Parity::Even);
        else if (part == "odd" || part == "Lichá")
            parities.push_back(Parity::Odd);
        else if (part == "mark" || part == "Nulová")
            parities.push_back(Parity::Mark);
        else
            return std::nullopt;
    }
    return parities;
}

// ParseParities reads the three names back, but not the empty text for no parity, which it knows
// as "none".
std::string ParityKeyValue(Parity parity)
{
    switch (parity) {
    case Parity::Even: return "Sudá";
    case Parity::Odd: return "Lichá";
    case Parity::Mark: return "Nulová";
    case Parity::None: break;
    }
    return "";
}

std::string ParityWords(Parity parity)
{
    switch (parity) {
    case Parity::Even: return "even parity";
    case Parity::Odd: return "odd parity";
    case Parity::Mark: return "mark parity";
    case Parity::None: break;
    }
    return "no parity";
}

} // namespace scan

/*
 * Turns command-line words into an Options value, and holds the number and fault parsers behind
 * it. ParseOptions walks the words once: it splits off an inline value, handles the switches, then
 * refuses unknown names before it fetches a value for the rest. Each value is checked on the spot,
 * and the first failure ends parsing with a reason in the error string. Only the choice of line is
 * checked after the loop, because it depends on several options together.
 */
#include "sim/Options.h"

#include "sim/Counter.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace sim {

namespace {

// Takes the text only if the number fills it: "12x" stops at the x, and "", " 12" and "+12" fail
// too. A value too large for T is an error from from_chars, not a wrapped number, and a minus sign
// is accepted only for signed types.
template <typename T>
std::optional<T> ParseInteger(std::string_view text)
{
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<double> ParseDouble(std::string_view text)
{
    if (text.empty() || text.front() == ' ') return std::nullopt;
    // strtod reads up to a terminating zero, which a string_view need not have, hence the copy.
    const std::string copy(text);
    char* end = nullptr;
    const double value = std::strtod(copy.c_str(), &end);
    // Besides trailing text this refuses "inf" and "nan", which strtod accepts, and "1e999", which
    // overflows to infinity.
    if (end != copy.c_str() + copy.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

} // namespace

std::optional<std::int32_t> ParseCount(std::string_view text)
{
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    // Parsed in 64 bits so that both the signed and the unsigned 32-bit range fit before the
    // check.
    const auto value = ParseInteger<std::int64_t>(text);
    if (!value || *value < INT32_MIN || *value > UINT32_MAX) return std::nullopt;
    // Going through unsigned keeps the low 32 bits: 2147483648 becomes -2147483648, and -5 becomes
    // 4294967291 and then -5 again.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(*value));
}

std::optional<double> ParseRate(std::string_view text)
{
    const auto value = ParseDouble(text);
    // ParseDouble has already refused NaN, which would slip through both comparisons.
    if (!value || *value < 0 || *value > Counter::kMaxRate) return std::nullopt;
    return value;
}

std::optional<double> ParseProbability(std::string_view text)
{
    const auto value = ParseDouble(text);
    if (!value || *value < 0 || *value > 1) return std::nullopt;
    return value;
}

bool SetFault(FaultPlan& plan, std::string_view text)
{
    // "random" is a mode of the plan and no single fault, so it is matched before ParseFault sees
    // the text. An unknown name leaves the plan as it was.
    if (text == "random") {
        plan.SetRandom();
        return true;
    }
    const auto fault = ParseFault(text);
    if (!fault) return false;
    plan.SetFixed(*fault);
    return true;
}

std::optional<Options> ParseOptions(int argc, const char* const* argv, std::string& error)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        std::string_view value;
        bool hasValue = false;
        // Only long options are split, at the first '=', so a value may hold further ones. "-v=1"
        // stays whole and ends up as an unknown option.
        if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            hasValue = true;
        }
        // Options that take a value read it from "=..." or the next word.
        auto take = [&]() -> std::optional<std::string_view> {
            // An inline value counts even when empty: "--port=" gives an empty text, which the
            // option's own check refuses, and the next word is left alone.
            if (hasValue) return value;
            if (i + 1 >= argc) return std::nullopt;
            // Moves the loop's index past the word used, so take may run only once per option. The
            // word is taken even if it starts with "--".
            return std::string_view(argv[++i]);
        };
        // Returns a bare nullopt so that callers can write "return bad(...)". The name is already
        // cut at its '=', so "--baud=0" reports "a positive baud rate is needed for --baud".
        auto bad = [&](std::string_view what) {
            error = std::string(what) + " for " + std::string(arg);
            return std::nullopt;
        };
        // A switch takes no value: "--pace=1" fails here rather than being read as on.
        auto flag = [&](bool& target) {
            if (hasValue) return false;
            target = true;
            return true;
        };

        if (arg == "--help" || arg == "-h") {
            if (!flag(o.help)) return bad("no value expected");
        } else if (arg == "--pace") {
            if (!flag(o.pace)) return bad("no value expected");
        } else if (arg == "--verbose" || arg == "-v") {
            if (!flag(o.verbose)) return bad("no value expected");
        } else if (arg == "--exit-on-eof") {
            if (!flag(o.exitOnEof)) return bad("no value expected");
        } else {
            // Names that take a value. A new one needs an entry here and a branch below; with the
            // entry alone its value would be read and silently ignored.
            const bool known = arg == "--pty-link" || arg == "--port" || arg == "--tcp" || arg == "--rtu-over-tcp" || arg == "--baud" || arg == "--parity"
                || arg == "--stop-bits" || arg == "--address" || arg == "--register" || arg == "--word-order"
                || arg == "--read-function" || arg == "--count" || arg == "--rate" || arg == "--fault"
                || arg == "--fault-rate" || arg == "--fault-kinds" || arg == "--seed";
            if (!known) {
                error = "unknown option " + std::string(arg);
                return std::nullopt;
            }
            const auto v = take();
            if (!v) return bad("a value is needed");
            if (arg == "--pty-link") {
                if (v->empty()) return bad("a path is needed");
                o.ptyLink = *v;
            } else if (arg == "--port") {
                if (v->empty()) return bad("a device is needed");
                o.port = *v;
            } else if (arg == "--tcp" || arg == "--rtu-over-tcp") {
                if (v->empty()) return bad("HOST:PORT is needed");
                // Refuses the same option given twice as well, since the first already set the
                // network. The other value options keep the last value given.
                if (o.network != Line::Network::None) return bad("only one of --tcp and --rtu-over-tcp");
                o.listen = *v;
                o.network = arg == "--tcp" ? Line::Network::Mbap : Line::Network::Rtu;
            } else if (arg == "--baud") {
                const auto baud = ParseInteger<int>(*v);
                if (!baud || *baud <= 0) return bad("a positive baud rate is needed");
                o.baud = *baud;
            } else if (arg == "--parity") {
                if (*v == "none") {
                    o.parity = Parity::None;
                } else if (*v == "odd") {
                    o.parity = Parity::Odd;
                } else if (*v == "even") {
                    o.parity = Parity::Even;
                } else {
                    return bad("none, odd or even is needed");
                }
            } else if (arg == "--stop-bits") {
                if (*v != "1" && *v != "2") return bad("1 or 2 is needed");
                o.stopBits = *v == "1" ? 1 : 2;
            } else if (arg == "--address") {
                const auto address = ParseInteger<int>(*v);
                if (!address || *address < 1 || *address > 247) return bad("an address from 1 to 247 is needed");
                o.address = static_cast<std::uint8_t>(*address);
            } else if (arg == "--register") {
                // The count takes this register and the next.
                const auto first = ParseInteger<int>(*v);
                // With 65534 the second register is 65535, the last a 16-bit number can name.
                if (!first || *first < 0 || *first > 65534) return bad("a register from 0 to 65534 is needed");
                o.layout.first = static_cast<std::uint16_t>(*first);
            } else if (arg == "--word-order") {
                if (*v == "HighFirst") {
                    o.layout.order = WordOrder::HighFirst;
                } else if (*v == "LowFirst") {
                    o.layout.order = WordOrder::LowFirst;
                } else {
                    return bad("HighFirst or LowFirst is needed");
                }
            } else if (arg == "--read-function") {
                if (*v != "3" && *v != "4") return bad("3 or 4 is needed");
                o.layout.readFunction = *v == "3" ? 0x03 : 0x04;
            } else if (arg == "--count") {
                const auto count = ParseCount(*v);
                if (!count) return bad("a 32-bit count is needed");
                o.count = *count;
            } else if (arg == "--rate") {
                const auto rate = ParseRate(*v);
                if (!rate) return bad("a rate from 0 to 1000000 is needed");
                o.rate = *rate;
            } else if (arg == "--fault") {
                // A throwaway plan tests the text by the very rules SetFault applies; only the
                // text is kept.
                FaultPlan probe(0);
                if (!SetFault(probe, *v)) return bad("an unknown fault");
                o.fault = *v;
            } else if (arg == "--fault-rate") {
                const auto p = ParseProbability(*v);
                if (!p) return bad("a probability from 0 to 1 is needed");
                o.faultRate = *p;
            } else if (arg == "--fault-kinds") {
                const auto kinds = ParseFaultList(*v);
                if (!kinds) return bad("a comma-separated list of faults is needed");
                o.faultKinds = *kinds;
            } else if (arg == "--seed") {
                // Unsigned, so a minus sign is refused. A seed of 0 still differs from no seed,
                // because the field is optional.
                const auto seed = ParseInteger<std::uint64_t>(*v);
                if (!seed) return bad("a whole number is needed");
                o.seed = *seed;
            }
        }
    }
    // The three bools are added before the comparison: --pty-link with --tcp gives 1 + 0 + 1 = 2
    // and is refused, while none at all gives 0 and passes.
    if (!o.ptyLink.empty() + !o.port.empty() + (o.network != Line::Network::None) > 1) {
        error = "--pty-link, --port, --tcp and --rtu-over-tcp exclude each other";
        return std::nullopt;
    }
    return o;
}

// The text is written by hand, so a change to option names, ranges or defaults must be repeated
// here.
std::string Usage()
{
    return R"(usage: morvex-sim [options]
A Modbus RTU counting device: a signed 32-bit count, by default in holding
registers 4 (high word) and 5 (low word), read with function 0x03, written
with 0x10.

Line:
  --pty-link PATH     make a pseudo-terminal and link PATH to it (default:
                      a pseudo-terminal without a link)
  --port DEVICE       serve a real serial port instead (default 8N1)
  --tcp HOST:PORT     serve Modbus TCP instead (PORT 0: one the system picks)
  --rtu-over-tcp HOST:PORT
                      serve RTU frames over TCP, as a serial device server
  --baud N            baud rate (default 9600); on a pseudo-terminal it sets
                      the frame silence and the pace
  --parity P          none (default), odd or even; a real port only
  --stop-bits N       1 (default) or 2; a real port only
  --pace              send reply bytes at the pace of the baud rate
Device:
  --address N         slave address, 1 to 247 (default 1)
  --register N        the count is in registers N and N+1, 0 to 65534
                      (default 4)
  --word-order W      HighFirst (default) or LowFirst: the half in register N
  --read-function F   3 (default): holding registers, written with 0x10;
                      4: input registers, read-only
  --count N           starting count (default 0)
  --rate R            pieces per second, fractions allowed (default 0)
Faults:
  --fault KIND        none, random, silent, late:MS, bad-crc, short[:N],
                      noise[:N], other-address[:A], exception[:CODE]
  --fault-rate P      fault on a fraction P of requests (a random kind unless
                      --fault names one)
  --fault-kinds LIST  the kinds random faults are picked from (default all)
  --seed S            seed of the random faults (default: from the system)
Running:
  --verbose, -v       one line per request on standard error
  --exit-on-eof       end when standard input ends (default: keep serving)
  --help, -h          this text

Prints "ready DEVICE" on standard output once it serves; over TCP, "ready
tcp://HOST:PORT" or "ready rtu+tcp://HOST:PORT" with the port as bound.
Commands on standard input, one a line: count N, rate R, fault KIND,
fault-rate P, fault-kinds LIST|all, verbose on|off, get, stats, unplug, plug, quit.
Over TCP, unplug closes the connection and stops listening; plug listens again.
)";
}

} // namespace sim

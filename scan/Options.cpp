/*
 * Turns the command line of the scan into an Options value, or into one line saying what is wrong.
 * ParseOptions fills in the widest search first, then lets each option replace its part, so an
 * option given twice counts as last given. The lists are checked by the parsers of scan/Plan.h,
 * single numbers by Number here. The first fault ends the reading, and the port is asked for only
 * once all arguments are read.
 */
#include "scan/Options.h"

#include <charconv>
#include <string_view>

#include "scan/Plan.h"

namespace scan {

namespace {

// The whole text must be the number: "4x", "+4" and " 4" are refused, and so is one too large for
// int. Both limits are allowed values.
std::optional<int> Number(std::string_view text, int lowest, int highest)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (value < lowest || value > highest) return std::nullopt;
    return value;
}

} // namespace

std::string Usage()
{
    return "usage: morvex-scan [OPTION...] PORT\n"
           "Finds the counting device on PORT (/dev/ttyUSB0, COM1, ttyUSB0): tries the baud\n"
           "rates, parities and addresses the board takes, likeliest first, with a read of\n"
           "the count's registers, and prints the settings that reach it as morvex-ini lines.\n"
           "It only reads, and holds the port as the board does while it runs.\n"
           "PORT may also be tcp://HOST[:PORT] (Modbus TCP: unit identifiers are tried) or\n"
           "rtu+tcp://HOST:PORT (a serial device server: addresses are tried).\n"
           "  --addresses LIST  addresses to try: 1-10, 1,5,17 (default 1-247)\n"
           "  --bauds LIST      rates to try: 9600,19200 (default all the board takes)\n"
           "  --parities LIST   none, even, odd, mark (default all four)\n"
           "                    (neither on the network: the device server sets the line)\n"
           "  --register N      the count's first register, 0 to 65534 (default 4)\n"
           "  --timeout MS      the device's time to answer, 10 to 10000 (default 100,\n"
           "                    500 on the network)\n"
           "  --all             go on after the first device\n"
           "  --ini FILE        write the first device's settings into FILE\n"
           "Exit status: 0 a device answered, 1 none did, 2 bad usage, 3 the port did not\n"
           "open (held by a running board, say), 4 FILE could not be written.\n";
}

std::optional<Options> ParseOptions(int argc, const char* const* argv, std::string& error)
{
    Options o;
    o.bauds.assign(std::begin(kBauds), std::end(kBauds));
    o.parities.assign(std::begin(kParities), std::end(kParities));
    // Taken without a test because "1-247" lies exactly within the two limits; narrowing those
    // constants without this text would leave nothing to dereference.
    o.addresses = *ParseAddresses("1-247", kLowestAddress, kHighestAddress);
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Moves `i` onto the value, so the loop does not read it again as an argument. Call it
        // once per option. A value may begin with a dash: "--ini --all" takes "--all" as the file
        // name.
        const auto value = [&]() -> std::optional<std::string_view> {
            if (i + 1 >= argc) return std::nullopt;
            return std::string_view(argv[++i]);
        };
        if (arg == "-h" || arg == "--help") {
            o.help = true;
            // Returns at once, so help needs no port and later arguments go unchecked; a fault
            // before it is still reported.
            return o;
        }
        if (arg == "--all") {
            o.all = true;
            continue;
        }
        // An option that takes a value must be named here and have its own branch below, as the
        // last branch treats whatever is left as --ini.
        if (arg == "--addresses" || arg == "--bauds" || arg == "--parities" || arg == "--register" ||
            arg == "--timeout" || arg == "--ini") {
            const auto text = value();
            if (!text) {
                error = std::string(arg) + " needs a value";
                return std::nullopt;
            }
            bool ok = true;
            if (arg == "--addresses") {
                auto list = ParseAddresses(*text, kLowestAddress, kHighestAddress);
                // The assignment inside the condition is meant: `ok` carries the outcome to the
                // shared error message below, and the default list is replaced only by one that
                // parsed.
                if ((ok = list.has_value())) o.addresses = *list;
            } else if (arg == "--bauds") {
                // Set by the option's presence, even when its list names every rate.
                o.lineNarrowed = true;
                auto list = ParseBauds(*text);
                if ((ok = list.has_value())) o.bauds = *list;
            } else if (arg == "--parities") {
                o.lineNarrowed = true;
                auto list = ParseParities(*text);
                if ((ok = list.has_value())) o.parities = *list;
            } else if (arg == "--register") {
                auto n = Number(*text, 0, 65534);
                // The upper limit of 65534 fits the 16-bit field, so the cast loses nothing.
                if ((ok = n.has_value())) o.reg = static_cast<std::uint16_t>(*n);
            } else if (arg == "--timeout") {
                auto n = Number(*text, 10, 10000);
                if ((ok = n.has_value())) o.replyMs = *n;
            } else {
                ok = !text->empty();
                o.ini = *text;
            }
            if (!ok) {
                error = std::string(arg) + " " + std::string(*text) + " is not valid";
                return std::nullopt;
            }
            continue;
        }
        // Reached only by arguments no branch above took, so a lone "-" is an unknown option too,
        // not a port.
        if (!arg.empty() && arg[0] == '-') {
            error = "unknown option " + std::string(arg);
            return std::nullopt;
        }
        if (!o.port.empty()) {
            error = "one port only";
            return std::nullopt;
        }
        o.port = arg;
    }
    // Checked after the loop because the port may stand before, between or after the options. An
    // empty argument in its place also ends here.
    if (o.port.empty()) {
        error = "no port given";
        return std::nullopt;
    }
    return o;
}

} // namespace scan

/*
 * Reads and writes the keys of one section through the store the caller passes in; nothing is kept
 * here, so a later call asks the store again. Product text, plan and port name go straight to the
 * store with a default and report nothing. The checked settings first become a Key, which fetches
 * its text as it is built, and then pass a number rule or a name comparison. A text that fails
 * gets a line in the report and the reading goes on with a fallback, so one bad key does not stop
 * the others.
 */
#include "settings/Program.h"

#include <algorithm>
#include <charconv>
#include <initializer_list>

#include "link/TcpPort.h"
#include "toolkit/Convert.h"

namespace {

constexpr std::string_view kSection = "Program";

// One key's value as written, or nothing when it is missing or empty.
struct Key {
    const TIniFile& ini;
    std::ostream& report;
    std::string_view name;
    // Has to stay below ini and name: members are initialised in the order they are declared, and
    // this one reads both.
    std::string text = ini.ReadString(kSection, name, "");

    bool Set() const { return !text.empty(); }
    void Refuse(const std::string& why, const std::string& used) const
    {
        report << "settings: " << kSection << '/' << name << "=\"" << text << "\" " << why << "; " << used
               << " is used\n";
    }
};

// The number when it is one the rule allows; otherwise the default, said.
template <class Allowed>
int ReadNumber(const Key& key, int def, Allowed allowed, const std::string& rule)
{
    // A key left out or empty is no mistake, so it gets no report line. The default is not put
    // through the rule.
    if (!key.Set()) return def;
    std::int32_t value = 0;
    if (!tk::TryStrToInt(key.text, value))
        key.Refuse("is not a number", std::to_string(def));
    else if (!allowed(value))
        key.Refuse("is not " + rule, std::to_string(def));
    else
        return value;
    return def;
}

int ReadRange(const Key& key, int def, int least, int most)
{
    // Both ends are allowed: with 10 to 10000, 10 is taken, while 9 is reported as "is not from 10
    // to 10000".
    return ReadNumber(key, def, [=](int v) { return v >= least && v <= most; },
                      "from " + std::to_string(least) + " to " + std::to_string(most));
}

int ReadChoice(const Key& key, int def, std::initializer_list<int> choices)
{
    // For the choices 3 and 4 this builds "3, 4", and the report reads "is not one of 3, 4".
    std::string list;
    for (int c : choices) list += (list.empty() ? "" : ", ") + std::to_string(c);
    return ReadNumber(key, def, [=](int v) { return std::find(choices.begin(), choices.end(), v) != choices.end(); },
                      "one of " + list);
}

// "auto" in any case.
bool IsAuto(std::string_view text)
{
    constexpr std::string_view word = "auto";
    // The sizes are compared first because std::equal walks the word for as long as the text
    // lasts. Only the text is folded, so the word itself must stay in lower case.
    return text.size() == word.size() && std::equal(text.begin(), text.end(), word.begin(), [](char a, char b) {
               return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b;
           });
}

} // namespace

std::string DefaultProductText()
{
    return "    Počítadlo kusů - " + std::string(kMakerNotice);
}

std::string TrayHintText()
{
    return "Počítadlo kusů " + std::string(kMakerNotice);
}

std::string ReadProductText(const TIniFile& ini)
{
    return ini.ReadString(kSection, "Vyrobek", DefaultProductText());
}

std::int32_t ReadPlan(const TIniFile& ini)
{
    // A plan that is not a number becomes 0 without a report line, and no range is applied.
    return ini.ReadInteger(kSection, "Plan", 0);
}

std::string ReadPortName(const TIniFile& ini)
{
    return ini.ReadString(kSection, "Port", "COM1");
}

void WriteProductText(TIniFile& ini, std::string_view text)
{
    ini.WriteString(kSection, "Vyrobek", text);
}

void WritePlan(TIniFile& ini, std::int32_t plan)
{
    ini.WriteInteger(kSection, "Plan", plan);
}

std::optional<double> ParseScaleFactor(std::string_view text)
{
    // Digits, and a decimal comma or point with digits after it: no sign,
    // no exponent, nothing the locale would read otherwise.
    std::string number;
    // "digits" means digits since the start or since the point, so ",5" and "1," are both refused,
    // while "1,25" becomes "1.25".
    bool point = false, digits = false;
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            number += c;
            digits = true;
        } else if ((c == ',' || c == '.') && digits && !point) {
            number += '.';
            point = true;
            digits = false;
        } else {
            return std::nullopt;
        }
    }
    if (!digits) return std::nullopt;
    double factor = 0;
    // from_chars knows only the point, whatever the locale, hence the comma replaced above. A
    // number too large for a double comes back as an error and is refused too.
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), factor);
    if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
    if (factor < 0.25 || factor > 4) return std::nullopt;
    return factor;
}

std::optional<double> ReadScaleFactor(const TIniFile& ini, std::ostream& report)
{
    const Key key{ini, report, "Meritko"};
    // Nothing is returned both for "auto" and for an unusable value; only the latter leaves a line
    // in the report.
    if (!key.Set() || IsAuto(key.text)) return std::nullopt;
    const std::optional<double> factor = ParseScaleFactor(key.text);
    if (!factor) key.Refuse("is not auto or a factor from 0,25 to 4", "auto");
    return factor;
}

LinkSettings ReadLinkSettings(const TIniFile& ini, std::ostream& report)
{
    const auto key = [&](std::string_view name) { return Key{ini, report, name}; };
    // The values the structure is built with serve as defaults for most keys below.
    LinkSettings s;
    s.Baud = ReadChoice(key("Baud"), s.Baud, {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200});

    const Key parity = key("Parity");
    s.ParityCode = serial::ParityFromName(parity.text);
    // Any text that is set and still comes back as None is reported, whatever it says.
    if (parity.Set() && s.ParityCode == serial::Parity::None)
        parity.Refuse("is not one of Lichá, Sudá, Nulová", "no parity");

    const Key stopBits = key("StopBits");
    s.StopBitsCode = serial::StopBitsFromName(stopBits.text);
    // One is the fallback as well as the meaning of "1", so that text is exempt from the report.
    if (stopBits.Set() && stopBits.text != "1" && s.StopBitsCode == serial::StopBits::One)
        stopBits.Refuse("is not one of 1, 1,5, 2", "one stop bit");

    // Over the network the far line's speed is unknown: the read waits a
    // second by default, from the request's send to the whole reply. A
    // Modbus TCP unit may also be 255, as many devices answer to.
    std::string malformed;
    // The port is parsed before Address and ReadTimeout because their limit and default depend on
    // it. When parsing gives nothing, both flags are false and the serial values apply.
    const auto network = net::ParsePortValue(ReadPortName(ini), malformed);
    const bool overNetwork = network && network->kind != net::PortKind::Serial;
    const bool modbusTcp = network && network->kind == net::PortKind::Tcp;
    // The range is checked before the cast, so an entry such as 256 is reported instead of
    // wrapping to 0 in eight bits.
    s.Counter.Address = static_cast<std::uint8_t>(ReadRange(key("Address"), s.Counter.Address, 1, modbusTcp ? 255 : 247));
    s.Counter.Register = static_cast<std::uint16_t>(ReadRange(key("Register"), s.Counter.Register, 0, 65534));

    const Key order = key("WordOrder");
    // The names are compared with their exact case. HighFirst, an empty key and a refused text all
    // leave the order as the structure was built.
    if (order.text == "LowFirst")
        s.Counter.Order = WordOrder::LowFirst;
    else if (order.Set() && order.text != "HighFirst")
        order.Refuse("is not one of HighFirst, LowFirst", "HighFirst");

    s.Counter.ReadFunction = static_cast<std::uint8_t>(ReadChoice(key("ReadFunction"), s.Counter.ReadFunction, {3, 4}));
    s.ReadTimeout = ReadRange(key("ReadTimeout"), overNetwork ? 1000 : s.ReadTimeout, 10, 10000);
    s.PollPause = ReadRange(key("PollPause"), s.PollPause, 10, 60000);
    s.Reconnect = ReadChoice(key("Reconnect"), 0, {0, 1}) == 1;
    s.Trace = ReadChoice(key("Trace"), 0, {0, 1}) == 1;
    return s;
}

bool ReadKeepScreenAwake(const TIniFile& ini, std::ostream& report)
{
    return ReadChoice(Key{ini, report, "Obrazovka"}, 1, {0, 1}) == 1;
}

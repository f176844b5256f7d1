/*
 * Turns an answer into settings, shell lines and words for the terminal. SettingsFor is the one
 * source of the keys, so the commands AnswerLines prints carry the same values that a caller
 * writing the file gets. Its ReadTimeout comes from how long the answer took, measured against
 * what the board would wait anyway. The progress bar stands apart and shares only DurationWords
 * with the rest.
 */
#include "scan/Report.h"

#include <algorithm>
#include <cstdio>

#include "link/LineSettings.h"

namespace scan {

namespace {

// The board waits the reply's time on the line and its ReadTimeout; over a
// network (baud 0) ReadTimeout alone.
int BoardReplyBudget(const LineSetting& line, int readTimeout)
{
    if (line.baud <= 0) return readTimeout;
    // Nine bytes are the whole register reply: address, function, byte count, four data bytes and
    // two of CRC.
    return static_cast<int>(serial::TimeoutsForBaud(line.baud, readTimeout).ReadTotalTimeoutMultiplier) * 9 +
           readTimeout;
}

// The ReadTimeout a device that answered after `answeredMs` needs, with half
// as much again to spare, in tens; 0 when the board's default will do.
int NeededReadTimeout(const Found& found)
{
    // The ReadTimeout taken as the default, serial or network. A network answer after 600 ms gives
    // spare = 900, which is within 1000, so the result is 0 and SettingsFor leaves the key out.
    const int usual = found.line.baud > 0 ? 100 : 1000;
    const int spare = found.answeredMs + found.answeredMs / 2;
    if (spare <= BoardReplyBudget(found.line, usual)) return 0;
    // The board adds the line's time itself, so that part comes off before rounding up. A network
    // answer after 903 ms gives spare = 903 + 451 = 1354, nothing comes off, and the result is
    // 1360.
    int needed = spare - BoardReplyBudget(found.line, 0);
    needed = (needed + 9) / 10 * 10;
    return std::clamp(needed, 10, 10000);
}

std::string Hex4(std::uint16_t word)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", word);
    return text;
}

} // namespace

std::vector<KeyValue> SettingsFor(const Found& found, const std::string& port, std::uint16_t reg)
{
    std::vector<KeyValue> keys{{"Port", port}};
    if (found.line.baud > 0) {
        keys.emplace_back("Baud", std::to_string(found.line.baud));
        keys.emplace_back("Parity", ParityKeyValue(found.line.parity));
        keys.emplace_back("StopBits", "1");
    }
    keys.emplace_back("Address", std::to_string(found.address));
    keys.emplace_back("Register", std::to_string(reg));
    keys.emplace_back("ReadFunction", std::to_string(found.function));
    if (const int timeout = NeededReadTimeout(found)) keys.emplace_back("ReadTimeout", std::to_string(timeout));
    return keys;
}

std::string LineWords(const LineSetting& line)
{
    if (line.baud <= 0) return "network";
    return std::to_string(line.baud) + " baud, " + ParityWords(line.parity) + ", 1 stop bit";
}

std::string ShellWord(const std::string& word)
{
    if (word.empty()) return "\"\"";
    // Bytes from 0x80 up pass as plain, so UTF-8 names stay unquoted; the cast keeps them from
    // being negative where char is signed.
    const bool plain = std::all_of(word.begin(), word.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::string_view("/._-+:,=@%").find(c) != std::string_view::npos;
    });
    if (plain) return word;
    std::string quoted = "'";
    // Nothing can be escaped inside single quotes, so a quote closes them, adds an escaped one and
    // opens them again: it's becomes 'it'\''s'.
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string IniCommand(const std::string& program, const std::string& file, const KeyValue& kv)
{
    return ShellWord(program) + " " + ShellWord(file) + " set Program " + kv.first + " " + ShellWord(kv.second);
}

std::vector<std::string> AnswerLines(const Found& found, const std::string& port, std::uint16_t reg,
                                     const std::string& program, const std::string& file)
{
    std::vector<std::string> lines;
    const std::string where = found.line.baud > 0 ? LineWords(found.line) + ", address " : "address ";
    std::string head = "# found: " + where + std::to_string(found.address) + ", answered in " +
                       DurationWords(found.answeredMs);
    if (found.late) head += ", late (during a later try): the board needs a longer ReadTimeout";
    lines.push_back(head);
    const std::string regs = "registers " + std::to_string(reg) + " and " + std::to_string(reg + 1);
    const std::string kind = found.function == 4 ? "input " : "holding ";
    if (found.reply.heard == Heard::Registers) {
        // The word order is unknown, so both readings are shown, as signed numbers. Words 0x0001
        // and 0x86A0 give 0x000186A0 = 100000 high word first and 0x86A00001 = -2036334591 low
        // word first.
        const std::uint32_t high = (std::uint32_t{found.reply.words[0]} << 16) | found.reply.words[1];
        const std::uint32_t low = (std::uint32_t{found.reply.words[1]} << 16) | found.reply.words[0];
        lines.push_back("# " + kind + regs + " hold " + Hex4(found.reply.words[0]) + " " + Hex4(found.reply.words[1]) +
                        ": the count is " + std::to_string(static_cast<std::int32_t>(high)) + " (WordOrder HighFirst) or " +
                        std::to_string(static_cast<std::int32_t>(low)) + " (LowFirst)");
        // Scanner::Run sets function 4 only after function 3 was refused with exception 0x01,
        // which is what this line reports.
        if (found.function == 4) lines.push_back("# (holding registers answered \"illegal function\"; the board then takes no corrections)");
    } else {
        const char* name = ExceptionName(found.reply.code);
        lines.push_back("# it answered exception " + std::to_string(found.reply.code) + (*name ? std::string(" (") + name + ")" : "") +
                        " to a read of " + kind + regs + ": a device is there, but the count is not where it was");
        lines.push_back("# looked for; find its register in the device's manual and set Program/Register");
    }
    for (const KeyValue& kv : SettingsFor(found, port, reg)) lines.push_back(IniCommand(program, file, kv));
    return lines;
}

// Each range ends where rounding would carry into the next form: 9949 ms is 9.9 s, 9950 is 10 s,
// 59500 is 1 min 00 s and 3570000 is 1 h 00 min.
std::string DurationWords(std::int64_t ms)
{
    char text[40];
    if (ms < 1000) {
        std::snprintf(text, sizeof text, "%lld ms", static_cast<long long>(std::max<std::int64_t>(ms, 0)));
    } else if (ms < 9950) {
        std::snprintf(text, sizeof text, "%lld.%lld s", static_cast<long long>((ms + 50) / 1000),
                      static_cast<long long>((ms + 50) % 1000 / 100));
    } else if (ms < 59500) {
        std::snprintf(text, sizeof text, "%lld s", static_cast<long long>((ms + 500) / 1000));
    } else if (ms < 3570000) {
        const std::int64_t s = (ms + 500) / 1000;
        std::snprintf(text, sizeof text, "%lld min %02lld s", static_cast<long long>(s / 60), static_cast<long long>(s % 60));
    } else {
        const std::int64_t m = (ms + 30000) / 60000;
        std::snprintf(text, sizeof text, "%lld h %02lld min", static_cast<long long>(m / 60), static_cast<long long>(m % 60));
    }
    return text;
}

namespace {

std::size_t Characters(const std::string& text)
{
    std::size_t n = 0;
    for (unsigned char c : text) n += (c & 0xC0) != 0x80;
    return n;
}

// The first `most` characters of `text`.
std::string FirstCharacters(const std::string& text, std::size_t most)
{
    std::size_t chars = 0, at = 0;
    // Stops at the first byte of the character after the last one kept, so no multi-byte UTF-8
    // character is cut in two.
    for (; at < text.size(); ++at)
        if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80 && ++chars > most) break;
    return text.substr(0, at);
}

} // namespace

std::string ProgressBar(std::size_t done, std::size_t total, const std::string& trying, std::int64_t leftMs,
                        int width)
{
    // The bar keeps its length while the text after it changes.
    const int room = std::clamp(width / 4, 10, 30);
    // done must not exceed total, or the unsigned room - filled below wraps. At width 80 room is
    // 20, so 5 of 40 tries fill 2 places and show 12%.
    const std::size_t filled = total == 0 ? 0 : done * static_cast<std::size_t>(room) / total;
    const int percent = total == 0 ? 100 : static_cast<int>(done * 100 / total);
    char pct[8];
    std::snprintf(pct, sizeof pct, "%3d%% ", percent);
    const std::string head =
        "[" + std::string(filled, '#') + std::string(static_cast<std::size_t>(room) - filled, '.') + "] " + pct;
    const std::string tail = ", " + DurationWords(leftMs) + " left";
    // A narrow terminal loses the end of what is tried first, the time left last.
    const std::size_t most = static_cast<std::size_t>(std::max(width - 1, 1));
    const std::size_t fixed = Characters(head) + Characters(tail);
    if (fixed + Characters(trying) <= most) return head + trying + tail;
    if (fixed < most) {
        // At width 40 with 12 s left, head takes 18 characters and tail 11, so 10 of 39 remain:
        // "9600 baud, no parity" is cut to "9600 baud," and loses the comma, since tail brings its
        // own.
        std::string cut = FirstCharacters(trying, most - fixed);
        while (!cut.empty() && (cut.back() == ' ' || cut.back() == ',')) cut.pop_back();
        return head + cut + tail;
    }
    // With no room for what is tried, tail drops its leading comma and space, and the line is cut
    // at its end.
    return FirstCharacters(head + tail.substr(2), most);
}

} // namespace scan

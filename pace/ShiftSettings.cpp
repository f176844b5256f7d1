// Section "Smena": the shifts, breaks, days, takt and tolerance, and what
// the board kept for a restart.
#include "pace/Pace.h"

#include <algorithm>
#include <cstdio>

#include "settings/IniFile.h"

namespace pace {

namespace {

constexpr int kDay = 24 * 60;
// ReadString's default for a key the file does not hold; no value can be it.
constexpr std::string_view kAbsent = "\x01";

// The result views the caller's characters. A '\r' is dropped only at the end, where a CRLF line
// leaves one.
std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Empty parts are kept, so "a;;b" gives three and an empty text gives one; ParseSpans skips them,
// ParseDays refuses them. The parts are views and must not outlive the text.
std::vector<std::string_view> Split(std::string_view s, char sep)
{
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t at = s.find(sep);
        // Without a further separator `at` is npos and substr takes the whole rest, so the last
        // part is stored before the return.
        parts.push_back(Trim(s.substr(0, at)));
        if (at == std::string_view::npos) return parts;
        s.remove_prefix(at + 1);
    }
}

bool Digit(char c) { return c >= '0' && c <= '9'; }

// "H:MM" or "HH:MM", 00:00 to 23:59, as minutes of the day.
std::optional<int> ParseTime(std::string_view s)
{
    const std::size_t colon = s.find(':');
    // Fixes the shape before anything is indexed: one or two characters before the colon and
    // exactly two after it. "6:5" and "006:00" end here.
    if (colon == std::string_view::npos || colon < 1 || colon > 2 || s.size() != colon + 3) return std::nullopt;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (i != colon && !Digit(s[i])) return std::nullopt;
    const int h = colon == 1 ? s[0] - '0' : (s[0] - '0') * 10 + (s[1] - '0');
    const int m = (s[colon + 1] - '0') * 10 + (s[colon + 2] - '0');
    if (h > 23 || m > 59) return std::nullopt;
    return h * 60 + m;
}

// Gives the hour two digits even if it was typed with one: 425 becomes "07:05".
std::string TimeText(int minutes)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d", minutes / 60, minutes % 60);
    return text;
}

std::string SpanText(const TSpan& s) { return TimeText(s.from) + "-" + TimeText(s.to); }

// The end counted from the midnight of the start's day, thus above `from`: 22:00-06:00 ends at 360
// + 1440 = 1800, 14:00-00:00 at 1440.
int EndOf(const TSpan& s) { return s.to > s.from ? s.to : s.to + kDay; }

// Two spans of every day meet, also across midnight.
bool Overlap(const TSpan& a, const TSpan& b)
{
    // Either span may run past midnight, so `b` is tried a day earlier, on the same day and a day
    // later. 22:00-06:00 is 1320 to 1800; 05:00-13:00 is 300 to 780 and meets it only at k = 1, as
    // 1740 to 2220.
    for (int k = -1; k <= 1; ++k) {
        const int from = b.from + k * kDay;
        const int to = EndOf(b) + k * kDay;
        // Strict on both sides, so spans that merely touch, such as 06:00-14:00 and 14:00-22:00,
        // do not overlap.
        if (a.from < to && from < EndOf(a)) return true;
    }
    return false;
}

struct TRead {
    std::optional<TShiftSettings> settings;
    std::string why;  // for the line, when none
};

// "06:00-14:00;22:00-06:00": the spans, or why not. Empty items are passed over.
std::optional<std::vector<TSpan>> ParseSpans(std::string_view text, std::string& why, const char* what)
{
    std::vector<TSpan> spans;
    for (std::string_view item : Split(text, ';')) {
        if (item.empty()) continue;
        const std::size_t dash = item.find('-');
        // Without a dash both times stay empty, so the one check below covers a missing dash and
        // an unreadable time. Trimming each side allows "06:00 - 14:00".
        const std::optional<int> from = dash == std::string_view::npos ? std::nullopt : ParseTime(Trim(item.substr(0, dash)));
        const std::optional<int> to = dash == std::string_view::npos ? std::nullopt : ParseTime(Trim(item.substr(dash + 1)));
        if (!from || !to) {
            why = "has \"" + std::string(item) + "\", which is no span HH:MM-HH:MM";
            return std::nullopt;
        }
        // EndOf would turn equal times into a span of 24 hours, so they are refused before Overlap
        // sees them.
        if (*from == *to) {
            why = "has " + SpanText({*from, *to}) + ", which starts where it ends";
            return std::nullopt;
        }
        const TSpan span{*from, *to};
        // Each new span is held against all accepted ones, which keeps the whole list free of
        // overlaps whatever the order in the file.
        for (const TSpan& other : spans) {
            if (Overlap(other, span)) {
                why = std::string("has ") + what + " that overlap: " + SpanText(other) + " and " + SpanText(span);
                return std::nullopt;
            }
        }
        spans.push_back(span);
    }
    // Equal starts would have overlapped, so the order is unambiguous. A span across midnight
    // sorts by its start, not by the morning it reaches into.
    std::sort(spans.begin(), spans.end(), [](const TSpan& a, const TSpan& b) { return a.from < b.from; });
    // A text of blanks and semicolons gives an empty list, not a failure; the caller decides
    // whether that is allowed.
    return spans;
}

// A day's short name in any case, with or without its diacritics; 0 Monday.
std::optional<int> DayIndex(std::string_view name)
{
    std::string plain;
    for (std::size_t i = 0; i < name.size(); ++i) {
        // Unsigned, because a plain char may be negative for bytes from 0x80 up and the
        // comparisons below would fail.
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x80) {
            plain += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            continue;
        }
        // The accented letters accepted here take two bytes in UTF-8; a first byte at the end of
        // the name has no partner to read.
        if (i + 1 >= name.size()) return std::nullopt;
        const unsigned char d = static_cast<unsigned char>(name[++i]);
        if (c == 0xC3 && (d == 0x9A || d == 0xBA)) plain += 'u';       // Ú ú
        else if (c == 0xC3 && (d == 0x81 || d == 0xA1)) plain += 'a';  // Á á
        else if (c == 0xC4 && (d == 0x8C || d == 0x8D)) plain += 'c';  // Č č
        else return std::nullopt;
    }
    // The position is the day's bit number, so the order must stay Monday to Sunday.
    static constexpr std::string_view kNames[] = {"po", "ut", "st", "ct", "pa", "so", "ne"};
    for (int d = 0; d < 7; ++d)
        if (plain == kNames[d]) return d;
    return std::nullopt;
}

// "Po-Pá", "Po,St,Pá", "So-Po": the days as bits, 0 Monday.
std::optional<std::uint8_t> ParseDays(std::string_view text, std::string& why)
{
    std::uint8_t days = 0;
    for (std::string_view item : Split(text, ',')) {
        const std::size_t dash = item.find('-');
        const std::optional<int> from = DayIndex(Trim(item.substr(0, dash)));
        // A single day becomes a range from itself to itself and passes through the same loop
        // once.
        const std::optional<int> to = dash == std::string_view::npos ? from : DayIndex(Trim(item.substr(dash + 1)));
        // An empty item is no day either, so a trailing comma as in "Po," refuses the whole value.
        if (!from || !to) {
            why = "has \"" + std::string(item) + "\", which is no day (Po Út St Čt Pá So Ne) nor range of days";
            return std::nullopt;
        }
        // Steps modulo 7 so that a range may wrap past Sunday: "So-Po" visits 5, 6 and 0 and gives
        // 0x61. The end is tested after the bit is set, so both ends count, and it is reached
        // within seven steps.
        for (int d = *from;; d = (d + 1) % 7) {
            days |= static_cast<std::uint8_t>(1u << d);
            if (d == *to) break;
        }
    }
    return days;
}

std::optional<std::int64_t> ParseTolerance(std::string_view text)
{
    text = Trim(text);
    // Seven digits are enough for 1000000 and keep the sum small. Leading zeros count towards the
    // length.
    if (text.empty() || text.size() > 7) return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        if (!Digit(c)) return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value > 1000000) return std::nullopt;
    return value;
}

std::optional<std::int32_t> ParseCount(std::string_view text)
{
    text = Trim(text);
    const bool negative = !text.empty() && text.front() == '-';
    if (negative) text.remove_prefix(1);
    // The sign is already gone, so a lone "-" is refused here. Ten digits cover the 32-bit range
    // and cannot overflow the 64-bit sum.
    if (text.empty() || text.size() > 10) return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        if (!Digit(c)) return std::nullopt;
        value = value * 10 + (c - '0');
    }
    // Negated in 64 bits before the range check, so that -2147483648 is accepted although its
    // positive twin does not fit 32 bits.
    if (negative) value = -value;
    if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

// `why` must read on from the quoted value, as "names no shift" does; `then` tells the
// consequence.
std::string Line(std::string_view key, std::string_view value, const std::string& why, std::string_view then)
{
    return "settings: " + std::string(kSection) + '/' + std::string(key) + "=\"" + publish::Printable(value) +
           "\" " + why + "; " + std::string(then);
}

constexpr std::string_view kWithout = "the board runs without pace";

std::optional<TKept> ReadKept(const TIniFile& ini, const publish::TReport& say)
{
    const std::string start = ini.ReadString(kSection, "Zacatek", "");
    const std::string base = ini.ReadString(kSection, "Zaklad", "");
    // Both blank or absent is the ordinary case without a kept shift and stays silent. Only one of
    // them present goes on and is reported below.
    if (Trim(start).empty() && Trim(base).empty()) return std::nullopt;
    constexpr std::string_view kAfresh = "the running shift is counted from the first reading";
    const std::optional<TTime> at = publish::ParseLocalIso(Trim(start));
    // Returning at the first bad key keeps it to one line even when both are unreadable.
    if (!at) {
        if (say) say(Line("Zacatek", start, "is no time such as 2026-03-05T06:00:00+01:00", kAfresh));
        return std::nullopt;
    }
    const std::optional<std::int32_t> count = ParseCount(base);
    if (!count) {
        if (say) say(Line("Zaklad", base, "is no count", kAfresh));
        return std::nullopt;
    }
    return TKept{*at, *count};
}

} // namespace

std::optional<std::int64_t> ParseTakt(std::string_view text)
{
    text = Trim(text);
    // `i` marks how far the text is understood. At most six whole digits are taken; a seventh
    // stays unread and fails the end check.
    std::size_t i = 0;
    std::int64_t whole = 0;
    while (i < text.size() && Digit(text[i]) && i < 6) whole = whole * 10 + (text[i++] - '0');
    if (i == 0) return std::nullopt;
    std::int64_t ms = whole * 1000;
    if (i < text.size() && (text[i] == ',' || text[i] == '.')) {
        ++i;
        const std::size_t first = i;
        // The worth of the next decimal in milliseconds: "12,5" gives 12000 + 5 * 100 = 12500,
        // "0,125" gives 100 + 20 + 5.
        std::int64_t scale = 100;
        while (i < text.size() && Digit(text[i]) && i - first < 3) {
            ms += (text[i++] - '0') * scale;
            scale /= 10;
        }
        // A separator needs a digit after it, so "12," is refused.
        if (i == first) return std::nullopt;
    }
    // Whatever was not consumed, a fourth decimal or a unit such as "s", makes the text invalid
    // instead of being cut off.
    if (i != text.size()) return std::nullopt;
    if (ms < 100 || ms > 86400 * 1000LL) return std::nullopt;
    return ms;
}

std::string TaktText(std::int64_t ms)
{
    std::string text = std::to_string(ms / 1000);
    std::int64_t rest = ms % 1000;
    // Past this point the fraction has a digit other than zero, which stops the stripping below
    // before the string runs empty.
    if (rest == 0) return text;
    char digits[16];
    // Padded to three digits to keep the place value: 12050 leaves 50, written "050" and shortened
    // to "12,05"; unpadded it would read "12,5".
    std::snprintf(digits, sizeof digits, "%03d", static_cast<int>(rest));
    std::string fraction = digits;
    while (fraction.back() == '0') fraction.pop_back();
    return text + "," + fraction;
}

std::optional<TShiftSettings> ReadShiftSettings(const TIniFile& ini, const publish::TReport& say)
{
    const std::string shifts = ini.ReadString(kSection, "Smeny", kAbsent);
    // The marker separates a missing key from an empty one: "Smeny=" goes on and is reported as
    // naming no shift.
    if (shifts == kAbsent) return std::nullopt;
    // Reports one line and yields nullopt for the caller to return; leaving at the first refusal
    // is what keeps it to a single line.
    const auto refuse = [&](std::string_view key, std::string_view value, const std::string& why) {
        if (say) say(Line(key, value, why, kWithout));
        return std::nullopt;
    };

    TShiftSettings s;
    std::string why;
    std::optional<std::vector<TSpan>> spans = ParseSpans(shifts, why, "shifts");
    if (!spans) return refuse("Smeny", shifts, why);
    if (spans->empty()) return refuse("Smeny", shifts, "names no shift");
    s.shifts = std::move(*spans);

    const std::string breaks = ini.ReadString(kSection, "Prestavky", "");
    // `spans` was moved from above and gets a new value here before it is read again. Unlike the
    // shifts, an empty list is fine, and breaks are not compared with the shifts.
    spans = ParseSpans(breaks, why, "breaks");
    if (!spans) return refuse("Prestavky", breaks, why);
    s.breaks = std::move(*spans);

    const std::string days = ini.ReadString(kSection, "Dny", "");
    // A blank value keeps the default of all seven days.
    if (!Trim(days).empty()) {
        const std::optional<std::uint8_t> bits = ParseDays(days, why);
        if (!bits) return refuse("Dny", days, why);
        s.days = *bits;
    }

    const std::string takt = ini.ReadString(kSection, "Takt", "");
    if (!Trim(takt).empty()) {
        s.taktMs = ParseTakt(takt);
        if (!s.taktMs)
            return refuse("Takt", takt, "is no number of seconds from 0,1 to 86400 with at most 3 decimals");
    }

    const std::string tolerance = ini.ReadString(kSection, "Tolerance", "");
    if (!Trim(tolerance).empty()) {
        const std::optional<std::int64_t> pieces = ParseTolerance(tolerance);
        if (!pieces) return refuse("Tolerance", tolerance, "is no number of pieces from 0 to 1000000");
        s.tolerance = *pieces;
    }

    // Read last, so a refused section adds no second line about the kept keys. A failure here only
    // leaves `kept` empty.
    s.kept = ReadKept(ini, say);
    return s;
}

} // namespace pace

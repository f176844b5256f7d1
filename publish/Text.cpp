/*
 * Turns times, strings and numbers into the text the board sends out or stores, and reads two of
 * those forms back: ParseLocalIso takes what LocalIso writes, and CsvFields splits a line built
 * from CsvField texts. Writing a time goes through LocalTm and so depends on the process's time
 * zone; reading one needs only the offset in the text. ControlIn and Printable walk UTF-8 through
 * ini::DecodeUtf8, one character at a time. Nothing is kept between calls.
 */
#include "publish/Text.h"

#include <cstdio>
#include <ctime>

#include "settings/TextForm.h"

namespace publish {

namespace {

std::tm LocalTm(TTime time)
{
    // Floor goes down for times before 1970 too, so a fraction of a second never moves the result
    // into the next second.
    const std::time_t t = std::chrono::system_clock::to_time_t(
        std::chrono::floor<std::chrono::seconds>(time));
    std::tm local{};
    localtime_r(&t, &local);
    return local;
}

} // namespace

std::string LocalIso(TTime time)
{
    const std::tm l = LocalTm(time);
    const long offset = l.tm_gmtoff;
    // The sign is taken off first and written on its own, since dividing a negative offset would
    // put a minus into both parts: -12600 s gives 210 minutes, written "-03:30".
    const long minutes = (offset < 0 ? -offset : offset) / 60;
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld", l.tm_year + 1900, l.tm_mon + 1,
                  l.tm_mday, l.tm_hour, l.tm_min, l.tm_sec, offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
    return text;
}

std::optional<TTime> ParseLocalIso(std::string_view text)
{
    // "2026-03-05T09:05:00+01:00": digits where digits stand, the rest as written.
    constexpr std::string_view form = "0000-00-00T00:00:00+00:00";
    if (text.size() != form.size()) return std::nullopt;
    for (std::size_t i = 0; i < form.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        // Position 19 is the offset's sign, the one place where two characters are allowed. After
        // this loop the fixed positions read below are known to hold digits.
        if (form[i] == '0' ? !digit : (i == 19 ? text[i] != '+' && text[i] != '-' : text[i] != form[i]))
            return std::nullopt;
    }
    const auto number = [text](std::size_t at, std::size_t n) {
        int v = 0;
        for (std::size_t i = at; i < at + n; ++i) v = v * 10 + (text[i] - '0');
        return v;
    };
    using namespace std::chrono;
    const year_month_day date{year(number(0, 4)), month(unsigned(number(5, 2))), day(unsigned(number(8, 2)))};
    const int hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
    const int offsetHours = number(20, 2), offsetMinutes = number(23, 2);
    // The shape alone would let 2026-02-30 or 25:00 through. A second of 60 is refused as well.
    if (!date.ok() || hour > 23 || minute > 59 || second > 59 || offsetHours > 23 || offsetMinutes > 59)
        return std::nullopt;
    // The sign covers hours and minutes together: "-03:30" is -12600 s, not -3 h plus 30 min.
    const seconds offset = (text[19] == '-' ? -1 : 1) * (hours(offsetHours) + minutes(offsetMinutes));
    // Local time is UTC plus the offset, so the offset is taken away: 09:05 at +01:00 is 08:05
    // UTC.
    return TTime(sys_days(date)) + hours(hour) + minutes(minute) + seconds(second) - offset;
}

std::string LocalDate(TTime time)
{
    const std::tm l = LocalTm(time);
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", l.tm_year + 1900, l.tm_mon + 1, l.tm_mday);
    return text;
}

TTime FullHourOf(TTime time)
{
    // Offsets change at full hours, so the minutes and seconds of local
    // time are those past the hour in any zone, half-hour zones too.
    const auto whole = std::chrono::floor<std::chrono::seconds>(time);
    const std::tm l = LocalTm(whole);
    // 09:05:07 loses 307 s. At +05:30, 14:35:07 goes back to 14:00 local, which is 08:30 UTC;
    // rounding the UTC time instead would miss the local hour.
    return whole - std::chrono::seconds(l.tm_min * 60 + l.tm_sec);
}

std::int64_t MillisecondsOf(TTime time)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

std::string JsonString(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (const char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            // Where char is signed, bytes of multi-byte UTF-8 characters are negative; without the
            // cast they would count as control characters and be escaped one by one.
            if (static_cast<unsigned char>(c) < 0x20) {
                char esc[8];
                std::snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned>(c));
                out += esc;
            } else {
                out += c;
            }
        }
    }
    out += '"';
    return out;
}

std::optional<char32_t> ControlIn(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        const std::size_t n = ini::DecodeUtf8(text, i, cp);
        // A byte that does not decode is stepped over alone, so the loop moves on and a control
        // character right behind it is still found.
        if (n == 0) {
            ++i;
            continue;
        }
        if (cp < 0x20 || (cp >= 0x7f && cp <= 0x9f)) return cp;
        i += n;
    }
    return std::nullopt;
}

std::string JsonNumber(std::optional<std::int64_t> value)
{
    return value ? std::to_string(*value) : std::string("null");
}

std::string Printable(std::string_view text, std::size_t most)
{
    std::string out;
    std::size_t shown = 0;
    for (std::size_t i = 0; i < text.size(); ++shown) {
        // Tested only while text is left, so a text of exactly `most` characters gets no dots. An
        // escape counts as one character however many it prints.
        if (shown == most) {
            out += "...";
            break;
        }
        char32_t cp = 0;
        const std::size_t n = ini::DecodeUtf8(text, i, cp);
        char esc[12];
        if (n == 0) {
            std::snprintf(esc, sizeof esc, "\\x%02x", static_cast<unsigned char>(text[i]));
            out += esc;
            ++i;
            continue;
        }
        // Without the doubling, a typed backslash and "t" would look the same as an escaped tab.
        if (cp == '\\') out += "\\\\";
        else if (cp == '\t') out += "\\t";
        else if (cp == '\n') out += "\\n";
        else if (cp == '\r') out += "\\r";
        else if (cp < 0x20 || cp == 0x7f) {
            std::snprintf(esc, sizeof esc, "\\x%02x", static_cast<unsigned>(cp));
            out += esc;
        } else if (cp >= 0x80 && cp <= 0x9f) {
            std::snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned>(cp));
            out += esc;
        } else {
            out.append(text.substr(i, n));
        }
        i += n;
    }
    return out;
}

std::string CsvField(std::string_view text)
{
    if (text.find_first_of(";\"\r\n") == std::string_view::npos) return std::string(text);
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

std::optional<std::vector<std::string>> CsvFields(std::string_view line)
{
    // Starts with one field, so an empty line gives one empty field and "a;" gives two.
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            // Inside quotes a doubled quote stands for one and the second is skipped; a single one
            // ends the quoting. The field "a;""b""" in its quotes reads as a;"b".
            if (c != '"') fields.back() += c;
            else if (i + 1 < line.size() && line[i + 1] == '"') fields.back() += line[++i];
            else quoted = false;
        } else if (c == ';') {
            fields.emplace_back();
        } else if (c == '"') {
            quoted = true;
        } else {
            fields.back() += c;
        }
    }
    if (quoted) return std::nullopt;
    return fields;
}

} // namespace publish

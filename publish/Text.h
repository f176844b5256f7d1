#pragma once
// The texts that leave the board: local times with their zone offset, the
// JSON of the MQTT messages and the fields of the record's CSV lines.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace publish {

using TTime = std::chrono::system_clock::time_point;

// "2026-03-05T09:05:00+01:00": local time, whole seconds, the zone's
// offset then in force, so a daylight-saving change reads right.
std::string LocalIso(TTime time);
// The time a LocalIso text names, in any zone; none for any other text.
std::optional<TTime> ParseLocalIso(std::string_view text);
// "2026-03-05": the local date, which names the record's file of that day.
std::string LocalDate(TTime time);
// The start of the local full hour the time falls in.
TTime FullHourOf(TTime time);
std::int64_t MillisecondsOf(TTime time);

// A JSON string with its quotes; the text is UTF-8 and stays so.
std::string JsonString(std::string_view text);
// A number, or null when there is none.
std::string JsonNumber(std::optional<std::int64_t> value);

// The first control character (C0, DEL, C1) in UTF-8 text; bytes that are
// no UTF-8 are passed over. Brokers refuse them in names, and no one means
// to type them.
std::optional<char32_t> ControlIn(std::string_view text);

// A value as a line on standard error shows it: control characters and
// bytes that are no UTF-8 escaped ("\t", "\x7f", "\u0081", "\xff") and a
// backslash doubled, so the line stays one line and shows what is there;
// past `most` characters cut with "...".
std::string Printable(std::string_view text, std::size_t most = 80);

// One field of a line separated by ";": in quotes, quotes doubled, when it
// holds a separator, a quote or a line break.
std::string CsvField(std::string_view text);
// The fields of one such line, unquoted; none while a quote is left open.
std::optional<std::vector<std::string>> CsvFields(std::string_view line);

} // namespace publish

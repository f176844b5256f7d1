#pragma once
// The text rules of a Windows initialization file, over raw bytes (the file's
// own code page, no conversion), with no file in sight:
//  - "[name]" opens a section, "key=value" holds a value, a line whose first
//    non-blank character is ";" is a comment; any other line is kept as it is
//    and otherwise ignored;
//  - section and key names match regardless of ASCII case; blanks (space,
//    tab) around names and values do not count;
//  - the first matching section and the first matching key in it win;
//  - CR LF, LF and a lone CR all end a line.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ini {

// A reader gets at most this many characters of a value.
inline constexpr std::size_t kMaxValueLength = 2047;

// The value of `ident` in `section` as a reader sees it: cut at a NUL byte,
// blanks trimmed, one pair of enclosing quotes (" or ') removed, cut to
// kMaxValueLength characters: bytes, or with `utf8` whole UTF-8 characters.
// nullopt when the section or the key is missing.
std::optional<std::string> FindValue(std::string_view bytes, std::string_view section,
                                     std::string_view ident, bool utf8 = false);

// The bytes with `ident` of `section` set to `value`; every other byte kept.
// An existing key keeps its spelling, position and line end; a new key goes
// after the last key line of its section, a new section at the end. New lines
// take the line end of the first line (CR LF when there is none). CR, LF and
// NUL in the value become blanks; a value that begins or ends with a blank or a
// quote mark is written in double quotes, so FindValue gives it back.
std::string SetValue(std::string_view bytes, std::string_view section, std::string_view ident,
                     std::string_view value);

} // namespace ini

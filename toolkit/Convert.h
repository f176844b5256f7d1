#pragma once
// Integer conversion and trimming with the rules the board's texts follow.
#include <cstdint>
#include <string>
#include <string_view>

namespace tk {

// Reads a signed 32-bit integer: leading spaces (0x20) skipped, then either
// an optional sign and decimal digits, or "$", "x", "X", "0x", "0X" and at
// most eight significant hex digits giving the 32-bit pattern. Nothing may
// follow. Returns false (and leaves `value` alone) on anything else.
bool TryStrToInt(std::string_view text, std::int32_t& value);

// As TryStrToInt, but a text that is not a number raises EConvertError with
// "'<text>' is not a valid integer value".
std::int32_t StrToInt(std::string_view text);

// Removes every character with a code of 0x20 or lower from both ends.
std::string Trim(std::string_view text);

// Decimal text of a value, "-" before negatives, no padding.
std::string IntToStr(std::int32_t value);

} // namespace tk

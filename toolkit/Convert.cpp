/*
 * Turns text into 32-bit integers and back, and strips blanks from the ends of text. TryStrToInt
 * holds the whole grammar, choosing hex or decimal by the prefix, and StrToInt only turns its
 * refusal into an exception. No state is kept between calls.
 */
#include "toolkit/Convert.h"

#include "toolkit/Exception.h"

namespace tk {

namespace {

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

bool TryStrToInt(std::string_view text, std::int32_t& value)
{
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    if (i == text.size()) return false;

    std::size_t hexStart = std::string_view::npos;
    if (text[i] == '$' || text[i] == 'x' || text[i] == 'X') {
        hexStart = i + 1;
    } else if (text[i] == '0' && i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hexStart = i + 2;
    }

    if (hexStart != std::string_view::npos) {
        if (hexStart == text.size()) return false;
        std::uint32_t bits = 0;
        int significant = 0;
        for (std::size_t j = hexStart; j < text.size(); ++j) {
            int d = HexDigit(text[j]);
            if (d < 0) return false;
            // Leading zeros are not counted: "$0000000001" gives 1, while "$100000000" is refused
            // before the shift could drop its top digit.
            if (significant > 0 || d != 0) ++significant;
            if (significant > 8) return false;
            bits = (bits << 4) | static_cast<std::uint32_t>(d);
        }
        // The pattern is taken as signed, so "$FFFFFFFF" gives -1.
        value = static_cast<std::int32_t>(bits);
        return true;
    }

    // A sign is accepted only before decimal digits: "-$10" fails below at the "$".
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') {
        negative = text[i] == '-';
        ++i;
    }
    if (i == text.size()) return false;
    // Magnitude limit: 2147483648 is allowed only with the minus sign.
    const std::uint64_t limit = negative ? 2147483648ull : 2147483647ull;
    std::uint64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c < '0' || c > '9') return false;
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
        // Tested after each digit, so the next multiplication starts within the limit and cannot
        // overflow 64 bits.
        if (magnitude > limit) return false;
    }
    // Negated in 64 bits because 2147483648 has no positive 32-bit form.
    value = negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude))
                     : static_cast<std::int32_t>(magnitude);
    return true;
}

std::int32_t StrToInt(std::string_view text)
{
    std::int32_t value = 0;
    if (!TryStrToInt(text, value))
        throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
    return value;
}

std::string Trim(std::string_view text)
{
    // Without the unsigned casts, UTF-8 bytes from 0x80 up could compare as negative and be cut
    // off.
    std::size_t b = 0, e = text.size();
    while (b < e && static_cast<unsigned char>(text[b]) <= 0x20) ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= 0x20) --e;
    return std::string(text.substr(b, e - b));
}

std::string IntToStr(std::int32_t value)
{
    return std::to_string(value);
}

} // namespace tk

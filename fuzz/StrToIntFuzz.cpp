// The integer conversion against an independent reading of its rules.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "toolkit/Convert.h"

namespace {

// Returns nullopt for whatever must be refused. Only leading spaces are skipped, so a trailing
// space fails the digit check.
std::optional<std::int32_t> Reference(std::string_view s)
{
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::string_view digits;
    int base = 10;
    bool negative = false;
    // The prefix is looked for before the sign, so a sign goes with decimal only: "-0x10" takes
    // the last branch and fails at the "x".
    if (s.starts_with("0x") || s.starts_with("0X")) {
        base = 16;
        digits = s.substr(2);
    } else if (s.front() == '$' || s.front() == 'x' || s.front() == 'X') {
        base = 16;
        digits = s.substr(1);
    } else {
        if (s.front() == '+' || s.front() == '-') {
            negative = s.front() == '-';
            s.remove_prefix(1);
        }
        digits = s;
    }
    if (digits.empty()) return std::nullopt;
    for (char c : digits)
        if (base == 10 ? !std::isdigit(static_cast<unsigned char>(c)) : !std::isxdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
    // Leading zeros are gone by now, so the limit counts significant digits. Eight fill all 32
    // bits and wrap to negative: "$FFFFFFFF" gives -1.
    if (base == 16) {
        if (digits.size() > 8) return std::nullopt;
        return static_cast<std::int32_t>(std::stoul(std::string(digits), nullptr, 16));
    }
    // Ten digits at most keep stoll from overflowing. Negating before the range check lets
    // -2147483648 through while 2147483648 is refused.
    if (digits.size() > 10) return std::nullopt;
    long long v = std::stoll(std::string(digits));
    if (negative) v = -v;
    if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(v);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view s(reinterpret_cast<const char*>(data), size);
    std::int32_t value = 0;
    const bool ok = tk::TryStrToInt(s, value);
    const auto expected = Reference(s);
    // Both must agree on refusal too; the values are compared only for accepted text.
    if (ok != expected.has_value()) std::abort();
    if (ok && value != *expected) std::abort();
    return 0;
}

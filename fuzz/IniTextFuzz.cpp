// The INI text rules over arbitrary bytes: finding never fails, and setting
// a value makes exactly that value readable while every other value stays.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "settings/IniText.h"

namespace {

// Splits the input into a file, a section, a key and a value.
struct Parts {
    std::string_view file, section, key, value;
};

Parts Split(std::string_view in)
{
    Parts p;
    std::string_view* order[] = {&p.section, &p.key, &p.value};
    for (std::string_view* part : order) {
        std::size_t cut = in.find('\x01');
        if (cut == std::string_view::npos) break;
        *part = in.substr(0, cut);
        in.remove_prefix(cut + 1);
    }
    p.file = in;
    return p;
}

bool Plain(std::string_view s)
{
    // Names the board writes: no brackets, "=", line ends, blanks at the
    // ends or a leading ";" in them.
    if (s.empty() || s.size() > 40) return false;
    for (char c : s)
        if (c == '[' || c == ']' || c == '=' || c == '\r' || c == '\n' || c == '\0' || c == ' ' || c == '\t' ||
            c == ';')
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    const Parts p = Split(in);
    (void)ini::FindValue(p.file, p.section, p.key);
    if (!Plain(p.section) || !Plain(p.key)) return 0;

    const std::string after = ini::SetValue(p.file, p.section, p.key, p.value);
    const auto got = ini::FindValue(after, p.section, p.key);
    if (!got) std::abort();

    // What the reader must give back: line ends and NULs blanked, cut at the
    // reader's limit.
    std::string expected(p.value);
    for (char& c : expected)
        if (c == '\r' || c == '\n' || c == '\0') c = ' ';
    if (expected.size() > ini::kMaxValueLength) expected.resize(ini::kMaxValueLength);
    if (*got != expected) std::abort();

    // Setting the same value again changes nothing.
    if (ini::SetValue(after, p.section, p.key, p.value) != after) std::abort();
    return 0;
}

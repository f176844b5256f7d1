/*
 * Converts text between Windows-1250 and UTF-8 through two tables, built with iconv at the first
 * call of either function and only read afterwards. Decoding indexes by byte; encoding passes
 * ASCII through and searches the upper half by code point. Odd input never makes a conversion
 * fail, but a missing code page makes it throw.
 */
#include "settings/Cp1250.h"

#include "settings/TextForm.h"

#include "toolkit/Exception.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

namespace {

struct Tables {
    std::array<char32_t, 256> decode{};
    // (code point, byte) for bytes 0x80..0xFF, sorted by code point.
    std::array<std::pair<char32_t, unsigned char>, 128> encode{};
};

// glibc knows the code page; we ask it once per byte and convert with the
// tables from then on, which keeps iconv's state out of every later call.
Tables BuildTables()
{
    iconv_t cd = iconv_open("UTF-32LE", "CP1250");
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw tk::Exception("The Windows-1250 code page is not available");

    Tables t;
    for (unsigned b = 0; b < 256; ++b) {
        t.decode[b] = b;
        if (b < 0x80) continue;
        char in[1] = {static_cast<char>(b)};
        unsigned char out[8] = {};
        char* inPtr = in;
        char* outPtr = reinterpret_cast<char*>(out);
        std::size_t inLeft = 1, outLeft = sizeof out;
        // Back to the initial state, so a byte that failed cannot affect the next.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        // Only a byte that gives exactly one UTF-32 unit replaces the default; 0x81, undefined,
        // stays U+0081.
        if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1)
            && inLeft == 0 && sizeof out - outLeft == 4) {
            t.decode[b] = static_cast<char32_t>(out[0] | out[1] << 8 | out[2] << 16
                                                | static_cast<std::uint32_t>(out[3]) << 24);
        }
    }
    iconv_close(cd);

    for (unsigned b = 0x80; b < 256; ++b)
        t.encode[b - 0x80] = {t.decode[b], static_cast<unsigned char>(b)};
    std::sort(t.encode.begin(), t.encode.end());
    return t;
}

const Tables& GetTables()
{
    // Built once even if threads race here; after a throw the next call tries again.
    static const Tables tables = BuildTables();
    return tables;
}

} // namespace

std::string Cp1250ToUtf8(std::string_view bytes)
{
    const Tables& t = GetTables();
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    for (char c : bytes)
        ini::AppendUtf8(out, t.decode[static_cast<unsigned char>(c)]);
    return out;
}

std::string Utf8ToCp1250(std::string_view utf8)
{
    const Tables& t = GetTables();
    std::string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        char32_t cp = 0;
        const std::size_t len = ini::DecodeUtf8(utf8, i, cp);
        if (len == 0) {
            out += '?';
            // Skips a single byte, so a valid character right after a broken one is still found.
            ++i;
            continue;
        }
        i += len;
        if (cp < 0x80) {
            out += static_cast<char>(cp);
            continue;
        }
        // Byte 0 sorts before every stored byte, so the search lands on the entry itself: U+20AC
        // with 0 finds U+20AC with 0x80.
        auto it = std::lower_bound(t.encode.begin(), t.encode.end(),
                                   std::pair<char32_t, unsigned char>{cp, 0});
        out += (it != t.encode.end() && it->first == cp) ? static_cast<char>(it->second) : '?';
    }
    return out;
}

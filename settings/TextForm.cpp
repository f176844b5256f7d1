/*
 * Recognises the encoding of a file's bytes and converts between those bytes and a body without
 * its mark. DetectForm chooses the form, DecodeBody uses it to strip the mark and turn UTF-16 into
 * UTF-8, and EncodeBody takes the same form to go back. Windows-1250 bodies pass through
 * unconverted, so a decoded body is not UTF-8 in that case. DecodeUtf8 holds the one rule of what
 * is valid; detection, checking, repair and cutting all advance by the length it returns, with 0
 * for an invalid sequence.
 */
#include "settings/TextForm.h"

#include <cstdint>

namespace ini {

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
constexpr std::string_view kUtf16BeMark = "\xFE\xFF";

// substr stops at the end of the text, so input shorter than the prefix compares unequal.
bool StartsWith(std::string_view bytes, std::string_view prefix) { return bytes.substr(0, prefix.size()) == prefix; }

// The length of the valid UTF-8 sequence at `bytes[i]`, 0 when there is none.
std::size_t SequenceAt(std::string_view bytes, std::size_t i)
{
    char32_t cp;
    return DecodeUtf8(bytes, i, cp);
}

void AppendUnit(std::string& out, std::uint16_t unit, bool little)
{
    const char a = static_cast<char>(unit & 0xFF), b = static_cast<char>(unit >> 8);
    out += little ? a : b;
    out += little ? b : a;
}

std::optional<std::string> DecodeUtf16(std::string_view bytes, bool little)
{
    // An odd count cannot be whole 16-bit units. The check also lets the unit reader take the byte
    // after i without a test of its own.
    if (bytes.size() % 2 != 0) return std::nullopt;
    std::string out;
    out.reserve(bytes.size());
    const auto unit = [&](std::size_t i) {
        const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
        return static_cast<std::uint16_t>(little ? a | b << 8 : b | a << 8);
    };
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        const std::uint16_t u = unit(i);
        // A low surrogate is valid only as the second half of a pair, and the branch below
        // consumes those.
        if (u >= 0xDC00 && u <= 0xDFFF) return std::nullopt;
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 2 >= bytes.size()) return std::nullopt;
            const std::uint16_t v = unit(i + 2);
            if (v < 0xDC00 || v > 0xDFFF) return std::nullopt;
            // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            AppendUtf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (v - 0xDC00));
            i += 2;
        } else {
            AppendUtf8(out, u);
        }
    }
    return out;
}

std::string EncodeUtf16(std::string_view utf8, bool little)
{
    std::string out(little ? kUtf16LeMark : kUtf16BeMark);
    out.reserve(2 + utf8.size() * 2);
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t c;
        const std::size_t n = DecodeUtf8(utf8, i, c);
        if (n == 0) {
            AppendUnit(out, 0xFFFD, little); // no body we decode holds such a byte
            ++i;
            continue;
        }
        if (c >= 0x10000) {
            // The reverse of the pair decoding: 0x1F600 leaves 0xF600, whose upper bits 0x3D and
            // lower bits 0x200 give D83D DE00.
            c -= 0x10000;
            AppendUnit(out, static_cast<std::uint16_t>(0xD800 + (c >> 10)), little);
            AppendUnit(out, static_cast<std::uint16_t>(0xDC00 + (c & 0x3FF)), little);
        } else {
            AppendUnit(out, static_cast<std::uint16_t>(c), little);
        }
        i += n;
    }
    return out;
}

} // namespace

// The index must lie inside the text, as the lead byte is read unchecked. When 0 is returned, cp
// may be unset or half built and must not be used.
std::size_t DecodeUtf8(std::string_view text, std::size_t i, char32_t& cp)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t len;
    char32_t min;
    if (lead < 0x80) {
        cp = lead;
        return 1;
    }
    // C0 and C1 could only start overlong forms and F5 upwards would exceed 0x10FFFF, so they are
    // refused here along with stray continuation bytes.
    if (lead >= 0xC2 && lead <= 0xDF) len = 2, min = 0x80, cp = lead & 0x1F;
    else if (lead >= 0xE0 && lead <= 0xEF) len = 3, min = 0x800, cp = lead & 0x0F;
    else if (lead >= 0xF0 && lead <= 0xF4) len = 4, min = 0x10000, cp = lead & 0x07;
    else return 0;
    if (text.size() - i < len) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const unsigned char c = byte(i + k);
        if ((c & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (c & 0x3F);
    }
    // The minimum refuses overlong forms: E0 80 80 has the right shape but decodes to 0, below
    // 0x800. Surrogates are not characters in UTF-8 either.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

// The code point is not checked: a surrogate would be written as three bytes that DecodeUtf8
// refuses. U+010D, for example, becomes C4 8D.
void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool IsValidUtf8(std::string_view bytes)
{
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t n = SequenceAt(bytes, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

// A Windows-1250 text passes as UTF-8 only if every byte from 0x80 up sits in
// a valid sequence: a lead byte (in Windows-1250 mostly capital and small
// letters with diacritics, "Ă", "Â", "Ĺ", "č", "ě", "ř"...) followed by one to
// three bytes of 0x80 to 0xBF (punctuation, currency and a few rare letters:
// "€", "„", "©", "Š", "ą"...). Czech words never put a letter with diacritics
// before such a byte, so real files are not misread; a file whose only
// non-ASCII text is such a pair ("Ă©" is the UTF-8 of "é") would be.
TextForm DetectForm(std::string_view bytes)
{
    // The marks must be tested before the scan. The UTF-8 mark is itself a valid sequence and
    // would pass as plain Utf8 with the mark left in the body; FF and FE are never valid and would
    // end as Cp1250.
    if (StartsWith(bytes, kUtf8Mark)) return TextForm::Utf8Mark;
    if (StartsWith(bytes, kUtf16LeMark)) return TextForm::Utf16LeMark;
    if (StartsWith(bytes, kUtf16BeMark)) return TextForm::Utf16BeMark;
    bool multiByte = false;
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t n = SequenceAt(bytes, i);
        if (n == 0) return TextForm::Cp1250;
        multiByte = multiByte || n > 1;
        i += n;
    }
    // Pure ASCII, and an empty file, count as Cp1250: without a multi-byte sequence nothing speaks
    // for UTF-8.
    return multiByte ? TextForm::Utf8 : TextForm::Cp1250;
}

// The form must be the one detected for these bytes: the mark is cut off by length, without a look
// at it, and substr throws when the bytes are shorter than that. Malformed UTF-16 gives nullopt.
std::optional<std::string> DecodeBody(TextForm form, std::string_view bytes)
{
    switch (form) {
    case TextForm::Cp1250:
    case TextForm::Utf8: return std::string(bytes);
    case TextForm::Utf8Mark: return std::string(bytes.substr(kUtf8Mark.size()));
    case TextForm::Utf16LeMark: return DecodeUtf16(bytes.substr(kUtf16LeMark.size()), true);
    case TextForm::Utf16BeMark: return DecodeUtf16(bytes.substr(kUtf16BeMark.size()), false);
    }
    return std::nullopt;
}

std::string EncodeBody(TextForm form, std::string_view body)
{
    switch (form) {
    case TextForm::Cp1250:
    case TextForm::Utf8: return std::string(body);
    case TextForm::Utf8Mark: return std::string(kUtf8Mark) + std::string(body);
    case TextForm::Utf16LeMark: return EncodeUtf16(body, true);
    case TextForm::Utf16BeMark: return EncodeUtf16(body, false);
    }
    return std::string(body);
}

std::size_t MarkSize(TextForm form)
{
    switch (form) {
    case TextForm::Utf8Mark: return kUtf8Mark.size();
    case TextForm::Utf16LeMark:
    case TextForm::Utf16BeMark: return 2;
    default: return 0;
    }
}

std::string ValidUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = SequenceAt(text, i);
        if (n == 0) {
            // Only one byte is skipped, so a valid character right after a broken sequence
            // survives: C4 followed by "b" becomes "?b".
            out += '?';
            ++i;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::string_view FirstCharacters(std::string_view utf8, std::size_t characters)
{
    std::size_t i = 0;
    // Cuts between characters, never inside a valid one: two characters of "čaj" are three bytes.
    // The result is a view into the caller's text and lives no longer than that text.
    for (std::size_t taken = 0; taken < characters && i < utf8.size(); ++taken) {
        const std::size_t n = SequenceAt(utf8, i);
        i += n == 0 ? 1 : n; // a stray byte counts as one
    }
    return utf8.substr(0, i);
}

} // namespace ini

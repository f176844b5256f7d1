#pragma once
// The forms a settings file comes in: Windows-1250 as the board writes it,
// and what text editors save it as (UTF-8 with or without a byte-order mark,
// Notepad's "Unicode", UTF-16 with its mark). The INI text rules run on a
// body of bytes in which every line break, blank, quote and bracket is the
// ASCII byte: the file's own bytes for Windows-1250 and UTF-8, the text
// turned into UTF-8 for UTF-16.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ini {

enum class TextForm { Cp1250, Utf8, Utf8Mark, Utf16LeMark, Utf16BeMark };

// A UTF-8 mark, then a UTF-16 mark in either order, decide; else a file of
// valid UTF-8 with at least one multi-byte sequence is UTF-8; else
// Windows-1250.
TextForm DetectForm(std::string_view bytes);

// Whether the body's bytes are UTF-8 (names and values need no conversion).
inline bool IsUtf8Body(TextForm form) { return form != TextForm::Cp1250; }
inline bool IsUtf16(TextForm form) { return form == TextForm::Utf16LeMark || form == TextForm::Utf16BeMark; }
// The bytes of the mark a file in `form` starts with.
std::size_t MarkSize(TextForm form);

// The body of `bytes` in `form`; nullopt when the bytes do not decode (a
// UTF-16 file of odd length or with a lone surrogate).
std::optional<std::string> DecodeBody(TextForm form, std::string_view bytes);

// The file's bytes for a body: the mark put back, UTF-16 encoded again.
// Decoding then encoding gives back the very bytes of any file that decodes.
std::string EncodeBody(TextForm form, std::string_view body);

// The well-formed UTF-8 sequence at text[i] (i < text.size()): its length,
// with its code point in `cp`; 0 when the bytes there are not one (a stray
// continuation, a cut sequence, an overlong form, a surrogate, past
// U+10FFFF).
std::size_t DecodeUtf8(std::string_view text, std::size_t i, char32_t& cp);
void AppendUtf8(std::string& out, char32_t cp);

// Valid UTF-8, with no overlong forms, surrogates or code points past
// U+10FFFF.
bool IsValidUtf8(std::string_view bytes);

// `text` with every byte that is not part of valid UTF-8 made "?".
std::string ValidUtf8(std::string_view text);

// The longest start of `utf8` that holds at most `characters` characters and
// cuts none in half.
std::string_view FirstCharacters(std::string_view utf8, std::size_t characters);

} // namespace ini

#pragma once
// A Windows-1250 settings file holds these bytes; everything inside the program
// is UTF-8.
#include <string>
#include <string_view>

// Every byte decodes to one character. The five bytes the code page leaves
// undefined (0x81, 0x83, 0x88, 0x90, 0x98) become the code point of the same
// number, so any file survives a round trip byte for byte.
std::string Cp1250ToUtf8(std::string_view bytes);

// A character the code page cannot hold becomes "?", and so does each byte
// that is not part of valid UTF-8.
std::string Utf8ToCp1250(std::string_view utf8);

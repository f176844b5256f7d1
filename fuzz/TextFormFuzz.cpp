// The forms of a settings file: any bytes get a form; a file that decodes
// in it encodes back to the very same bytes, its body is text the rules can
// run on, and a value cut to a number of characters is a whole start of it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "settings/TextForm.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const ini::TextForm form = ini::DetectForm(bytes);
    const auto body = ini::DecodeBody(form, bytes);
    if (!body) {
        // Only UTF-16 can fail to decode.
        if (!ini::IsUtf16(form)) std::abort();
        return 0;
    }
    if (ini::EncodeBody(form, *body) != bytes) std::abort();
    if (form == ini::TextForm::Utf8 && !ini::IsValidUtf8(*body)) std::abort();
    if (ini::IsUtf16(form) && !ini::IsValidUtf8(*body)) std::abort();

    const std::string valid = ini::ValidUtf8(bytes);
    if (!ini::IsValidUtf8(valid)) std::abort();
    const std::size_t characters = size % 64;
    const std::string_view start = ini::FirstCharacters(valid, characters);
    if (!ini::IsValidUtf8(start) || valid.compare(0, start.size(), start) != 0) std::abort();
    return 0;
}

// Windows-1250 both ways: any file round-trips byte for byte, and any text
// encodes to bytes that decode and encode again to themselves.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "settings/Cp1250.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (Utf8ToCp1250(Cp1250ToUtf8(bytes)) != bytes) std::abort();

    const std::string encoded = Utf8ToCp1250(bytes); // the input taken as UTF-8
    if (Utf8ToCp1250(Cp1250ToUtf8(encoded)) != encoded) std::abort();
    return 0;
}

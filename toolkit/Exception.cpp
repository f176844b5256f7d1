#include "toolkit/Exception.h"

namespace tk {

std::string ExceptionDisplayText(const std::string& messageUtf8)
{
    if (messageUtf8.empty()) return messageUtf8;
    // The last character, not the last byte: any byte of a multi-byte UTF-8
    // sequence is above '.', and so is every character it can encode.
    unsigned char last = static_cast<unsigned char>(messageUtf8.back());
    if (last > '.') return messageUtf8 + ".";
    return messageUtf8;
}

} // namespace tk

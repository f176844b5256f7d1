// The command parser over arbitrary bytes: it never fails, a refusal keeps
// nothing but a valid id, a command keeps only values within their rules,
// and the replies it leads to are JSON a parser reads again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "publish/Command.h"

namespace {

void Check(bool condition)
{
    if (!condition) std::abort();
}

std::size_t CodePoints(std::string_view utf8)
{
    std::size_t n = 0;
    for (const char c : utf8) n += (static_cast<unsigned char>(c) & 0xc0) != 0x80;
    return n;
}

// A reply read back: JSON and UTF-8, refused for its members only.
void ReadsBack(const std::string& reply)
{
    const publish::TParsedCommand again = publish::ParseCommand(reply);
    Check(!again.Valid());
    Check(again.error.rfind("not valid JSON", 0) != 0 && again.error.rfind("not UTF-8", 0) != 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view payload(reinterpret_cast<const char*>(data), size);
    const publish::TParsedCommand p = publish::ParseCommand(payload);
    const publish::TCommand& c = p.command;
    if (c.id) Check(CodePoints(*c.id) <= publish::kMostIdCodePoints);
    if (!p.Valid()) {
        Check(c.members.empty() && !c.plan && !c.product && !c.made && !c.taktMs);
        ReadsBack(publish::RefusedJson(c.id, p.error));
        return 0;
    }
    Check(size <= publish::kMostCommandBytes);
    std::size_t present = 0;
    for (const publish::TMember m : c.members) {
        ++present;
        switch (m) {
        case publish::TMember::Plan: Check(c.plan.has_value()); break;
        case publish::TMember::Made: Check(c.made.has_value()); break;
        case publish::TMember::Product:
            Check(c.product && CodePoints(*c.product) <= publish::kMostProductCodePoints);
            break;
        case publish::TMember::Takt: Check(c.taktMs && *c.taktMs >= 100 && *c.taktMs <= 86400000); break;
        }
    }
    Check(present == std::size_t(c.plan.has_value()) + c.made.has_value() + c.product.has_value() +
                         c.taktMs.has_value());
    ReadsBack(publish::AppliedJson(c.id, c.members));
    return 0;
}

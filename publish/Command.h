#pragma once
// Orders from the office on <Topic>/set: one JSON object (RFC 8259, UTF-8)
// of at most kMostCommandBytes with any of these members:
//   "plan"     an integer in the signed 32-bit range (no fraction, no exponent)
//   "product"  a string of at most 2047 code points, none of them a control
//              character (U+0000-U+001F, U+007F-U+009F)
//   "made"     an integer in the signed 32-bit range: a count correction
//   "takt"     a number: seconds a piece, 0.1 to 86400 with at most three
//              decimals, as the "Takt" key takes them
//   "id"       a string of at most 64 code points, echoed in the reply
// Anything else refuses the whole message: an unknown or repeated member
// (names compared after their escapes are read), any other type, a value out
// of range, bytes that are no UTF-8 (in a \u escape too: a lone surrogate),
// any JSON fault, trailing text. `{}` is a command that changes nothing.
// The error names the member and says what is wrong, in English; it is what
// the reply carries. Whether the board can take a member (a takt without a
// shift calendar, a correction without a device) is the board's to say.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace publish {

constexpr std::size_t kMostCommandBytes = 8192;
constexpr std::size_t kMostProductCodePoints = 2047;
constexpr std::size_t kMostIdCodePoints = 64;

enum class TMember { Plan, Product, Made, Takt };

// "plan", "product", "made", "takt": as in the message and the reply.
const char* MemberName(TMember member);

struct TCommand {
    std::optional<std::string> id;  // none: absent, null in the reply
    std::optional<std::int32_t> plan;
    std::optional<std::string> product;  // UTF-8
    std::optional<std::int32_t> made;
    std::optional<std::int64_t> taktMs;  // milliseconds, 100 to 86 400 000
    std::vector<TMember> members;        // those present, in the message's order
};

struct TParsedCommand {
    // Valid when `error` is empty. Otherwise only `command.id` is kept, and
    // only when the message was JSON and its id was valid: the reply's id.
    TCommand command;
    std::string error;
    bool Valid() const { return error.empty(); }
};

TParsedCommand ParseCommand(std::string_view payload);

// The replies on <Topic>/set/result:
//   {"id": "a-7", "ok": true, "applied": ["plan", "product"]}
//   {"id": null, "ok": false, "error": "plan: ..."}
std::string AppliedJson(const std::optional<std::string>& id, const std::vector<TMember>& applied);
std::string RefusedJson(const std::optional<std::string>& id, const std::string& error);

} // namespace publish

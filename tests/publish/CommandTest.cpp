// The orders' bodies as the broker hands them over: one table of payloads
// against the command or the whole message's refusal.
#include "publish/Command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace publish;

namespace {

// Returns n copies of s end to end, and an empty string for n of 0. It counts copies, not bytes:
// sixty-four two-byte letters make 128 bytes, which the id row relies on to show that its limit of
// 64 counts characters.
std::string Repeat(const std::string& s, std::size_t n)
{
    std::string r;
    for (std::size_t i = 0; i < n; ++i) r += s;
    return r;
}

// Flattens the member list to comma-joined names, so that one string comparison checks which
// members were read and in what order. Takt followed by made gives "takt,made", and an empty list
// gives "".
std::string Members(const TCommand& c)
{
    std::string r;
    // The comma goes in front of a name and only once r holds something, so there is none at the
    // start or the end.
    for (const TMember m : c.members) r += std::string(r.empty() ? "" : ",") + MemberName(m);
    return r;
}

// One accepted payload and everything it must parse to. An empty optional means the member must be
// absent, which differs from a zero or an empty text: {"made": 0} has to give an engaged 0, and
// {"product": ""} an engaged empty string.
struct TValid {
    const char* why;
    std::string payload;
    // The id is not counted among the members: a payload with an id alone expects "" here.
    std::string members;  // in the message's order
    std::optional<std::string> id;
    std::optional<std::int32_t> plan;
    std::optional<std::string> product;
    std::optional<std::int32_t> made;
    // The payload gives seconds, the command whole milliseconds: 1.25E1 is 12.5 s and so 12500,
    // and 0.125 is 125.
    std::optional<std::int64_t> taktMs;
};

// Runs each accepted payload through ParseCommand and compares every field, including those the
// payload leaves out, so a value that leaks into the wrong member fails as well.
TEST(Command, TakesEachMemberAloneAndAllTogether)
{
    // At the limit of 2047 this is 4094 bytes. A limit that counted bytes would refuse it, while
    // the whole payload of 4109 bytes stays well under the 8192 allowed for a message.
    const std::string longest = Repeat("\xc5\xbe", kMostProductCodePoints);  // "ž": two bytes, one code point
    const TValid rows[] = {
        {"nothing to do is a command", "{}", "", {}, {}, {}, {}, {}},
        {"blanks of all four kinds", " \t\r\n{ \n} \r\n", "", {}, {}, {}, {}, {}},
        {"plan", R"({"plan": 1200})", "plan", {}, 1200, {}, {}, {}},
        {"negative plan, as the operator may type it", R"({"plan":-5})", "plan", {}, -5, {}, {}, {}},
        {"plan at the top of the range", R"({"plan": 2147483647})", "plan", {}, 2147483647, {}, {}, {}},
        {"plan at the bottom of the range", R"({"plan": -2147483648})", "plan", {}, INT32_MIN, {}, {}, {}},
        {"minus zero is zero", R"({"plan": -0})", "plan", {}, 0, {}, {}, {}},
        {"product", R"({"product": "Víko 12/B"})", "product", {}, {}, "Víko 12/B", {}, {}},
        {"empty product", R"({"product": ""})", "product", {}, {}, "", {}, {}},
        {"escapes read, surrogate pair joined", R"({"product": "a\"b\\c\/d \u017e \ud83d\ude00"})", "product", {},
         {}, "a\"b\\c/d \xc5\xbe \xf0\x9f\x98\x80", {}, {}},
        {"longest product, counted in code points", "{\"product\": \"" + longest + "\"}", "product", {}, {},
         longest, {}, {}},
        {"made", R"({"made": 0})", "made", {}, {}, {}, 0, {}},
        {"takt in whole seconds", R"({"takt": 12})", "takt", {}, {}, {}, {}, 12000},
        {"takt with three decimals", R"({"takt": 0.125})", "takt", {}, {}, {}, {}, 125},
        {"takt at its shortest", R"({"takt": 0.1})", "takt", {}, {}, {}, {}, 100},
        {"takt at its longest", R"({"takt": 86400})", "takt", {}, {}, {}, {}, 86400000},
        {"takt with an exponent", R"({"takt": 1.25E1})", "takt", {}, {}, {}, {}, 12500},
        {"takt: trailing zeros are no decimals", R"({"takt": 2.5000000})", "takt", {}, {}, {}, {}, 2500},
        {"takt: a negative exponent", R"({"takt": 125e-3})", "takt", {}, {}, {}, {}, 125},
        {"id alone", R"({"id": "mes-17"})", "", "mes-17", {}, {}, {}, {}},
        {"id of 64 characters", "{\"id\": \"" + Repeat("\xc4\x8d", 64) + "\"}", "", Repeat("\xc4\x8d", 64), {}, {},
         {}, {}},
        {"all together, order kept", R"({"takt": 30, "made": 7, "id": "x", "product": "P", "plan": 500})",
         "takt,made,product,plan", "x", 500, "P", 7, 30000},
        {"a member name with an escape is that member", R"({"pl\u0061n": 3})", "plan", {}, 3, {}, {}, {}},
    };
    for (const TValid& r : rows) {
        const TParsedCommand p = ParseCommand(r.payload);
        // An assertion that fails here ends the whole test, so later rows do not run. The parser's
        // own error is printed, as the fields of a refused command would say nothing useful.
        ASSERT_TRUE(p.Valid()) << r.why << ": " << p.error;
        const TCommand& c = p.command;
        // Compares the order too: the row with all members sends takt first and plan last, and
        // expects them listed that way, not in the order of the struct's fields.
        EXPECT_EQ(Members(c), r.members) << r.why;
        EXPECT_EQ(c.id, r.id) << r.why;
        EXPECT_EQ(c.plan, r.plan) << r.why;
        EXPECT_EQ(c.product, r.product) << r.why;
        EXPECT_EQ(c.made, r.made) << r.why;
        // Whole milliseconds are compared exactly, with no tolerance, so a takt that came out one
        // off through rounding would fail.
        EXPECT_EQ(c.taktMs, r.taktMs) << r.why;
    }
}

// One refused payload with the exact text of its error. The texts are part of what is tested, so
// rewording a message in the parser means changing the rows here.
struct TRefused {
    const char* why;
    std::string payload;
    std::string error;               // the reply's text
    // An id read before a faulty member is kept, as in the row with "count". It is dropped when
    // the JSON or the UTF-8 is broken, even after a readable id, and when the id itself is at
    // fault or sent twice.
    std::optional<std::string> id;   // what the reply still echoes
};

// Checks that one fault refuses everything, also when an earlier member was good: with plan sent
// as 1 and then as 2, not even the first value may stay in the command.
TEST(Command, RefusesTheWholeMessageForAnyFault)
{
    // The rows append what was found. A number is quoted as it was written, so 1e3 and 100.0 are
    // not normalised, null and true appear as such, and other values are named by kind, such as "a
    // string" or "an array".
    const std::string i32 = "expected an integer in the signed 32-bit range, found ";
    const std::string takt = "takt: expected a number of seconds from 0.1 to 86400 with at most 3 decimals, found ";
    // The payload has 13 bytes before the text and 2 after it, so 8192 letters make 8207 bytes.
    // Its product is also over 2047 characters, yet the size is the fault expected, so the size
    // has to be checked before the members.
    const std::string filler = "{\"product\": \"" + Repeat("x", kMostCommandBytes) + "\"}";
    // Byte positions count from 0 in the payload. In {"plan": 1,} the comma is byte 10 and the
    // brace found in place of a name is byte 11. For the deep array, the brackets start at byte 6
    // and the outer object is level 1, so the 32nd bracket, at byte 37, is level 33 and the first
    // one too deep. Broken JSON inside a value is reported ahead of the value's wrong type, as in
    // the row with [1, }].
    const TRefused rows[] = {
        // The message as a whole.
        {"empty", "", "not valid JSON at byte 0: expected an object", {}},
        {"an array", R"([{"plan": 1}])", "not valid JSON at byte 0: expected an object", {}},
        {"a bare number", "5", "not valid JSON at byte 0: expected an object", {}},
        {"two objects", R"({"id": "a"}{})", "not valid JSON at byte 11: text after the object", {}},
        {"not closed", R"({"plan": 1)", "not valid JSON at byte 10: expected ',' or '}'", {}},
        {"trailing comma", R"({"plan": 1,})", "not valid JSON at byte 11: expected a member name", {}},
        {"single quotes", R"({'plan': 1})", "not valid JSON at byte 1: expected a member name", {}},
        {"over the size", filler, "the message has " + std::to_string(filler.size()) + " bytes, at most 8192", {}},
        {"a byte order mark", "\xef\xbb\xbf{}", "not valid JSON at byte 0: expected an object", {}},
        // Bytes that are no UTF-8, anywhere.
        {"a lone continuation byte", "{\"product\": \"a\x80\"}", "not UTF-8 at byte 14", {}},
        {"Windows-1250 text", "{\"product\": \"V\xedko\"}", "not UTF-8 at byte 14", {}},
        {"an overlong slash", "{\"product\": \"\xc0\xaf\"}", "not UTF-8 at byte 13", {}},
        {"an encoded surrogate", "{\"product\": \"\xed\xa0\x80\"}", "not UTF-8 at byte 13", {}},
        {"beyond U+10FFFF", "{\"product\": \"\xf4\x90\x80\x80\"}", "not UTF-8 at byte 13", {}},
        {"cut short at the end", "{\"id\": \"a\"} \xe2\x82", "not UTF-8 at byte 12", {}},
        {"a lone high surrogate escaped", R"({"product": "\ud83d"})", "not valid JSON at byte 13: a \\u escape holds a lone high surrogate", {}},
        {"a high surrogate with no low one", R"({"product": "\ud83d\u0041"})",
         "not valid JSON at byte 13: a \\u escape holds a lone high surrogate", {}},
        {"a lone low surrogate escaped", R"({"product": "\ude00x"})", "not valid JSON at byte 13: a \\u escape holds a lone low surrogate", {}},
        // Strings and escapes.
        {"a raw tab in a string", "{\"product\": \"a\tb\"}", "not valid JSON at byte 14: a control character in a string", {}},
        {"an unknown escape", R"({"product": "\x41"})", "not valid JSON at byte 13: unknown escape", {}},
        {"a short \\u escape", R"({"product": "\u12"})", "not valid JSON at byte 13: expected four hexadecimal digits after \\u", {}},
        // Members.
        {"unknown member", R"({"id": "q", "count": 5})", "unknown member \"count\"", "q"},
        {"names are case-sensitive", R"({"Plan": 5})", "unknown member \"Plan\"", {}},
        {"duplicate member", R"({"plan": 1, "plan": 2})", "\"plan\" appears twice", {}},
        {"duplicate by escape", R"({"plan": 1, "pl\u0061n": 2})", "\"plan\" appears twice", {}},
        {"duplicate id: which one to echo?", R"({"id": "a", "id": "b"})", "\"id\" appears twice", {}},
        {"the first fault in the message is named", R"({"plan": "1", "made": 1.5})", "plan: " + i32 + "a string", {}},
        // Integers.
        {"plan as a string", R"({"id": "k", "plan": "100"})", "plan: " + i32 + "a string", "k"},
        {"plan with a fraction", R"({"plan": 2.5})", "plan: " + i32 + "2.5", {}},
        {"plan with a zero fraction", R"({"plan": 100.0})", "plan: " + i32 + "100.0", {}},
        {"plan with an exponent", R"({"plan": 1e3})", "plan: " + i32 + "1e3", {}},
        {"plan above the range", R"({"plan": 2147483648})", "plan: " + i32 + "2147483648", {}},
        {"plan below the range", R"({"plan": -2147483649})", "plan: " + i32 + "-2147483649", {}},
        {"plan of eleven digits", R"({"plan": 99999999999})", "plan: " + i32 + "99999999999", {}},
        {"plan null", R"({"plan": null})", "plan: " + i32 + "null", {}},
        {"plan true", R"({"plan": true})", "plan: " + i32 + "true", {}},
        {"plan as an array", R"({"plan": [1]})", "plan: " + i32 + "an array", {}},
        {"plan as an object", R"({"plan": {"v": 1}})", "plan: " + i32 + "an object", {}},
        {"made with a fraction", R"({"made": 0.5})", "made: " + i32 + "0.5", {}},
        {"a leading zero is no JSON", R"({"plan": 012})", "not valid JSON at byte 10: expected ',' or '}'", {}},
        {"a plus sign is no JSON", R"({"plan": +1})", "not valid JSON at byte 9: expected a value", {}},
        {"a dot with no digit", R"({"plan": 1.})", "not valid JSON at byte 11: expected a digit after '.'", {}},
        {"NaN is no JSON", R"({"takt": NaN})", "not valid JSON at byte 9: expected a value", {}},
        // Product.
        {"product as a number", R"({"product": 42})", "product: expected a string, found 42", {}},
        {"product one code point too long", "{\"product\": \"" + Repeat("a", kMostProductCodePoints + 1) + "\"}",
         "product: 2048 characters, at most 2047", {}},
        {"product with an escaped tab", R"({"product": "a\tb"})", "product: holds the control character U+0009", {}},
        {"product with an escaped NUL", R"({"product": "a\u0000b"})", "product: holds the control character U+0000", {}},
        {"product with DEL", "{\"product\": \"a\x7f\"}", "product: holds the control character U+007F", {}},
        {"product with a C1 control", "{\"product\": \"a\xc2\x85\"}", "product: holds the control character U+0085", {}},
        {"product with an escaped C1 control", R"({"product": "\u009f"})", "product: holds the control character U+009F", {}},
        // Takt.
        {"takt below its range", R"({"takt": 0.099})", takt + "0.099", {}},
        {"takt above its range", R"({"takt": 86400.001})", takt + "86400.001", {}},
        {"takt finer than a millisecond", R"({"takt": 12.3456})", takt + "12.3456", {}},
        {"takt zero", R"({"takt": 0})", takt + "0", {}},
        {"takt negative", R"({"takt": -12})", takt + "-12", {}},
        {"takt as a string", R"({"takt": "12,5"})", takt + "a string", {}},
        {"takt with a huge exponent", R"({"takt": 1e999999999999})", takt + "1e999999999999", {}},
        {"takt with a tiny exponent", R"({"takt": 1e-999999999999})", takt + "1e-999999999999", {}},
        // Id.
        {"id as a number", R"({"id": 7, "plan": 1})", "id: expected a string, found 7", {}},
        {"id null", R"({"id": null})", "id: expected a string, found null", {}},
        {"id of 65 characters", "{\"id\": \"" + Repeat("a", 65) + "\"}", "id: 65 characters, at most 64", {}},
        // Nested values are read to the end before the member is refused.
        {"a deep array", "{\"x\": " + Repeat("[", 40) + Repeat("]", 40) + "}", "not valid JSON at byte 37: nested deeper than 32", {}},
        {"a broken nested value", R"({"plan": [1, }])", "not valid JSON at byte 13: expected a value", {}},
        {"a nested object's fault", R"({"plan": {"a" 1}})", "not valid JSON at byte 14: expected ':'", {}},
    };
    for (const TRefused& r : rows) {
        const TParsedCommand p = ParseCommand(r.payload);
        // These checks do not stop the test, so one run reports every row that fails.
        EXPECT_FALSE(p.Valid()) << r.why;
        EXPECT_EQ(p.error, r.error) << r.why;
        // The id is the one field a refused command may still carry, because the reply needs it to
        // tell the sender which order failed.
        EXPECT_EQ(p.command.id, r.id) << r.why;
        // Nothing of a refused message may reach the board.
        EXPECT_TRUE(p.command.members.empty() && !p.command.plan && !p.command.product && !p.command.made &&
                    !p.command.taktMs)
            << r.why;
    }
}

// Compares the reply texts byte for byte, spaces and member order included. RepliesTo in the
// broker tests searches for the id at the very start of a reply, so moving it or changing the
// spacing breaks those tests too.
TEST(Command, RepliesCarryTheIdAndWhatHappened)
{
    // The calls that build the replies stand in the table itself, so each row holds the finished
    // text beside the expected one. A missing id must come out as null and an empty list as [],
    // not be left out.
    struct {
        std::string json, expected;
    } const rows[] = {
        {AppliedJson("a-7", {TMember::Plan, TMember::Product}),
         R"({"id": "a-7", "ok": true, "applied": ["plan", "product"]})"},
        {AppliedJson(std::nullopt, {}), R"({"id": null, "ok": true, "applied": []})"},
        {RefusedJson(std::nullopt, "plan: \"x\""), R"({"id": null, "ok": false, "error": "plan: \"x\""})"},
        // An id as sent comes back as it was, escaped where JSON wants it.
        {RefusedJson("q\"\\\n", "e"), R"({"id": "q\"\\\n", "ok": false, "error": "e"})"},
    };
    for (const auto& r : rows) EXPECT_EQ(r.json, r.expected);
}

} // namespace

/*
 * Turns the bytes of one order into a TCommand or an error text, and builds the JSON replies.
 * ParseCommand checks the size, then the UTF-8, and then TReader reads the JSON in one pass into a
 * flat list of members. Names, types and ranges are judged only after the whole text has proved to
 * be one object. The checks pass faults back as text, where an empty string means accepted. Later
 * steps lean on earlier ones: strings are copied without another UTF-8 check, and number
 * conversion relies on the syntax TReader has enforced.
 */
#include "publish/Command.h"

#include "publish/Text.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace publish {

namespace {

// Deeper nesting is refused before it costs stack: no valid order nests.
constexpr int kDeepest = 32;
constexpr std::int64_t kShortestTaktMs = 100;
// This has eight digits, and TaktOf's digit limit depends on that; a longer takt needs both
// changed.
constexpr std::int64_t kLongestTaktMs = 86400 * 1000LL;

// The length of the UTF-8 sequence at `at`, or 0 when it is no valid one
// (cut short, overlong, a surrogate, beyond U+10FFFF).
std::size_t Utf8Length(std::string_view s, std::size_t at)
{
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char c = b(at);
    if (c < 0x80) return 1;
    std::size_t n = 0;
    // Narrowing the second byte is enough to catch the special cases. E0 80 80 fails because 80 is
    // below A0, ED A0 80 because A0 is above 9F. C0 and C1 could only start overlong forms and
    // match no branch.
    unsigned char low = 0x80, high = 0xbf;  // the bounds of the second byte
    if (c >= 0xc2 && c <= 0xdf) n = 2;
    else if (c == 0xe0) { n = 3; low = 0xa0; }
    else if (c == 0xed) { n = 3; high = 0x9f; }
    else if (c >= 0xe1 && c <= 0xef) n = 3;
    else if (c == 0xf0) { n = 4; low = 0x90; }
    else if (c >= 0xf1 && c <= 0xf3) n = 4;
    else if (c == 0xf4) { n = 4; high = 0x8f; }
    else return 0;
    // Must come before the bytes after the first are read, since the text may end inside a
    // sequence.
    if (at + n > s.size()) return 0;
    if (b(at + 1) < low || b(at + 1) > high) return 0;
    for (std::size_t i = 2; i < n; ++i)
        if (b(at + i) < 0x80 || b(at + i) > 0xbf) return 0;
    return n;
}

// Returns the start of the faulty sequence, not the byte inside it that is wrong: 41 E2 82 gives
// 1. Returns npos when all is valid, also for empty text.
std::size_t FirstBadUtf8(std::string_view s)
{
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = Utf8Length(s, i);
        if (n == 0) return i;
        i += n;
    }
    return std::string_view::npos;
}

// Expects a code point that is no surrogate and not above U+10FFFF, which Escape makes sure of.
// U+20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xc0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xe0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    }
}

enum class TKind { String, Number, True, False, Null, Array, Object };

// For an array or object only the kind is kept, as no member takes one; the kind is enough to name
// it in an error.
struct TValue {
    TKind kind = TKind::Null;
    std::string text;  // a string's decoded UTF-8, a number as written
};

// Members are kept as a list in message order, repeats included. A map would hide a repeated name
// that ParseCommand has to refuse.
struct TMemberValue {
    std::string name;
    TValue value;
};

// One pass over valid UTF-8; the first fault stops it and is kept.
class TReader {
public:
    // Only a view is held, so the text must outlive the reader.
    explicit TReader(std::string_view text) : text_(text) {}

    // Succeeds only when the whole text is one object, with nothing but blanks around it. After a
    // comma a name must follow, so `{"plan": 1,}` is refused. On failure `members` may already
    // hold some entries and must not be used.
    bool Object(std::vector<TMemberValue>& members)
    {
        Blank();
        if (!Take('{')) return Fail("expected an object");
        Blank();
        if (Take('}')) return End();
        for (;;) {
            TMemberValue m;
            Blank();
            if (Peek() != '"') return Fail("expected a member name");
            if (!String(m.name)) return false;
            Blank();
            if (!Take(':')) return Fail("expected ':'");
            if (!Value(m.value, 1)) return false;
            members.push_back(std::move(m));
            Blank();
            if (Take('}')) return End();
            if (!Take(',')) return Fail("expected ',' or '}'");
        }
    }
    const std::string& Error() const { return error_; }

private:
    bool End()
    {
        Blank();
        return at_ == text_.size() || Fail("text after the object");
    }
    bool Fail(const std::string& what) { return FailAt(at_, what); }
    // Returns false so that callers can fail and leave in one statement. The byte position counts
    // from 0.
    bool FailAt(std::size_t at, const std::string& what)
    {
        error_ = "not valid JSON at byte " + std::to_string(at) + ": " + what;
        return false;
    }
    // The end of the text reads as '\0', which matches none of the characters the callers look
    // for, so they need no end check of their own.
    char Peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }
    bool Take(char c)
    {
        if (at_ >= text_.size() || text_[at_] != c) return false;
        ++at_;
        return true;
    }
    void Blank()
    {
        while (at_ < text_.size() &&
               (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
            ++at_;
    }
    // Compares only the word's own length. In `truex` the word is accepted here, and the x then
    // fails where a comma or closing bracket is expected.
    bool Word(std::string_view word)
    {
        if (text_.substr(at_, word.size()) != word) return Fail("expected a value");
        at_ += word.size();
        return true;
    }

    bool Value(TValue& v, int depth)
    {
        Blank();
        switch (Peek()) {
        case '"': v.kind = TKind::String; return String(v.text);
        case '{': v.kind = TKind::Object; return Nested('}', depth);
        case '[': v.kind = TKind::Array; return Nested(']', depth);
        case 't': v.kind = TKind::True; return Word("true");
        case 'f': v.kind = TKind::False; return Word("false");
        case 'n': v.kind = TKind::Null; return Word("null");
        // Whatever starts no other value lands here, and Number reports it as "expected a value".
        default: v.kind = TKind::Number; return Number(v.text);
        }
    }

    // An array or object inside the order: read to be refused.
    bool Nested(char close, int depth)
    {
        // Value and Nested call each other, so this bounds the recursion. A member's value starts
        // at depth 1, so the outer object and 31 levels inside it are accepted.
        if (depth >= kDeepest) return Fail("nested deeper than " + std::to_string(kDeepest));
        ++at_;
        Blank();
        if (Take(close)) return true;
        for (;;) {
            Blank();
            if (close == '}') {
                std::string name;
                if (Peek() != '"') return Fail("expected a member name");
                if (!String(name)) return false;
                Blank();
                if (!Take(':')) return Fail("expected ':'");
            }
            TValue inner;
            if (!Value(inner, depth + 1)) return false;
            Blank();
            if (Take(close)) return true;
            if (!Take(',')) return Fail(close == '}' ? "expected ',' or '}'" : "expected ',' or ']'");
        }
    }

    // Checks the JSON number syntax but keeps the text, so Int32Of and TaktOf can convert it
    // exactly, without rounding through floating point.
    bool Number(std::string& raw)
    {
        const std::size_t start = at_;
        const auto digits = [&] {
            const std::size_t from = at_;
            while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
            return at_ - from;
        };
        Take('-');
        // A leading zero stands alone: in `007` only the first 0 is read, and the next one fails
        // as an unexpected character.
        if (Peek() == '0') ++at_;
        else if (digits() == 0) return Fail("expected a value");
        if (Take('.') && digits() == 0) return Fail("expected a digit after '.'");
        if (Peek() == 'e' || Peek() == 'E') {
            ++at_;
            if (!Take('+')) Take('-');
            if (digits() == 0) return Fail("expected a digit in the exponent");
        }
        raw.assign(text_.substr(start, at_ - start));
        return true;
    }

    // Faults of an escape are put at its backslash, `escape`.
    bool Hex4(char32_t& unit, std::size_t escape)
    {
        unit = 0;
        for (int i = 0; i < 4; ++i, ++at_) {
            const char c = Peek();
            int d = -1;
            if (c >= '0' && c <= '9') d = c - '0';
            else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
            if (d < 0) return FailAt(escape, "expected four hexadecimal digits after \\u");
            unit = unit * 16 + static_cast<char32_t>(d);
        }
        return true;
    }

    bool Escape(std::string& out)
    {
        // The caller has already stepped over the backslash, so it lies one byte back.
        const std::size_t escape = at_ - 1;
        const char c = Peek();
        ++at_;
        switch (c) {
        case '"': out += '"'; return true;
        case '\\': out += '\\'; return true;
        case '/': out += '/'; return true;
        case 'b': out += '\b'; return true;
        case 'f': out += '\f'; return true;
        case 'n': out += '\n'; return true;
        case 'r': out += '\r'; return true;
        case 't': out += '\t'; return true;
        case 'u': break;
        default: return FailAt(escape, "unknown escape");
        }
        char32_t unit = 0;
        if (!Hex4(unit, escape)) return false;
        if (unit >= 0xdc00 && unit <= 0xdfff) return FailAt(escape, "a \\u escape holds a lone low surrogate");
        if (unit >= 0xd800 && unit <= 0xdbff) {
            char32_t low = 0;
            if (!(Take('\\') && Take('u'))) return FailAt(escape, "a \\u escape holds a lone high surrogate");
            if (!Hex4(low, at_ - 2)) return false;
            if (low < 0xdc00 || low > 0xdfff) return FailAt(escape, "a \\u escape holds a lone high surrogate");
            unit = 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00);
        }
        AppendUtf8(out, unit);
        return true;
    }

    bool String(std::string& out)
    {
        ++at_;  // the opening quote
        out.clear();
        for (;;) {
            if (at_ >= text_.size()) return Fail("a string is not closed");
            const unsigned char c = static_cast<unsigned char>(text_[at_]);
            if (c == '"') {
                ++at_;
                return true;
            }
            // Only raw control bytes are refused here. One written as an escape, such as \n,
            // passes and is left to the member's own check.
            if (c < 0x20) return Fail("a control character in a string");
            if (c == '\\') {
                ++at_;
                if (!Escape(out)) return false;
                continue;
            }
            out += static_cast<char>(c);
            ++at_;
        }
    }

    std::string_view text_;
    std::size_t at_ = 0;
    std::string error_;
};

// Counts the bytes that do not continue a sequence, which is exact for valid UTF-8: C3 A9 is two
// bytes but one code point.
std::size_t CodePoints(std::string_view utf8)
{
    std::size_t n = 0;
    for (const char c : utf8)
        if ((static_cast<unsigned char>(c) & 0xc0) != 0x80) ++n;
    return n;
}

std::optional<char32_t> ControlIn(std::string_view utf8)
{
    for (std::size_t i = 0; i < utf8.size();) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x20 || c == 0x7f) return c;
        // U+0080-U+009F: C2 80 to C2 9F.
        if (c == 0xc2 && i + 1 < utf8.size()) {
            const unsigned char next = static_cast<unsigned char>(utf8[i + 1]);
            // After C2 the second byte equals the code point, so C2 85 is U+0085 and can be
            // returned directly.
            if (next >= 0x80 && next <= 0x9f) return next;
        }
        // Moving on by whole sequences keeps a continuation byte, such as the 82 in E2 82 AC, from
        // being judged on its own. The minimum of 1 keeps the loop moving.
        i += std::max<std::size_t>(1, Utf8Length(utf8, i));
    }
    return std::nullopt;
}

// What a value is, as an error names it: "a string", "2.5", "null".
std::string Found(const TValue& v)
{
    switch (v.kind) {
    // A string is named by its type only, so its content does not show up in the error.
    case TKind::String: return "a string";
    case TKind::Number: return Printable(v.text, 24);
    case TKind::True: return "true";
    case TKind::False: return "false";
    case TKind::Null: return "null";
    case TKind::Array: return "an array";
    case TKind::Object: return "an object";
    }
    return {};
}

// Accepts plain digits with an optional minus, so `1e3` and `5.0` are refused even though they are
// whole numbers. The limit of 10 digits keeps the sum within 64 bits; 2147483648 passes it and
// fails the range check.
std::optional<std::int32_t> Int32Of(const TValue& v)
{
    if (v.kind != TKind::Number) return std::nullopt;
    const std::string& t = v.text;
    const std::size_t sign = t[0] == '-' ? 1 : 0;
    const std::size_t n = t.size() - sign;
    if (n == 0 || n > 10 || t.find_first_not_of("0123456789", sign) != std::string::npos) return std::nullopt;
    std::int64_t value = 0;
    for (std::size_t i = sign; i < t.size(); ++i) value = value * 10 + (t[i] - '0');
    if (sign) value = -value;
    if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

// A JSON number as exact milliseconds, when it is a takt the key takes.
std::optional<std::int64_t> TaktOf(const TValue& v)
{
    // Works on the decimal digits, so no rounding occurs. "2.50" gives digits 250 and exponent -2,
    // then 25 and -1 without the trailing zero; the scale is 2, and 25 * 100 = 2500 ms.
    if (v.kind != TKind::Number || v.text[0] == '-') return std::nullopt;
    const std::string& t = v.text;
    std::size_t i = 0;
    std::string digits;
    std::int64_t exponent = 0;
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) digits += t[i];
    if (i < t.size() && t[i] == '.')
        for (++i; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i, --exponent) digits += t[i];
    if (i < t.size()) {  // e or E
        ++i;
        const bool negative = t[i] == '-';
        if (t[i] == '-' || t[i] == '+') ++i;
        std::int64_t e = 0;
        // The cap keeps a very long exponent from overflowing. It is far above the digits a
        // message can hold, so a capped exponent still ends out of range.
        for (; i < t.size(); ++i) e = std::min<std::int64_t>(e * 10 + (t[i] - '0'), 1000000);
        exponent += negative ? -e : e;
    }
    // value = digits * 10^exponent; in milliseconds three more.
    const std::size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) return std::nullopt;  // zero
    digits.erase(0, first);
    // Trailing zeros move into the exponent; otherwise 1.5000 would be refused as finer than a
    // millisecond.
    while (digits.back() == '0') {
        digits.pop_back();
        ++exponent;
    }
    const std::int64_t scale = exponent + 3;
    if (scale < 0) return std::nullopt;  // finer than a millisecond
    // More than eight digits is at least 100000000 ms, beyond the longest takt. Stopping here also
    // keeps stoll and the multiplication below from overflowing.
    if (static_cast<std::int64_t>(digits.size()) + scale > 8) return std::nullopt;
    std::int64_t ms = std::stoll(digits);
    for (std::int64_t k = 0; k < scale; ++k) ms *= 10;
    if (ms < kShortestTaktMs || ms > kLongestTaktMs) return std::nullopt;
    return ms;
}

// The comparison is exact, including case. A new member must be added to this list, or its name is
// refused as unknown; "id" is handled by ParseCommand instead.
std::optional<TMember> MemberOf(std::string_view name)
{
    for (const TMember m : {TMember::Plan, TMember::Product, TMember::Made, TMember::Takt})
        if (name == MemberName(m)) return m;
    return std::nullopt;
}

std::string Named(std::string_view name) { return "\"" + Printable(name, 40) + "\""; }

// The member's value taken into `c`; what is wrong with it otherwise.
std::string TakeMember(TMember m, const TValue& v, TCommand& c)
{
    const std::string name = MemberName(m);
    switch (m) {
    case TMember::Plan:
    case TMember::Made: {
        const auto n = Int32Of(v);
        if (!n) return name + ": expected an integer in the signed 32-bit range, found " + Found(v);
        (m == TMember::Plan ? c.plan : c.made) = *n;
        return {};
    }
    case TMember::Product: {
        if (v.kind != TKind::String) return name + ": expected a string, found " + Found(v);
        const std::size_t n = CodePoints(v.text);
        if (n > kMostProductCodePoints)
            return name + ": " + std::to_string(n) + " characters, at most " + std::to_string(kMostProductCodePoints);
        if (const auto control = ControlIn(v.text)) {
            char code[16];
            std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(*control));
            return name + ": holds the control character " + code;
        }
        c.product = v.text;
        return {};
    }
    case TMember::Takt: {
        const auto ms = TaktOf(v);
        if (!ms)
            return name + ": expected a number of seconds from 0.1 to 86400 with at most 3 decimals, found " + Found(v);
        c.taktMs = *ms;
        return {};
    }
    }
    return {};
}

std::string IdFault(const TValue& v)
{
    if (v.kind != TKind::String) return "id: expected a string, found " + Found(v);
    const std::size_t n = CodePoints(v.text);
    if (n > kMostIdCodePoints)
        return "id: " + std::to_string(n) + " characters, at most " + std::to_string(kMostIdCodePoints);
    return {};
}

} // namespace

// These names serve in both directions: MemberOf matches orders against them and AppliedJson
// writes them into the reply. Changing one changes both.
const char* MemberName(TMember member)
{
    switch (member) {
    case TMember::Plan: return "plan";
    case TMember::Product: return "product";
    case TMember::Made: return "made";
    case TMember::Takt: return "takt";
    }
    return "";
}

TParsedCommand ParseCommand(std::string_view payload)
{
    TParsedCommand r;
    if (payload.size() > kMostCommandBytes) {
        r.error = "the message has " + std::to_string(payload.size()) + " bytes, at most " +
                  std::to_string(kMostCommandBytes);
        return r;
    }
    // Must run before the reader, which copies string bytes unchecked.
    if (const std::size_t bad = FirstBadUtf8(payload); bad != std::string_view::npos) {
        r.error = "not UTF-8 at byte " + std::to_string(bad);
        return r;
    }
    std::vector<TMemberValue> members;
    TReader reader(payload);
    if (!reader.Object(members)) {
        r.error = reader.Error();
        return r;
    }
    // The id first: a refusal for any other reason still carries it.
    int ids = 0;
    for (const TMemberValue& m : members) {
        if (m.name != "id") continue;
        ++ids;
        if (IdFault(m.value).empty()) r.command.id = m.value.text;
    }
    // With several ids it is unclear which one the sender waits for, so the reply carries none.
    if (ids > 1) r.command.id.reset();

    TCommand& c = r.command;
    bool seenId = false;
    // The first fault in message order ends the loop and becomes the error. The kind of check does
    // not matter: an unknown name before a bad plan is the one reported.
    for (const TMemberValue& m : members) {
        if (m.name == "id") {
            if (seenId) r.error = "\"id\" appears twice";
            else r.error = IdFault(m.value);
            seenId = true;
        } else if (const auto member = MemberOf(m.name)) {
            for (const TMember earlier : c.members)
                if (earlier == *member) r.error = Named(m.name) + " appears twice";
            if (r.error.empty()) r.error = TakeMember(*member, m.value, c);
            c.members.push_back(*member);
        } else {
            r.error = "unknown member " + Named(m.name);
        }
        if (!r.error.empty()) break;
    }
    if (!r.error.empty()) {
        // Starting from an empty command drops what was taken before the fault. In `{"id": "a-7",
        // "plan": 5, "takt": 0}` the takt is refused, the plan is dropped too, and only the id
        // remains.
        TCommand kept;
        kept.id = std::move(r.command.id);
        r.command = std::move(kept);
    }
    return r;
}

// Names are listed in the order given. An empty list, as after `{}`, gives "applied": [].
std::string AppliedJson(const std::optional<std::string>& id, const std::vector<TMember>& applied)
{
    std::string j = "{\"id\": " + (id ? JsonString(*id) : std::string("null")) + ", \"ok\": true, \"applied\": [";
    for (std::size_t i = 0; i < applied.size(); ++i) {
        if (i) j += ", ";
        j += JsonString(MemberName(applied[i]));
    }
    return j + "]}";
}

// The error goes through JsonString because it can contain quotes itself, as in: unknown member
// "x".
std::string RefusedJson(const std::optional<std::string>& id, const std::string& error)
{
    return "{\"id\": " + (id ? JsonString(*id) : std::string("null")) + ", \"ok\": false, \"error\": " +
           JsonString(error) + "}";
}

} // namespace publish

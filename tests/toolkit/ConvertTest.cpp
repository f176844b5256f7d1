/*
 * Checks the text conversions and the wording of error messages, without any window. Integer
 * parsing is driven by one table that goes through both the variant returning a flag and the one
 * that throws, so the two can't drift apart. Trimming and the full stop added to displayed errors
 * are checked text by text, with attention to characters at the edge of each rule.
 */
#include "toolkit/Convert.h"
#include "toolkit/Exception.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace {

// One text and the number it must give.
struct IntCase {
    const char* text;
    std::optional<std::int32_t> value; // nullopt: not a valid integer
};

TEST(StrToInt, FollowsTheBoardsIntegerRules)
{
    const IntCase cases[] = {
        {"0", 0},
        {"123", 123},
        {"+7", 7},
        {"-5", -5},
        {"010", 10},                   // a leading zero stays decimal
        {"   42", 42},                 // leading spaces are skipped
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"0x10", 16},
        {"0X10", 16},
        {"$1F", 31},
        {"$ff", 255},
        {"x7fffffff", 2147483647},
        {"X80000000", INT32_MIN},      // hex digits give the 32-bit pattern
        {"$FFFFFFFF", -1},
        {"$00000000FFFFFFFF", -1},     // leading zeros are not significant
        {"  $10", 16},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"abc", std::nullopt},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999", std::nullopt},
        {"$100000000", std::nullopt},  // nine significant hex digits
        {"-$10", std::nullopt},        // no sign before a hex prefix
        {"+0x10", std::nullopt},
        {"$", std::nullopt},
        {"0x", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"12 ", std::nullopt},         // nothing may follow, not even a blank
        {"\t12", std::nullopt},        // only 0x20 counts as a leading blank
        {"2.5", std::nullopt},
        {"1e3", std::nullopt},
        {"0x1G", std::nullopt},
        {"- 5", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("text '") + c.text + "'");
        // The starting value appears nowhere in the table, so a failed conversion that wrote to it
        // would be noticed.
        std::int32_t v = 12345;
        bool ok = tk::TryStrToInt(c.text, v);
        // A mismatch ends the test here, before StrToInt is asked to convert the same text; the
        // trace above names the row.
        ASSERT_EQ(ok, c.value.has_value());
        if (c.value) {
            EXPECT_EQ(v, *c.value);
            // The throwing variant must accept the same texts and give the same number.
            EXPECT_EQ(tk::StrToInt(c.text), *c.value);
        } else {
            EXPECT_EQ(v, 12345) << "a failed conversion must not touch the value";
        }
    }
}

TEST(StrToInt, ErrorQuotesTheWholeText)
{
    try {
        // Leading blanks are skipped when parsing, yet the message has to quote the text as it was
        // given, blanks included.
        tk::StrToInt("  2.5");
        // Reached only if nothing was thrown.
        FAIL() << "no error raised";
    } catch (const tk::EConvertError& e) {
        EXPECT_STREQ(e.what(), "'  2.5' is not a valid integer value");
    }
    try {
        tk::StrToInt("");
        FAIL() << "no error raised";
    } catch (const tk::EConvertError& e) {
        EXPECT_STREQ(e.what(), "'' is not a valid integer value");
    }
}

TEST(Trim, RemovesControlCharactersAndSpacesAtBothEnds)
{
    EXPECT_EQ(tk::Trim("  1234"), "1234");
    EXPECT_EQ(tk::Trim("\t 250 \r\n"), "250");
    // The length of 8 takes in the literal's terminating NUL after its seven characters, so a zero
    // byte is trimmed as well, which a plain C string could not show. The blank between a and b
    // stays.
    EXPECT_EQ(tk::Trim(std::string("\x01 a b \x1f", 8)), "a b");
    EXPECT_EQ(tk::Trim("   "), "");
    EXPECT_EQ(tk::Trim("Plán"), "Plán"); // bytes above 0x7F are kept
}

TEST(ExceptionDisplay, AppendsAFullStopAfterLettersAndDigits)
{
    // The last character decides: a stop is added when it sorts above '.', whatever kind of
    // character it is. That covers letters and digits, but also '/', while '!', '-' and '.' itself
    // get none.
    EXPECT_EQ(tk::ExceptionDisplayText("'abc' is not a valid integer value"),
              "'abc' is not a valid integer value.");
    EXPECT_EQ(tk::ExceptionDisplayText("Unable to write to /x/y.ini"), "Unable to write to /x/y.ini.");
    EXPECT_EQ(tk::ExceptionDisplayText("Count 7"), "Count 7.");
    EXPECT_EQ(tk::ExceptionDisplayText("Done."), "Done.");
    EXPECT_EQ(tk::ExceptionDisplayText("Stop!"), "Stop!");
    EXPECT_EQ(tk::ExceptionDisplayText("a-"), "a-");  // '-' is below '.'
    EXPECT_EQ(tk::ExceptionDisplayText("a/"), "a/.");  // '/' is above '.'
    // In UTF-8 this text ends in the byte 0xA1, which counts as above '.' only if bytes are
    // compared as unsigned.
    EXPECT_EQ(tk::ExceptionDisplayText("Zbývá"), "Zbývá.");
    // An empty text has no last character to look at and stays empty.
    EXPECT_EQ(tk::ExceptionDisplayText(""), "");
}

} // namespace

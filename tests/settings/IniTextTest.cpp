/*
 * Checks reading and writing of INI text held in plain strings, without a file on disk. Tables
 * written by hand fix what ini::FindValue returns for awkward lines and the exact text
 * ini::SetValue produces. The two are then joined: a value goes in through SetValue and must come
 * back unchanged through FindValue. Random files extend this round trip to the neighbouring
 * entries, which must read the same before and after the change.
 */
#include "settings/IniText.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// Folds only A to Z and works on its own copy. Bytes such as \xE8 pass unchanged, so the result
// does not depend on a locale.
std::string Lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

TEST(IniFindValue, ReadsAHandMadeFileTheWayWindowsDoes)
{
    // The s suffix on one piece applies to the whole joined literal, so the string is built with
    // its full length. Without it the \0 in the Nul line would end the text there, and the
    // sections after it would be lost.
    const std::string file =
        "Orphan=before any section\r\n"
        "; Plan=1 in a comment\r\n"
        "[Program]\r\n"
        "Vyrobek=  Product A  \r\n"
        "  plan = 42\r\n"
        "Port=\r\n"
        "Quoted=\"  spaced  \"\r\n"
        "Single='x'\r\n"
        "Mismatch=\"abc'\r\n"
        "OneQuote=\"\r\n"
        "TwoQuotes=\"\"\r\n"
        "Inner=a \"b\" c\r\n"
        "   ;Hidden=1\r\n"
        "Nul=ab\0cd\r\n"s
        "Tab=\tv\t\r\n"
        "Eq=a=b\r\n"
        "a garbage line without an equals sign\r\n"
        "\x01\xFF\xFE binary\r\n"
        "[no closing bracket\r\n"
        "Dup=first\r\n"
        "DUP=second\r\n"
        "  [ object.EditPlan ]  \n"
        "Left=10\n"
        "[CR]\rKey=cr\rNext=2\r"
        "[Program]\r\n"
        "Extra=1\r\n"
        "Vyrobek=other\r\n"
        "[Empty]\r\n";

    struct Case {
        const char* section;
        const char* ident;
        // nullopt means that the key was not found, an empty string that it is there without a
        // value: Port= gives "", Missing gives nullopt.
        std::optional<std::string> value;
    };
    // Dup stands below "[no closing bracket" and is still found in Program, so a bracket that is
    // never closed does not start a section.
    const Case cases[] = {
        {"Program", "Vyrobek", "Product A"},     // blanks around values do not count
        {"PROGRAM", "Plan", "42"},               // nor the case or blanks of names
        {"Program", "Port", ""},                 // present but empty
        {"Program", "Quoted", "  spaced  "},     // one pair of quotes removed
        {"Program", "Single", "x"},
        {"Program", "Mismatch", "\"abc'"},
        {"Program", "OneQuote", "\""},
        {"Program", "TwoQuotes", ""},
        {"Program", "Inner", "a \"b\" c"},
        {"Program", "Hidden", std::nullopt},     // a comment, even when indented
        {"Program", "Nul", "ab"},                // a NUL ends the value
        {"Program", "Tab", "v"},
        {"Program", "Eq", "a=b"},
        {"Program", "Dup", "first"},             // the first key wins, in any case
        {"Object.EditPlan", "left", "10"},       // LF lines among CR LF lines
        {"cr", "Key", "cr"},                     // lone CR line ends
        {"CR", "Next", "2"},
        {"Program", "Extra", std::nullopt},      // only the first section counts
        {"Program", "Orphan", std::nullopt},
        {"Program", "Missing", std::nullopt},
        {"Empty", "Plan", std::nullopt},
        {"Nowhere", "Plan", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ini::FindValue(file, c.section, c.ident), c.value) << c.section << "/" << c.ident;
}

TEST(IniFindValue, CutsLongValuesAt2047Characters)
{
    const std::string long3000(3000, 'x');
    const std::string cut(2047, 'x');
    EXPECT_EQ(ini::FindValue("[S]\r\nK=" + long3000 + "\r\n", "S", "K"), cut);
    // The quotes go first, then the cut.
    EXPECT_EQ(ini::FindValue("[S]\nK=\"" + long3000 + "\"", "S", "K"), cut);
    // Exactly 2047 characters is still within the limit, and the last line needs no line end to be
    // read.
    EXPECT_EQ(ini::FindValue("[S]\nK=" + cut, "S", "K"), cut);
}

// One call of SetValue, with the whole text before and after it. The texts and the value are
// std::string because some hold a NUL, at which a const char* would end; name is printed when the
// case fails.
struct SetCase {
    const char* name;
    std::string before;
    const char* section;
    const char* ident;
    std::string value;
    std::string after;
};

TEST(IniSetValue, PlacesValuesAndKeepsEverythingElse)
{
    // Each CR and each LF becomes a blank of its own, so "a\r\nb" gets two blanks and "b\rc" one.
    // This has to happen before the choice of quotes: "a\n" has no blank at its end until the LF
    // is replaced, and unquoted that blank would be dropped on reading.
    const SetCase cases[] = {
        {"an existing key keeps its spelling, blanks, position and line end",
         "[program]\r\n  PLAN = 5\r\nX=1\r\n", "Program", "Plan", "7",
         "[program]\r\n  PLAN = 7\r\nX=1\r\n"},
        {"an old value is replaced whole, quotes and NUL included",
         "[S]\nk=\"old\"\0tail\n"s, "S", "k", "new",
         "[S]\nk=new\n"},
        {"a new key follows the section's last key line, before its trailing comment",
         "[A]\nk=1\n; about B\n\n[B]\nm=2\n", "A", "n", "3",
         "[A]\nk=1\nn=3\n; about B\n\n[B]\nm=2\n"},
        {"a new key in a section without keys follows its header",
         "[A]\n; note\n[B]\n", "a", "k", "v",
         "[A]\nk=v\n; note\n[B]\n"},
        {"a new section goes to the end with the file's line end",
         "[A]\nk=1\n", "B", "x", "1",
         "[A]\nk=1\n[B]\nx=1\n"},
        {"a new file is written with CR LF",
         "", "Program", "Plan", "5",
         "[Program]\r\nPlan=5\r\n"},
        {"a last line without its end gets one before a new key",
         "[A]\r\nk=1", "A", "n", "2",
         "[A]\r\nk=1\r\nn=2\r\n"},
        {"a last line without its end gets one before a new section",
         "[A]\r\nk=1", "B", "x", "1",
         "[A]\r\nk=1\r\n[B]\r\nx=1\r\n"},
        {"a one-line file without a line end takes CR LF",
         "; only a comment", "A", "k", "1",
         "; only a comment\r\n[A]\r\nk=1\r\n"},
        {"a last line without its end keeps it so when only its value changes",
         "[A]\nk=1", "A", "k", "2",
         "[A]\nk=2"},
        {"the first matching section and key win",
         "[A]\nk=1\nK=2\n[a]\nk=3\n", "A", "k", "9",
         "[A]\nk=9\nK=2\n[a]\nk=3\n"},
        {"a new key goes into the first matching section",
         "[A]\nk=1\n[a]\nk=3\n", "A", "n", "9",
         "[A]\nk=1\nn=9\n[a]\nk=3\n"},
        {"garbage, binary and unknown sections stay byte for byte",
         "\x01\xFF\0bin\r\n[Object.Gone]\r\nLeft= 5 \r\njunk\r\n[Form]\r\nBackColor=0\r\n"s,
         "Form", "BackColor", "255",
         "\x01\xFF\0bin\r\n[Object.Gone]\r\nLeft= 5 \r\njunk\r\n[Form]\r\nBackColor=255\r\n"s},
        {"a value with blanks at its ends is quoted",
         "", "Program", "Vyrobek", "    Product ",
         "[Program]\r\nVyrobek=\"    Product \"\r\n"},
        {"line breaks in a value become blanks",
         "[S]\n", "S", "k", "a\r\nb\rc\nd",
         "[S]\nk=a  b c d\n"},
        {"a line break at a value's end becomes a blank, which is then quoted",
         "[S]\n", "S", "k", "a\n",
         "[S]\nk=\"a \"\n"},
        {"a NUL would end the value and hide its closing quote: it becomes a blank",
         "[S]\n", "S", "k", "a\0b "s,
         "[S]\nk=\"a b \"\n"},
    };
    for (const SetCase& c : cases)
        EXPECT_EQ(ini::SetValue(c.before, c.section, c.ident, c.value), c.after) << c.name;
}

// FindValue drops blanks at the ends and one matching pair of quotes, so SetValue must add a pair
// wherever that would change the text. Written bare, "quoted" with its own quotes would read back
// without them; inside a second pair it loses only the outer one.
TEST(IniSetValue, AwkwardTextsReadBackUnchanged)
{
    const char* values[] = {
        "    Po\xE8\xEDtadlo kus\xF9 - Morvex", " ", "  ", "trail ", "\tTab", "tab\t",
        "\"", "'", "\"\"", "\"quoted\"", "'single'", "\"mixed'", "a \"mid\" b",
        "", "x=y", ";semi", "[bracket]", "=", "plain",
    };
    for (const char* v : values) {
        // The three texts take different ways through SetValue: the section must be created, an
        // old value replaced, or a key added to a section that has none.
        for (const std::string& before : {""s, "[S]\nk=old\n"s, "[S]\r\n"s}) {
            const std::string after = ini::SetValue(before, "S", "k", v);
            EXPECT_EQ(ini::FindValue(after, "S", "k"), v) << "[" << v << "] into [" << before << "]";
        }
    }
}

// Random files of every kind of line: setting one value must make it read
// back and leave every other value as it was.
TEST(IniSetValue, RandomFilesKeepOtherValues)
{
    // The fixed seed repeats the same sequence on every run, so a failure can be reproduced.
    std::mt19937 rng(20250101);
    // The index is taken modulo the size, so a pool must not be empty.
    const auto pick = [&](const auto& pool) { return pool[rng() % std::size(pool)]; };
    const std::vector<std::string> sections = {"A", "a", "Program", "PROGRAM", "Object.EditPlan"};
    const std::vector<std::string> keys = {"k", "K", "Plan", "Left"};
    const std::vector<std::string> blanks = {"", " ", "\t", "  "};
    const std::vector<std::string> eols = {"\r\n", "\n", "\r"};
    const std::vector<std::string> garbage = {"junk", "[open", "; c=1", "\x01\xFF", "=orphan", "", "[]"};
    // CR, LF and NUL are left out on purpose: SetValue turns them into blanks, so such a value
    // could not read back as it was given. Quotes, blanks, brackets and a byte above ASCII are the
    // hard cases that can.
    const std::string alphabet = "ab =;[]\"'\t\xE8";

    const auto randomText = [&](std::size_t maxLen) {
        std::string s;
        // The length, from 0 to maxLen, is drawn once, when the loop starts.
        for (std::size_t n = rng() % (maxLen + 1); n > 0; --n) s += alphabet[rng() % alphabet.size()];
        return s;
    };

    for (int round = 0; round < 3000; ++round) {
        std::string file;
        for (int lines = static_cast<int>(rng() % 10); lines > 0; --lines) {
            switch (rng() % 3) {
            case 0: file += pick(blanks) + "[" + pick(blanks) + pick(sections) + pick(blanks) + "]"; break;
            case 1: file += pick(blanks) + pick(keys) + pick(blanks) + "=" + randomText(6); break;
            default: file += pick(garbage); break;
            }
            // lines counts down, so 1 is the last line: it gets a line end only about half the
            // time, while the others need one to stay separate lines.
            if (lines > 1 || rng() % 2) file += pick(eols);
        }
        const std::string section = pick(sections);
        const std::string key = pick(keys);
        const std::string value = randomText(8);

        const std::string updated = ini::SetValue(file, section, key, value);
        // ASSERT rather than EXPECT: the first bad file ends the test instead of flooding the
        // output over 3000 rounds.
        ASSERT_EQ(ini::FindValue(updated, section, key), value) << "file [" << file << "]";
        for (const std::string& s : sections) {
            for (const std::string& k : keys) {
                // The pools hold spellings such as "A" and "a" that name the same entry. Those
                // must show the new value, so they are kept out of the comparison with the old
                // file below.
                if (Lower(s) == Lower(section) && Lower(k) == Lower(key)) {
                    ASSERT_EQ(ini::FindValue(updated, s, k), value); // another spelling
                    continue;
                }
                // Both sides are optionals, so a key that was missing must also stay missing.
                ASSERT_EQ(ini::FindValue(updated, s, k), ini::FindValue(file, s, k))
                    << "file [" << file << "] set " << section << "/" << key << " read " << s << "/" << k;
            }
        }
        // Setting the same value again changes nothing.
        ASSERT_EQ(ini::SetValue(updated, section, key, value), updated);
    }
}

} // namespace

#include "settings/IniFile.h"
#include "settings/TextForm.h"

#include "TempFolder.h"
#include "settings/Cp1250.h"
#include "settings/IniText.h"
#include "toolkit/Exception.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using ini::TextForm;
using TextFormFileTest = TempFolderTest;

struct FormCase {
    const char* name;
    TextForm form;
    const char* eol;
};

// The bytes of a UTF-8 text as a file of `form` holds it.
std::string InFormOf(TextForm form, const std::string& utf8)
{
    return form == TextForm::Cp1250 ? Utf8ToCp1250(utf8) : ini::EncodeBody(form, utf8);
}

std::string Lines(std::initializer_list<std::string> lines, const std::string& eol)
{
    std::string text;
    for (const std::string& l : lines) text += l + eol;
    return text;
}

class FormTest : public TempFolderTest, public ::testing::WithParamInterface<FormCase> {};

// The same settings in every form an editor saves: each reads the same, takes
// a plan and a caption, and keeps its form and every other line.
TEST_P(FormTest, ReadsLikeItsWindows1250TwinAndKeepsItsForm)
{
    const FormCase& c = GetParam();
    const auto text = [&](const std::string& plan, const std::string& caption) {
        return Lines({"; Nastavení počítadla, linka č. 3", "[Program]", "Vyrobek=Počítadlo ěščř ĚŠČŘŽÝÁÍÉŮÚ",
                      "Plan=" + plan, "Port=/dev/ttyUSB0", "[Neznámá sekce]", "Klíč = žluťoučký kůň",
                      "[Object.Label1]", "Caption=" + caption},
                     c.eol);
    };
    Put(InFormOf(c.form, text("1200", "Zbývá kusů")));

    TIniFile ini(path);
    EXPECT_EQ(ini.ReadString("Program", "Vyrobek", ""), "Počítadlo ěščř ĚŠČŘŽÝÁÍÉŮÚ");
    EXPECT_EQ(ini.ReadInteger("Program", "Plan", 0), 1200);
    EXPECT_EQ(ini.ReadString("Program", "Port", "COM1"), "/dev/ttyUSB0");
    EXPECT_EQ(ini.ReadString("Neznámá sekce", "Klíč", ""), "žluťoučký kůň");
    EXPECT_EQ(ini.ReadString("object.label1", "CAPTION", ""), "Zbývá kusů");

    ini.WriteInteger("Program", "Plan", 1300);
    ini.WriteString("Object.Label1", "Caption", "Vyrobeno dnes: čtvrtek");
    EXPECT_EQ(Get(), InFormOf(c.form, text("1300", "Vyrobeno dnes: čtvrtek")));
    EXPECT_EQ(ini.ReadString("Object.Label1", "Caption", ""), "Vyrobeno dnes: čtvrtek");
}

INSTANTIATE_TEST_SUITE_P(Forms, FormTest,
    ::testing::Values(FormCase{"Cp1250CrLf", TextForm::Cp1250, "\r\n"}, FormCase{"Cp1250Lf", TextForm::Cp1250, "\n"},
                      FormCase{"Utf8CrLf", TextForm::Utf8, "\r\n"}, FormCase{"Utf8Lf", TextForm::Utf8, "\n"},
                      FormCase{"Utf8MarkCrLf", TextForm::Utf8Mark, "\r\n"},
                      FormCase{"Utf8MarkLf", TextForm::Utf8Mark, "\n"},
                      FormCase{"Utf16LeCrLf", TextForm::Utf16LeMark, "\r\n"},
                      FormCase{"Utf16LeLf", TextForm::Utf16LeMark, "\n"},
                      FormCase{"Utf16BeCrLf", TextForm::Utf16BeMark, "\r\n"}),
    [](const ::testing::TestParamInfo<FormCase>& info) { return std::string(info.param.name); });

TEST(TextForm, DetectsTheFormByMarkThenByTheBytes)
{
    struct Row {
        const char* what;
        std::string bytes;
        TextForm form;
    };
    const Row rows[] = {
        {"empty", "", TextForm::Cp1250},
        {"ASCII only", "[Program]\r\nPlan=5\r\n", TextForm::Cp1250},
        {"Czech in Windows-1250", "Vyrobek=Po\xE8\xEDtadlo \xEC\x9A\xE8\xF8", TextForm::Cp1250},
        {"Czech in UTF-8", "Vyrobek=Po\xC4\x8D\xC3\xADtadlo", TextForm::Utf8},
        {"UTF-8 mark, ASCII", "\xEF\xBB\xBFPlan=5", TextForm::Utf8Mark},
        {"UTF-8 mark alone", "\xEF\xBB\xBF", TextForm::Utf8Mark},
        {"UTF-16 LE mark", "\xFF\xFEP\0", TextForm::Utf16LeMark},
        {"UTF-16 BE mark", "\xFE\xFF\0P", TextForm::Utf16BeMark},
        {"UTF-8 cut short at the end", "Po\xC4", TextForm::Cp1250},
        {"overlong UTF-8", "A\xC0\xAF", TextForm::Cp1250},
        {"UTF-8 of a surrogate", "A\xED\xA0\x80", TextForm::Cp1250},
        {"past U+10FFFF", "A\xF4\x90\x80\x80", TextForm::Cp1250},
        // The one way a Windows-1250 text passes for UTF-8: "Ă" then "©" is "é".
        {"Windows-1250 \"Ă©\"", "Caption=\xC3\xA9", TextForm::Utf8},
    };
    for (const Row& row : rows) EXPECT_EQ(ini::DetectForm(row.bytes), row.form) << row.what;
}

// The rare misreading the detection allows, as the store then shows it.
TEST_F(TextFormFileTest, AWindows1250PairThatIsValidUtf8ReadsAsUtf8)
{
    Put("[Object.Label1]\r\nCaption=\xC3\xA9\r\n");
    EXPECT_EQ(TIniFile(path).ReadString("Object.Label1", "Caption", ""), "é");
    Put("[Object.Label1]\r\nCaption=\xC3\xA9 \xE8\r\n");   // with any other letter it is Windows-1250 again
    EXPECT_EQ(TIniFile(path).ReadString("Object.Label1", "Caption", ""), "Ă© č");
}

// Only a Windows-1250 file loses a character to "?"; the length limit counts
// characters in every form and never cuts one in half.
TEST_F(TextFormFileTest, EachFormHoldsWhatItCanAndCutsLongValuesByCharacters)
{
    struct Row {
        TextForm form;
        const char* kept;
    };
    const std::string text = "€ ✓ 中";
    const Row rows[] = {
        {TextForm::Cp1250, "€ ? ?"},
        {TextForm::Utf8Mark, "€ ✓ 中"},
        {TextForm::Utf16LeMark, "€ ✓ 中"},
        {TextForm::Utf16BeMark, "€ ✓ 中"},
    };
    std::string longValue;
    for (int i = 0; i < 3000; ++i) longValue += i % 2 ? "č" : "a";
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.form));
        Put(InFormOf(row.form, "[Program]\r\nPlan=1\r\n"));
        TIniFile ini(path);
        ini.WriteString("Program", "Vyrobek", text);
        EXPECT_EQ(ini.ReadString("Program", "Vyrobek", ""), row.kept);
        ini.WriteString("Program", "Vyrobek", longValue);
        const std::string read = ini.ReadString("Program", "Vyrobek", "");
        EXPECT_EQ(read, std::string(ini::FirstCharacters(longValue, ini::kMaxValueLength)));
        const auto characters = std::count_if(read.begin(), read.end(), [](char b) { return (b & 0xC0) != 0x80; });
        EXPECT_EQ(static_cast<std::size_t>(characters), ini::kMaxValueLength);
        EXPECT_EQ(ini::DetectForm(Get()), row.form);
    }
}

// A UTF-16 file that does not decode is treated as a file that cannot be
// read: defaults on reading, a write refused and the file left alone.
TEST_F(TextFormFileTest, AUtf16FileThatDoesNotDecodeIsNeverReplaced)
{
    const std::string rows[] = {
        std::string("\xFF\xFE[\0P\0]", 7),                  // odd length
        std::string("\xFF\xFEP\0\x00\xD8=\0", 8),           // a lone high surrogate
        std::string("\xFE\xFF\xDC\x00", 4),                 // a lone low surrogate
    };
    for (const std::string& bytes : rows) {
        Put(bytes);
        TIniFile ini(path);
        EXPECT_EQ(ini.ReadInteger("Program", "Plan", 42), 42);
        EXPECT_THROW(ini.WriteInteger("Program", "Plan", 5), tk::EIniFileException);
        EXPECT_EQ(Get(), bytes);
    }
}

} // namespace

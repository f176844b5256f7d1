/*
 * Checks how the shift section of a settings file is read, and what is said when it cannot be.
 * Each row is written to a real file and read back, leaving optional settings and the lines
 * reported. There are three outcomes: a good section gives settings and no line, a section without
 * shifts gives neither, and a bad value gives one line and no settings. The kept start and base
 * are the exception, as a bad one costs only itself. The conversion of the takt to and from text
 * is tested on its own at the end.
 */
#include <string>

#include <gtest/gtest.h>

#include "tests/pace/Clock.h"

namespace pace::testing {
namespace {

// Spans are held in minutes after midnight: 22:00 is 1320, and 1320 / 60 gives the hour back. A
// night shift has an end smaller than its start, and an end at midnight is 0, so it prints as
// 00:00 and not 24:00.
std::string Spans(const std::vector<TSpan>& spans)
{
    std::string text;
    for (const TSpan& s : spans) {
        char item[32];
        std::snprintf(item, sizeof item, "%s%02d:%02d-%02d:%02d", text.empty() ? "" : ";", s.from / 60, s.from % 60,
                      s.to / 60, s.to % 60);
        text += item;
    }
    return text;
}

// Bit 0 is Monday and bit 6 Sunday, so Po-Pá is 31. The names come out in week order whatever the
// order in the file: So-Po sets bits 5, 6 and 0 and prints as "Po,So,Ne".
std::string Days(std::uint8_t bits)
{
    static const char* const kNames[] = {"Po", "Út", "St", "Čt", "Pá", "So", "Ne"};
    std::string text;
    for (int d = 0; d < 7; ++d)
        if (bits & (1u << d)) text += std::string(text.empty() ? "" : ",") + kNames[d];
    return text;
}

// What was read, in one line: shifts | breaks | days | takt ms | tolerance.
std::string Summary(const TShiftSettings& s)
{
    // A missing takt shows as "-", which no number can be mistaken for. Without breaks the field
    // is empty, which is why the expected lines have two spaces between bars. The kept start and
    // base are left out; KeptKeys looks at those.
    return Spans(s.shifts) + " | " + Spans(s.breaks) + " | " + Days(s.days) + " | " +
           (s.taktMs ? std::to_string(*s.taktMs) : "-") + " | " + std::to_string(s.tolerance);
}

// Besides the values, these rows fix that lists come back sorted by start, that spaces around
// items do not matter, and that the limits themselves are accepted, such as a takt of 0,1 or
// 86400.
TEST_F(Prague, ReadsTheSection)
{
    struct Row {
        const char* ini;
        const char* expected;
    };
    const Row rows[] = {
        // The minimum: every day, no takt.
        {"[Smena]\nSmeny=06:00-14:00\n", "06:00-14:00 |  | Po,Út,St,Čt,Pá,So,Ne | - | 0"},
        // Sorted by start; a night shift; one ending at midnight.
        {"[Smena]\nSmeny=22:00-06:00; 6:00-14:00 ;14:00-22:00\n",
         "06:00-14:00;14:00-22:00;22:00-06:00 |  | Po,Út,St,Čt,Pá,So,Ne | - | 0"},
        {"[Smena]\nSmeny=14:00-00:00\n", "14:00-00:00 |  | Po,Út,St,Čt,Pá,So,Ne | - | 0"},
        // A trailing separator is no shift.
        {"[Smena]\nSmeny=06:00-14:00;\n", "06:00-14:00 |  | Po,Út,St,Čt,Pá,So,Ne | - | 0"},
        {"[Smena]\nSmeny=06:00-14:00\nPrestavky=11:30-12:00;09:00-09:15\n",
         "06:00-14:00 | 09:00-09:15;11:30-12:00 | Po,Út,St,Čt,Pá,So,Ne | - | 0"},
        // A break across midnight; a break outside every shift is allowed.
        {"[Smena]\nSmeny=22:00-06:00\nPrestavky=23:50-00:10;15:00-15:10\n",
         "22:00-06:00 | 15:00-15:10;23:50-00:10 | Po,Út,St,Čt,Pá,So,Ne | - | 0"},
        // Days: names in any case, with or without diacritics, ranges that wrap.
        {"[Smena]\nSmeny=06:00-14:00\nDny=Po-Pá\n", "06:00-14:00 |  | Po,Út,St,Čt,Pá | - | 0"},
        {"[Smena]\nSmeny=06:00-14:00\nDny=po, ut ,ST,Čt,pá,sO\n", "06:00-14:00 |  | Po,Út,St,Čt,Pá,So | - | 0"},
        {"[Smena]\nSmeny=06:00-14:00\nDny=So-Po\n", "06:00-14:00 |  | Po,So,Ne | - | 0"},
        {"[Smena]\nSmeny=06:00-14:00\nDny=ÚT-čt,NE\n", "06:00-14:00 |  | Út,St,Čt,Ne | - | 0"},
        {"[Smena]\nSmeny=06:00-14:00\nDny=Pá-Pá\n", "06:00-14:00 |  | Pá | - | 0"},
        // Takt with a comma or a point, at most three decimals.
        {"[Smena]\nSmeny=06:00-14:00\nTakt=12,5\n", "06:00-14:00 |  | Po,Út,St,Čt,Pá,So,Ne | 12500 | 0"},
        {"[Smena]\nSmeny=06:00-14:00\nTakt=12.5\n", "06:00-14:00 |  | Po,Út,St,Čt,Pá,So,Ne | 12500 | 0"},
        {"[Smena]\nSmeny=06:00-14:00\nTakt=0,1\nTolerance=5\n", "06:00-14:00 |  | Po,Út,St,Čt,Pá,So,Ne | 100 | 5"},
        {"[Smena]\nSmeny=06:00-14:00\nTakt=86400\nTolerance=1000000\n",
         "06:00-14:00 |  | Po,Út,St,Čt,Pá,So,Ne | 86400000 | 1000000"},
        {"[Smena]\nSmeny=06:00-14:00\nTakt=0.125\nTolerance=0\n", "06:00-14:00 |  | Po,Út,St,Čt,Pá,So,Ne | 125 | 0"},
        // Empty optional keys are as missing ones.
        {"[Smena]\nSmeny=06:00-14:00\nPrestavky=\nDny=\nTakt=\nTolerance=\n",
         "06:00-14:00 |  | Po,Út,St,Čt,Pá,So,Ne | - | 0"},
        // A file from the old board, in Windows-1250: "Út" is 0xDA 0x74.
        {"[Smena]\r\nSmeny=06:00-14:00\r\nDny=Po,\xDAt\r\n", "06:00-14:00 |  | Po,Út | - | 0"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.ini);
        const Read read(r.ini);
        // An ASSERT, because the next line dereferences the settings. It ends the whole test, so
        // the rows after a refused one do not run.
        ASSERT_TRUE(read.settings);
        EXPECT_EQ(Summary(*read.settings), r.expected);
        // The message is only built when the check fails, so front() is not called on an empty
        // list.
        EXPECT_TRUE(read.said.empty()) << read.said.front();
    }
}

// A missing Smeny key means that pace is not wanted, even with a takt or a kept start present.
// That differs from a Smeny key that is there but empty, which is reported as a bad value.
TEST_F(Prague, WithoutShiftsThereIsNoPaceAndNothingIsSaid)
{
    for (const char* ini : {"", "[Program]\nPlan=100\n", "[Smena]\nTakt=12\nZacatek=2026-03-02T06:00:00+01:00\n",
                            "[Smeny]\nSmeny=06:00-14:00\n"}) {
        SCOPED_TRACE(ini);
        const Read read(ini);
        EXPECT_FALSE(read.settings);
        EXPECT_TRUE(read.said.empty());
    }
}

// Many rows sit just past a limit that ReadsTheSection accepts: 0,09 below 0,1, four decimals
// instead of three, 1000001 pieces. Shifts that only touch are fine, but 13:59 against an end at
// 14:00 shares one minute and is refused. An empty item between commas is a bad day, though a
// trailing semicolon after a shift is allowed.
TEST_F(Prague, EveryBadValueIsOneLineAndNoPace)
{
    struct Row {
        const char* key;
        const char* value;
        const char* why;  // what the line says of it
    };
    const Row rows[] = {
        {"Smeny", "", "names no shift"},
        {"Smeny", ";", "names no shift"},
        {"Smeny", "06:00", "which is no span HH:MM-HH:MM"},
        {"Smeny", "6-14", "which is no span HH:MM-HH:MM"},
        {"Smeny", "06:00-24:00", "which is no span HH:MM-HH:MM"},
        {"Smeny", "06:60-14:00", "which is no span HH:MM-HH:MM"},
        {"Smeny", "006:00-14:00", "which is no span HH:MM-HH:MM"},
        {"Smeny", "06:0-14:00", "which is no span HH:MM-HH:MM"},
        {"Smeny", "06.00-14.00", "which is no span HH:MM-HH:MM"},
        {"Smeny", "06:00-14:00,14:00-22:00", "which is no span HH:MM-HH:MM"},
        {"Smeny", "06:00-06:00", "starts where it ends"},
        {"Smeny", "06:00-14:00;13:59-22:00", "shifts that overlap: 06:00-14:00 and 13:59-22:00"},
        {"Smeny", "06:00-14:00;08:00-10:00", "shifts that overlap"},
        // Across midnight.
        {"Smeny", "22:00-06:30;06:00-14:00", "shifts that overlap: 22:00-06:30 and 06:00-14:00"},
        {"Smeny", "06:00-14:00;06:00-14:00", "shifts that overlap"},
        {"Prestavky", "09:00", "which is no span HH:MM-HH:MM"},
        {"Prestavky", "09:00-09:00", "starts where it ends"},
        {"Prestavky", "09:00-09:30;09:15-09:45", "breaks that overlap"},
        {"Prestavky", "09:00-10:00;09:15-09:30", "breaks that overlap"},  // nested
        {"Prestavky", "23:50-00:10;00:05-00:20", "breaks that overlap"},
        {"Dny", "Pondělí", "which is no day"},
        {"Dny", "Po-", "which is no day"},
        {"Dny", "Po;Út", "which is no day"},
        {"Dny", "Po,,Út", "which is no day"},
        {"Dny", "Mo-Fr", "which is no day"},
        {"Takt", "0", "is no number of seconds from 0,1 to 86400"},
        {"Takt", "0,09", "is no number of seconds"},
        {"Takt", "86400,001", "is no number of seconds"},
        {"Takt", "12,3456", "is no number of seconds"},
        {"Takt", "12,", "is no number of seconds"},
        {"Takt", ",5", "is no number of seconds"},
        {"Takt", "-12", "is no number of seconds"},
        {"Takt", "1e2", "is no number of seconds"},
        {"Takt", "12 s", "is no number of seconds"},
        {"Takt", "1 000", "is no number of seconds"},
        {"Tolerance", "-1", "is no number of pieces from 0 to 1000000"},
        {"Tolerance", "1000001", "is no number of pieces"},
        {"Tolerance", "5,5", "is no number of pieces"},
        {"Tolerance", "x", "is no number of pieces"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.key) + "=" + r.value);
        std::string ini = "[Smena]\n";
        // The other keys need good shifts beside them, or the section would count as having none
        // and nothing would be said. Rows for Smeny bring their own value, so the key does not
        // appear twice.
        if (std::string(r.key) != "Smeny") ini += "Smeny=06:00-14:00;22:00-06:00\n";
        ini += std::string(r.key) + "=" + r.value + "\n";
        const Read read(ini);
        EXPECT_FALSE(read.settings);
        // Exactly one line, and it must exist before it is read below.
        ASSERT_EQ(read.said.size(), 1u);
        const std::string& line = read.said[0];
        // rfind with position 0 matches only at the very start, so this is a "starts with" test.
        // The value must be quoted just as it stands in the file, so that the operator can find
        // it.
        EXPECT_EQ(line.rfind("settings: Smena/" + std::string(r.key) + "=\"" + r.value + "\" ", 0), 0u) << line;
        // Only part of the reason is compared, which lets a row give the full limits or the spans
        // at fault once and stay short elsewhere.
        EXPECT_NE(line.find(r.why), std::string::npos) << line;
        EXPECT_NE(line.find("; the board runs without pace"), std::string::npos) << line;
    }
}

// Unlike the other keys, a bad Zacatek or Zaklad does not take the pace away: the settings stay,
// only the kept pair is dropped, and one line tells of it. The pair is all or nothing, so a start
// without a base is refused, while having neither is normal and silent.
TEST_F(Prague, KeptKeys)
{
    struct Row {
        const char* keys;
        const char* expected;  // start and base, or none; the line said, if any
        const char* said;
    };
    // A negative base is valid: if the device is reset to 20 after 600 pieces, the base that keeps
    // them is 20 - 600 = -580. A base of 4294967296 is 2^32 and does not fit 32 bits; it must be
    // refused, not wrapped to 0.
    const Row rows[] = {
        {"", "none", ""},
        {"Zacatek=2026-03-02T06:00:00+01:00\nZaklad=1200\n", "2026-03-02T06:00:00+01:00 1200", ""},
        {"Zacatek=2026-03-02T06:00:00+01:00\nZaklad=-5\n", "2026-03-02T06:00:00+01:00 -5", ""},
        {"Zacatek=yesterday\nZaklad=1200\n", "none", "settings: Smena/Zacatek=\"yesterday\" is no time"},
        {"Zacatek=2026-03-02T06:00:00+01:00\n", "none", "settings: Smena/Zaklad=\"\" is no count"},
        {"Zacatek=2026-03-02T06:00:00+01:00\nZaklad=4294967296\n", "none", "settings: Smena/Zaklad=\"4294967296\""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.keys);
        const Read read(std::string("[Smena]\nSmeny=06:00-14:00\n") + r.keys);
        ASSERT_TRUE(read.settings) << "pace runs on";
        const std::optional<TKept>& k = read.settings->kept;
        EXPECT_EQ(k ? publish::LocalIso(k->start) + " " + std::to_string(k->base) : "none", r.expected);
        // An empty text in the row stands for no line at all, so the first character decides which
        // branch applies.
        if (*r.said) {
            ASSERT_EQ(read.said.size(), 1u);
            EXPECT_EQ(read.said[0].rfind(r.said, 0), 0u) << read.said[0];
            EXPECT_NE(read.said[0].find("the running shift is counted from the first reading"), std::string::npos);
        } else {
            EXPECT_TRUE(read.said.empty());
        }
    }
}

// No time zone is needed, as nothing here deals with local time.
TEST(Takt, ParsedToMillisecondsAndWrittenBack)
{
    struct Row {
        const char* text;
        std::optional<std::int64_t> ms;
        const char* back;  // TaktText of it
    };
    // The text written back uses a comma and drops zeros at the end: "3,050" is 3050 ms and
    // returns as "3,05". Spaces around the number are accepted, a plus sign is not, and 100000
    // seconds is over the limit of 86400.
    const Row rows[] = {
        {"12,5", 12500, "12,5"},   {"12.5", 12500, "12,5"},     {" 7 ", 7000, "7"},
        {"0,1", 100, "0,1"},       {"0.125", 125, "0,125"},     {"86400", 86400000, "86400"},
        {"3,050", 3050, "3,05"},   {"0,3", 300, "0,3"},         {"0,099", std::nullopt, ""},
        {"", std::nullopt, ""},    {"1,2,3", std::nullopt, ""}, {"100000", std::nullopt, ""},
        {"NaN", std::nullopt, ""}, {"+5", std::nullopt, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        // Compares optionals, so a refused text must give no value rather than zero.
        EXPECT_EQ(ParseTakt(r.text), r.ms);
        if (r.ms) {
            EXPECT_EQ(TaktText(*r.ms), r.back);
            // The round trip must keep the value, not the spelling: "12.5" returns as "12,5", and
            // both are 12500 ms.
            EXPECT_EQ(ParseTakt(TaktText(*r.ms)), r.ms);
        }
    }
}

} // namespace
} // namespace pace::testing

/*
 * Checks the conversions the record and the messages rest on: times to local ISO text and back,
 * and text to JSON and CSV and back from CSV. The writing side is compared with fixed texts, and
 * the reading side also with what the writers produce, so the two must change together. Local
 * times depend on the process's TZ, which a Zone object sets for as long as it lives.
 */
#include "publish/Text.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/publish/Zone.h"

namespace publish {
namespace {

TTime At(std::int64_t utcSeconds) { return TTime(std::chrono::seconds(utcSeconds)); }

TEST(Text, LocalTimesCarryTheOffsetInForce)
{
    struct Row {
        const char* zone;
        std::int64_t utc;
        const char *iso, *date, *fullHour;
    };
    // In a TZ string the sign is reversed: "IST-5:30" lies east of Greenwich and prints +05:30.
    // There the full hour 13:00 is 07:30 UTC, so cutting UTC seconds to a multiple of 3600 would
    // miss it.
    const Row rows[] = {
        {kPrague, 1772697900, "2026-03-05T09:05:00+01:00", "2026-03-05", "2026-03-05T09:00:00+01:00"},
        {kPrague, 1782889620, "2026-07-01T09:07:00+02:00", "2026-07-01", "2026-07-01T09:00:00+02:00"},
        // The night the clocks go back: 02:30 twice, an hour apart.
        {kPrague, 1792888200, "2026-10-25T02:30:00+02:00", "2026-10-25", "2026-10-25T02:00:00+02:00"},
        {kPrague, 1792891800, "2026-10-25T02:30:00+01:00", "2026-10-25", "2026-10-25T02:00:00+01:00"},
        {kPrague, 1798757999, "2026-12-31T23:59:59+01:00", "2026-12-31", "2026-12-31T23:00:00+01:00"},
        {"IST-5:30", 1772697900, "2026-03-05T13:35:00+05:30", "2026-03-05", "2026-03-05T13:00:00+05:30"},
        {"EST5", 1772697900, "2026-03-05T03:05:00-05:00", "2026-03-05", "2026-03-05T03:00:00-05:00"},
        {"UTC0", 0, "1970-01-01T00:00:00+00:00", "1970-01-01", "1970-01-01T00:00:00+00:00"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.zone) + " " + std::to_string(r.utc));
        Zone zone(r.zone);
        // The 999 ms must not show: fractions of a second are dropped, not rounded up.
        EXPECT_EQ(LocalIso(At(r.utc) + std::chrono::milliseconds(999)), r.iso);
        EXPECT_EQ(LocalDate(At(r.utc)), r.date);
        EXPECT_EQ(LocalIso(FullHourOf(At(r.utc))), r.fullHour);
    }
}

TEST(Text, JsonAndCsvFieldsKeepAnyText)
{
    struct Row {
        const char *text, *json, *csv;
    };
    // CSV puts quotes around a text with a semicolon or a quote in it and doubles the quote;
    // backslash, tab and \x01 stay as they are. JSON escapes the quote, the backslash and control
    // characters.
    const Row rows[] = {
        {"Šroub M8", "\"Šroub M8\"", "Šroub M8"},
        {"a;b", "\"a;b\"", "\"a;b\""},
        {"12\" trubka", "\"12\\\" trubka\"", "\"12\"\" trubka\""},
        {"c:\\x", "\"c:\\\\x\"", "c:\\x"},
        {"tab\there", "\"tab\\there\"", "tab\there"},
        {"\x01", "\"\\u0001\"", "\x01"},
        {"", "\"\"", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(JsonString(r.text), r.json);
        EXPECT_EQ(CsvField(r.text), r.csv);
    }
    // A missing number is written as null, so that it cannot be taken for a 0.
    EXPECT_EQ(JsonNumber(std::nullopt), "null");
    EXPECT_EQ(JsonNumber(-5), "-5");
}

TEST(Text, LocalTimesReadBackInAnyZone)
{
    struct Row {
        const char* text;
        std::optional<std::int64_t> utc;
    };
    // The offset in the text decides, not the process's zone: 09:05+01:00, 03:05-05:00 and
    // 13:35+05:30 are one instant. Days and hours that do not exist are refused and not carried
    // over, and so are a blank in place of the T, a Z and an offset cut short.
    const Row rows[] = {
        {"2026-03-05T09:05:00+01:00", 1772697900},
        {"2026-10-25T02:30:00+02:00", 1792888200},
        {"2026-10-25T02:30:00+01:00", 1792891800},
        {"2026-03-05T03:05:00-05:00", 1772697900},
        {"2026-03-05T13:35:00+05:30", 1772697900},
        {"1970-01-01T00:00:00+00:00", 0},
        {"2026-02-30T09:05:00+01:00", std::nullopt},
        {"2026-03-05T24:00:00+01:00", std::nullopt},
        {"2026-03-05 09:05:00+01:00", std::nullopt},
        {"2026-03-05T09:05:00Z", std::nullopt},
        {"2026-03-05T09:05:00+01:0", std::nullopt},
        {"Čas", std::nullopt},
        {"", std::nullopt},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        const auto t = ParseLocalIso(r.text);
        // Stops the test when only one side has a value, before either is dereferenced.
        ASSERT_EQ(t.has_value(), r.utc.has_value());
        if (t) {
            EXPECT_EQ(*t, At(*r.utc));
        }
    }
    // What the board writes, it reads back, the night the clocks go back too.
    Zone zone(kPrague);
    // Four hours, from 01:00+02:00 to 04:00+01:00. A step one second short of ten minutes shifts
    // the seconds each time, so they are checked as well.
    for (std::int64_t utc = 1792882800; utc < 1792897200; utc += 599) EXPECT_EQ(ParseLocalIso(LocalIso(At(utc))), At(utc));
}

TEST(Text, CsvFieldsReadBackWhatCsvFieldWrote)
{
    const char* texts[] = {"Šroub M8", "a;b", "12\" trubka", "\"", "\"\"", ";", "", "x\r\ny"};
    for (const char* t : texts) {
        SCOPED_TRACE(t);
        // The text stands once in the middle and once at the end, so reading must go on rightly
        // after a closing quote and also stop at one.
        const auto f = CsvFields("a;" + CsvField(t) + ";" + CsvField(t));
        ASSERT_TRUE(f);
        EXPECT_EQ(*f, (std::vector<std::string>{"a", t, t}));
    }
    // A quote that is never closed fails the whole line. An empty line is one empty field, and two
    // semicolons make three.
    EXPECT_EQ(CsvFields("a;\"open"), std::nullopt);
    EXPECT_EQ(CsvFields(""), (std::vector<std::string>{""}));
    EXPECT_EQ(CsvFields(";;"), (std::vector<std::string>{"", "", ""}));
}

} // namespace
} // namespace publish

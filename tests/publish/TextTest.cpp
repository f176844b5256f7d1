#include "publish/Text.h"

#include <cstdlib>
#include <string>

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
    EXPECT_EQ(JsonNumber(std::nullopt), "null");
    EXPECT_EQ(JsonNumber(-5), "-5");
}

} // namespace
} // namespace publish

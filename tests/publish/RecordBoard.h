#pragma once
// The record's tests' board: the feed and the recorder on an injected clock
// of Prague's local time, the lines written down as they come.
#include <chrono>
#include <ctime>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "publish/Record.h"
#include "tests/publish/Zone.h"

namespace publish {

// Local Prague time of 2026 (winter, +01:00; summer, +02:00) as the board's clock.
inline TTime Local(int month, int day, int hour, int minute, int second = 0)
{
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&t));
}

class Lines : public TRecordOutput {
public:
    void Append(const std::string& day, const std::string& line, TTime) override
    {
        EXPECT_EQ(line.substr(line.size() - 2), "\r\n");
        std::vector<std::string> fields;
        std::stringstream in(line.substr(0, line.size() - 2));
        for (std::string f; std::getline(in, f, ';');) fields.push_back(f);
        // The source stands apart, so a row's columns read as they always did.
        fields.resize(12);
        const std::string source = fields.back();
        fields.pop_back();
        rows.push_back({day, fields, source});
    }
    struct Row {
        std::string day;
        std::vector<std::string> f;  // the columns of kRecordHeader but the last
        std::string source;          // the last: "obsluha", "MQTT" or empty
    };
    std::vector<Row> rows;
    std::vector<Row> Of(const std::string& what) const
    {
        std::vector<Row> r;
        for (const Row& row : rows)
            if (row.f[1] == what) r.push_back(row);
        return r;
    }
};

// The board's tick every ten seconds of the injected clock, the device's
// count and answer as the test says.
class Board {
public:
    explicit Board(std::int32_t plan) : feed(plan, "Šroub M8"), recorder(lines) { feed.AddSink(&recorder); }
    void RunTo(TTime until)
    {
        while (now + std::chrono::seconds(10) <= until) Tick(now + std::chrono::seconds(10));
    }
    void Tick(TTime t)
    {
        now = t;
        feed.Sample({answering ? std::optional(count) : std::nullopt, answering, t, 1, confirmed, std::nullopt});
    }
    Zone zone{kPrague};
    Lines lines;
    TFeed feed;
    TRecorder recorder;
    TTime now{};
    std::int32_t count = 0;
    bool answering = true;
    std::uint32_t confirmed = 0;  // the last correction the device took
};

} // namespace publish

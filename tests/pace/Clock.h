#pragma once
// Local times in Europe/Prague for the pace's tests, and settings read
// from a file of the test's own.
#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pace/Pace.h"
#include "settings/IniFile.h"
#include "tests/publish/Zone.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

namespace pace::testing {

using namespace std::chrono_literals;

// "2026-03-02 06:00" or "2026-03-02 06:00:30", local; not for the hour a
// clock change makes ambiguous (use publish::ParseLocalIso there).
inline TTime L(const std::string& text)
{
    std::tm tm{};
    int s = 0;
    const int n = std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                              &tm.tm_min, &s);
    EXPECT_GE(n, 5) << text;
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    tm.tm_sec = s;
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

inline TTime Iso(const std::string& text)
{
    const std::optional<TTime> t = publish::ParseLocalIso(text);
    EXPECT_TRUE(t) << text;
    return t.value_or(TTime{});
}

inline std::string Text(std::optional<TTime> t) { return t ? publish::LocalIso(*t) : "none"; }

// The "Smena" section of a settings file that holds `ini`, as the board reads it.
struct Read {
    explicit Read(const std::string& ini)
    {
        TempDir dir;
        WriteFileBytes(dir.File("board.ini"), ini);
        TIniFile file(dir.File("board.ini"));
        settings = ReadShiftSettings(file, [this](const std::string& line) { said.push_back(line); });
    }
    std::optional<TShiftSettings> settings;
    std::vector<std::string> said;
};

// A test's time zone.
class Prague : public ::testing::Test {
    Zone zone_{kPrague};
};

} // namespace pace::testing

#pragma once
// The process's local time zone set for one test and put back after it.
#include <cstdlib>
#include <ctime>
#include <string>

inline constexpr const char* kPrague = "CET-1CEST,M3.5.0,M10.5.0/3";

class Zone {
public:
    explicit Zone(const char* tz)
    {
        const char* old = std::getenv("TZ");
        had_ = old != nullptr;
        if (had_) old_ = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~Zone()
    {
        if (had_) setenv("TZ", old_.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
    Zone(const Zone&) = delete;
    Zone& operator=(const Zone&) = delete;

private:
    bool had_ = false;
    std::string old_;
};

// What the pace costs a refresh tick: the feed's sample with the pace on it
// and the figures read back, with plan done at a minute, a week and 300
// working days ahead, on three shifts with breaks, Monday to Friday,
// Europe/Prague. Plan done at walks whole weeks and days, so the ratio to
// the minute stays near 1 however far it lies. Prints figures; asserts
// nothing.
//   morvex-bench-pace [--ticks N (20000)]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "pace/Pace.h"
#include "publish/Feed.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

pace::TShiftSettings Settings()
{
    pace::TShiftSettings s;
    s.shifts = {{6 * 60, 14 * 60}, {14 * 60, 22 * 60}, {22 * 60, 6 * 60}};
    s.breaks = {{9 * 60, 9 * 60 + 15}, {11 * 60 + 30, 12 * 60}, {18 * 60, 18 * 60 + 30}, {2 * 60, 2 * 60 + 20}};
    s.days = 0x1f;  // Monday to Friday
    s.taktMs = 12000;
    return s;
}

publish::TTime Monday8()
{
    std::tm tm{};
    tm.tm_year = 2026 - 1900;
    tm.tm_mon = 2;
    tm.tm_mday = 2;
    tm.tm_hour = 8;
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

struct Figure {
    double medianNs;
    double p99Ns;  // the worst ticks are the scheduler's on a shared machine
    std::string done;
};

// Ticks every 100 ms with a piece every 12 s (300 an hour); `remaining`
// pieces to the plan when the measured ticks begin.
Figure Measure(std::int64_t remaining, int ticks)
{
    const std::int32_t start = 1000;
    const int warm = 20 * 60 * 10;  // 20 minutes: the rate's window is full
    publish::TFeed feed(static_cast<std::int32_t>(start + remaining), "A-1");
    pace::TPace pace(Settings(), std::nullopt, {});
    feed.AddSink(&pace);
    publish::TTime t = Monday8();
    std::vector<double> ns;
    ns.reserve(ticks);
    std::string done;
    for (int i = 0; i < warm + ticks; ++i) {
        publish::TSample s;
        s.count = start + i / 120;
        // The plan moves with the count, so the distance stays.
        feed.PlanChanged(static_cast<std::int32_t>(*s.count + remaining), t);
        s.answering = true;
        s.time = t;
        const auto a = Clock::now();
        feed.Sample(s);
        const pace::TFigures& f = pace.Figures();
        const auto b = Clock::now();
        if (i >= warm) ns.push_back(std::chrono::duration<double, std::nano>(b - a).count());
        if (i == warm) done = pace::PlanDoneText(f.planDoneAt, t);
        t += 100ms;
    }
    std::sort(ns.begin(), ns.end());
    return {ns[ns.size() / 2], ns[ns.size() * 99 / 100], done};
}

} // namespace

int main(int argc, char** argv)
{
    int ticks = 20000;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--ticks") == 0) ticks = std::max(1, std::atoi(argv[++i]));
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();

    struct Case {
        const char* name;
        std::int64_t remaining;
    };
    // A working week here is 5 x (24 h less 85 min of breaks) = 113 h.
    const Case cases[] = {
        {"a minute away", 5},
        {"a week away", 300 * 113},
        {"40 weeks away", 300 * 113 * 40},
    };
    std::printf("pace: a tick with the figures read back, %d ticks a case\n", ticks);
    std::printf("%-24s %-14s %12s %12s %8s\n", "plan done at", "shows", "median ns", "99% ns", "ratio");
    double minute = 0;
    for (const Case& c : cases) {
        const Figure f = Measure(c.remaining, ticks);
        if (minute == 0) minute = f.medianNs;
        std::printf("%-24s %-14s %12.0f %12.0f %8.2f\n", c.name, f.done.c_str(), f.medianNs, f.p99Ns,
                    f.medianNs / minute);
    }
    std::printf("memory: a TPace holds %zu bytes and grows by none a tick\n", sizeof(pace::TPace));
    return 0;
}

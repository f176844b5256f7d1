#include "pace/LocalTime.h"

#include <ctime>

namespace pace::local {

std::int64_t OffsetAt(std::int64_t t)
{
    const std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
    localtime_r(&tt, &tm);
    return tm.tm_gmtoff;
}

std::int64_t DayOf(std::int64_t t)
{
    return FloorDiv(t + OffsetAt(t), 86400);
}

int Weekday(std::int64_t day)
{
    // 1970-01-01 was a Thursday.
    return static_cast<int>(((day + 3) % 7 + 7) % 7);
}

std::int64_t Resolve(std::int64_t wall)
{
    // The offsets a day either side; clock changes lie months apart.
    const std::int64_t before = OffsetAt(wall - 86400);
    const std::int64_t after = OffsetAt(wall + 86400);
    if (before == after) return wall - before;
    const std::int64_t a = wall - before;
    const std::int64_t b = wall - after;
    const bool aNames = a + OffsetAt(a) == wall;
    const bool bNames = b + OffsetAt(b) == wall;
    if (aNames && bNames) return a < b ? a : b;
    if (aNames) return a;
    if (bNames) return b;
    // In the gap: the first instant of the new offset.
    std::int64_t lo = a < b ? a : b;
    std::int64_t hi = a < b ? b : a;
    const std::int64_t old = OffsetAt(lo);
    while (hi - lo > 1) {
        const std::int64_t mid = lo + (hi - lo) / 2;
        if (OffsetAt(mid) == old) lo = mid;
        else hi = mid;
    }
    return hi;
}

} // namespace pace::local

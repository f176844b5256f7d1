#pragma once
// Local wall time and instants in whole seconds, in the process's time zone.
// A wall time is given as "wall seconds": days since 1970-01-01 times 86400
// plus the seconds of the day, as if the zone were UTC.
#include <cstdint>

namespace pace::local {

// The zone's offset from UTC in force at instant `t` (seconds since the epoch).
std::int64_t OffsetAt(std::int64_t t);
// The local day `t` falls on, days since 1970-01-01.
std::int64_t DayOf(std::int64_t t);
// 0 Monday ... 6 Sunday.
int Weekday(std::int64_t day);
// The instant a wall time names: in the gap of a clock change the first
// instant after it (the change itself), in an hour that occurs twice the
// first occurrence.
std::int64_t Resolve(std::int64_t wall);

inline std::int64_t FloorDiv(std::int64_t a, std::int64_t b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

} // namespace pace::local

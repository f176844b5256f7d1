/*
 * Turns the board's numbers into padded text and a bar percentage, with no state kept between
 * calls.
 */
#include "app/Format.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

QString FormatCount(std::int32_t count)
{
    // The longest value, -2147483648, takes 11 characters and the terminator.
    char buf[16];
    std::snprintf(buf, sizeof buf, "%6i", static_cast<int>(count));
    return QString::fromLatin1(buf);
}

QString FormatClock(int hour, int minute)
{
    return QString::asprintf("%2i:%02i", hour, minute);
}

QString FormatDate(int day, int month, int year)
{
    return QString::asprintf("%02i.%02i.%i", day, month, year);
}

QString FormatFigure(std::optional<std::int64_t> figure)
{
    if (!figure) return {};
    char buf[24];
    std::snprintf(buf, sizeof buf, "%6" PRId64, *figure);
    return QString::fromLatin1(buf);
}

std::int32_t BarPercent(std::optional<std::int32_t> made, std::int32_t plan)
{
    if (!made || *made < 0 || plan <= 0) return 0;
    // 3 of 8 gives 300 / 8 = 37, rounded down; 12 of 8 gives 150, capped at 100.
    return static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{*made} * 100 / plan, 100));
}

#include "app/Format.h"

#include <cstdio>

QString FormatCount(std::int32_t count)
{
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

#include "app/Format.h"

#include <cstdio>

QString FormatCount(std::int32_t count)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%6i", static_cast<int>(count));
    return QString::fromLatin1(buf);
}

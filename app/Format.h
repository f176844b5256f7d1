#pragma once
#include <cstdint>

#include <QString>

// A count as the board shows it: printf "%6i", never cut.
QString FormatCount(std::int32_t count);

// The clock "%2i:%02i" and the date "%02i.%02i.%i" as the board shows them.
QString FormatClock(int hour, int minute);
QString FormatDate(int day, int month, int year);

#pragma once
#include <cstdint>
#include <optional>

#include <QString>

// A count as the board shows it: printf "%6i", never cut.
QString FormatCount(std::int32_t count);

// The clock "%2i:%02i" and the date "%02i.%02i.%i" as the board shows them.
QString FormatClock(int hour, int minute);
QString FormatDate(int day, int month, int year);

// A pace figure as counts are shown ("%6i", in 64 bits); empty without one.
QString FormatFigure(std::optional<std::int64_t> figure);

// How full the plan bar stands: made x 100 / plan in 64 bits, 0 to 100; 0
// for a plan of 0 or less, a negative count, or none read yet.
std::int32_t BarPercent(std::optional<std::int32_t> made, std::int32_t plan);

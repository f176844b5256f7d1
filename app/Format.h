#pragma once
#include <cstdint>

#include <QString>

// A count as the board shows it: printf "%6i", never cut.
QString FormatCount(std::int32_t count);

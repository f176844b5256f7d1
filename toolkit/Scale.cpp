/*
 * Converts pixels between layout and screen by one factor, rounding to the nearest and clamping to
 * the int range.
 */
#include "toolkit/Scale.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tk {

namespace {

int Saturate(double v)
{
    return static_cast<int>(std::clamp(v, static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX)));
}

int Saturate(std::int64_t v) { return static_cast<int>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX)); }

} // namespace

// NaN fails the comparison and infinity the isfinite test, so factor_ stays positive and finite
// and can be divided by.
TScale::TScale(double factor) : factor_(factor > 0 && std::isfinite(factor) ? factor : 1.0) {}

int TScale::ToScreen(std::int64_t layout) const
{
    if (IsIdentity()) return Saturate(layout);
    return Saturate(std::floor(static_cast<double>(layout) * factor_ + 0.5));
}

int TScale::ToLayout(std::int64_t screen) const
{
    if (IsIdentity()) return Saturate(screen);
    return Saturate(std::floor(static_cast<double>(screen) / factor_ + 0.5));
}

// At factor 1.5, a screen span of 10 first guesses 7; ToScreen(7) is 11, too wide, so it steps
// down to 6, which maps to 9.
int TScale::LayoutSpan(int screen) const
{
    if (IsIdentity()) return screen;
    // A first guess from the factor, then settled on the integers, whatever
    // the last bit of the division did.
    std::int64_t span = static_cast<std::int64_t>(std::floor((screen + 0.5) / factor_));
    while (span > INT32_MIN && ToScreen(span) > screen) --span;
    while (span < INT32_MAX && ToScreen(span + 1) <= screen) ++span;
    return Saturate(span);
}

} // namespace tk

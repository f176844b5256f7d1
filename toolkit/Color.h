#pragma once
// Colours as the layout file stores them: signed 32-bit 0x00BBGGRR for plain
// colours, the top bit set for a system colour (0x80000000 + its index).
#include <cstdint>

#include <QColor>

namespace tk {

using TColor = std::int32_t;

constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clAqua = 0xFFFF00;

constexpr TColor SystemColor(int index) { return static_cast<TColor>(0x80000000u | static_cast<unsigned>(index)); }
constexpr TColor clBtnFace = SystemColor(15);
constexpr TColor clWindow = SystemColor(5);
constexpr TColor clWindowText = SystemColor(8);

constexpr bool IsSystemColor(TColor c) { return c < 0; }

// Plain colours map byte for byte; system colours take the matching role of
// the desktop's palette.
QColor ToQColor(TColor c);
// Always a plain colour.
TColor FromQColor(const QColor& c);

} // namespace tk

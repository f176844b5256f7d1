#pragma once
// The tray icon's pictures: a seven-segment digit on a dark face, counting
// 0, 1, 2, 3. Picture 3 is the one at rest; 0 to 3 in turn animate.
#include <QImage>

namespace tk {
class TImageList;
}

inline constexpr int TrayImageCount = 4;
inline constexpr int TrayImageSize = 16;
// The picture the icon rests on while the board is shown.
inline constexpr int RestingImage = 3;

// Picture `step` (0 to 3), TrayImageSize pixels square.
QImage TrayImage(int step);
// Adds pictures 0 to 3 in order.
void AddTrayImages(tk::TImageList& list);

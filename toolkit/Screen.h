#pragma once
// The screen as the board sees it: its size, its pixels per inch, and the
// application-wide pointer shape.
#include <QPoint>

namespace tk {

enum TCursor : int { crDefault = 0, crNone = -1 };

class Screen {
public:
    static int Width();
    static int Height();
    // The logical pixels per inch, rounded; 96 when nothing says otherwise.
    static int PixelsPerInch();
    // Tests fix the value (0 gives the screen's own back).
    static void SetPixelsPerInch(int ppi);

    static TCursor Cursor();
    static void SetCursor(TCursor c);

    static QPoint CursorPos();
};

} // namespace tk

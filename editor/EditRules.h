#pragma once
// The layout editor's rules that need no window: where the sizing corner
// lies, how a bar's fill follows its height, the dimmed colour of a lamp and
// the idle-hiding transitions.
#include <cstdint>

#include "editor/EditStates.h"
#include "toolkit/Color.h"

namespace tk {
class TControl;
}

// Inside the element, the last 9 pixels across and 19 down, both edges
// excluded: a press there resizes, anywhere else it moves. X, Y, width and
// height are layout pixels; on a board drawn at `factor` the corner keeps
// its size on the screen, where the hand has to find it: 9 by 19 screen
// pixels are 18 by 38 layout pixels at a factor of 0.5.
constexpr bool InSizingCorner(int x, int y, int width, int height, double factor = 1.0)
{
    const auto margin = [factor](int screenPixels) {
        return factor == 1.0 ? screenPixels : static_cast<std::int64_t>(screenPixels / factor + 0.5);
    };
    return static_cast<std::int64_t>(x) > static_cast<std::int64_t>(width) - margin(10) &&
           static_cast<std::int64_t>(y) > static_cast<std::int64_t>(height) - margin(20);
}

// Height and top of a bar's fill: `percent` of the bar's height less 2,
// standing on the bar's bottom edge.
struct BarFill {
    int height;
    int top;
};
BarFill BarFillFor(int barHeight, int percent);

// Fits a Bar's fill (its first child, whose Tag is the level in percent).
void LayoutBarFill(tk::TControl* bar);

// Each of red, green and blue divided by 6; the top byte dropped.
tk::TColor DimColor(tk::TColor c);

// What a tick of the idle timer does to the activity state.
struct IdleTickResult {
    std::int32_t activity;
    bool hide; // blank the pointer, move the focus, hide the flagged elements
};
IdleTickResult IdleTick(std::int32_t activity, bool boardActive);

// What a mouse move does to the activity state.
struct IdleMoveResult {
    std::int32_t activity;
    bool wake; // restore the pointer, show every element
};
IdleMoveResult IdleMove(std::int32_t activity, bool pointerHidden);

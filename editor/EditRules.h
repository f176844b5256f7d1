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
// excluded: a press there resizes, anywhere else it moves.
constexpr bool InSizingCorner(int x, int y, int width, int height)
{
    return static_cast<std::int64_t>(x) > static_cast<std::int64_t>(width) - 10 &&
           static_cast<std::int64_t>(y) > static_cast<std::int64_t>(height) - 20;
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
